/*
 * Sets up a throwaway cache volume for the whole test program and gives the tests their file,
 * corpus and content helpers. A global environment creates the volume folder before the first test
 * and points the program's volume globals and logger at it, then deletes it after the last one.
 * Each test fixture derives its scratch folder and account from the test's own name, so tests stay
 * apart inside the shared volume.
 */
#include "MessageTestUtil.h"

#include "common/Logger.h"
#include "common/VolumeLetter.h"

#include <vmime/utility/outputStreamStringAdapter.hpp>

#include <algorithm>
#include <fstream>
#include <iterator>

#include <unistd.h>

namespace {

class VolumeEnvironment : public ::testing::Environment
{
public:
    void SetUp() override
    {
        // The folder name holds the process id, which the system can reuse, so leftovers of an
        // earlier run are cleared first.
        fs::remove_all(TestVolume());
        fs::create_directories(TestVolume());
        g_strVolumeLetter = TestVolume().string();
        g_wstrVolumeLetter = Utf8ToWide(g_strVolumeLetter);
        CLogger::SetBaseFolder(Utf8ToWide(TestVolume().string()));
    }
    void TearDown() override
    {
        std::error_code ec;
        // Owner rights are added back before deleting, since a folder left without write
        // permission could not be emptied.
        for (auto& e : fs::recursive_directory_iterator(TestVolume(), ec))
            fs::permissions(e.path(), fs::perms::owner_all, fs::perm_options::add, ec);
        fs::remove_all(TestVolume(), ec);
    }
};

// The variable exists so that the call runs during static initialization, before the tests start.
// The test framework takes ownership of the environment and deletes it.
const auto* const g_volume = ::testing::AddGlobalTestEnvironment(new VolumeEnvironment);

} // namespace

const fs::path& TestVolume()
{
    // Joining with an empty path adds the trailing separator.
    static const fs::path path = fs::temp_directory_path() / ("mime-volume-" + std::to_string(getpid())) / "";
    return path;
}

fs::path CacheRoot()
{
    return TestVolume() / "DazeroVevor";
}

std::string ReadAll(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

void WriteAll(const fs::path& path, const std::string& data)
{
    std::ofstream out(path, std::ios::binary);
    out << data;
}

void MessageTest::SetUp()
{
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    const std::string name = std::string(info->test_suite_name()) + "-" + info->name();
    std::string safe;
    // The cast is needed because isalnum is undefined for negative char values.
    for (char c : name)
        safe += (isalnum(static_cast<unsigned char>(c)) || c == '-') ? c : '_';
    m_scratch = TestVolume() / "scratch" / safe;
    fs::create_directories(m_scratch);
    m_account = Utf8ToWide(safe + "@example.com");
}

void MessageTest::TearDown() {}

std::vector<fs::path> CorpusFiles()
{
    std::vector<fs::path> files;
    // MAIL_FIXTURES must be set in the environment. Sorting below gives a stable order, as
    // directory iteration has none.
    for (auto& e : fs::recursive_directory_iterator(fs::path(getenv("MAIL_FIXTURES")) / "corpus"))
        if (e.is_regular_file() && e.path().extension() != ".md")
            files.push_back(e.path());
    std::sort(files.begin(), files.end());
    return files;
}

int SumOverCorpus(const std::function<int(const std::string& raw)>& compare)
{
    int sum = 0;
    for (const fs::path& file : CorpusFiles()) {
        SCOPED_TRACE(file.string());
        // A throwing mail adds nothing to the sum, but failures already recorded for it remain.
        try {
            sum += compare(ReadAll(file));
        } catch (std::exception&) {
        }
    }
    return sum;
}

std::string RawContent(const vmime::shared_ptr<const vmime::contentHandler>& content)
{
    std::string out;
    // A null handler gives an empty string.
    if (content) {
        vmime::utility::outputStreamStringAdapter os(out);
        content->extractRaw(os);
    }
    return out;
}
