// A message cache on a temporary "volume" for the whole test program, and
// small file helpers.
#pragma once

#include "client/message/EmailMessage.h"
#include "client/message/MessageText.h"
#include "common/MailCache.h"
#include "common/PathHelpers.h"
#include "common/StringUtil.h"
#include "common/StringConversion.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>

namespace fs = std::filesystem;

// The volume's mount folder (ending with "/"); the cache root is under it.
const fs::path& TestVolume();
fs::path CacheRoot();

std::string ReadAll(const fs::path& path);
void WriteAll(const fs::path& path, const std::string& data);

// The mails of the real-world corpus, sorted.
std::vector<fs::path> CorpusFiles();
// Calls compare on each corpus mail and sums what it returns; a mail the
// library cannot read at all counts as none.
int SumOverCorpus(const std::function<int(const std::string& raw)>& compare);
// The bytes a content handler holds, still encoded.
std::string RawContent(const vmime::shared_ptr<const vmime::contentHandler>& content);

// A fresh scratch folder per test for source files (images, attachments).
class MessageTest : public ::testing::Test
{
protected:
    void SetUp() override;
    void TearDown() override;
    fs::path Scratch(const std::string& name) const { return m_scratch / name; }
    fs::path WriteScratch(const std::string& name, const std::string& data) const
    {
        WriteAll(Scratch(name), data);
        return Scratch(name);
    }
    // A unique account text, so that tests do not share cache folders.
    std::wstring Account() const { return m_account; }

    fs::path m_scratch;
    std::wstring m_account;
};
