#include "client/engine/model/HeldMail.h"

#include "common/DigestMix.h"
#include "common/StringConversion.h"

#include <algorithm>
#include <cstddef>
#include <functional>
#include <new>
#include <utility>

namespace {

void AppendUtf8Of(const std::wstring& text, std::string& out)
{
    bool ascii = true;
    for (wchar_t c : text)
        ascii = ascii && c > 0 && c < 0x80;
    if (ascii)
        out.append(text.begin(), text.end());
    else
        out += WideToUtf8(text);
}

// Into the string given, so a whole envelope costs no temporaries.
void AssignWide(std::string_view text, std::wstring& out)
{
    bool ascii = true;
    for (char c : text)
        ascii = ascii && static_cast<unsigned char>(c) < 0x80;
    if (ascii)
        out.assign(text.begin(), text.end());
    else
        out = Utf8ToWide(std::string(text));
}

} // namespace

HeldAttachments& HeldAttachments::operator=(const EmailAttachList& list)
{
    CountedRef<Shared> made;
    if (!list.empty())
        made.p = new Shared{{1}, list};
    m_shared = std::move(made);
    return *this;
}

const EmailAttachList& HeldAttachments::Empty()
{
    static const EmailAttachList none;
    return none;
}

void HeldMail::Set(const MailEnvelope& m)
{
    ID = m.ID;
    mSequenceNumber = m.mSequenceNumber;
    mCaseID = m.mCaseID;
    mReplyMailID = m.mReplyMailID;
    mFwMailID = m.mFwMailID;
    mPriority = m.mPriority;
    mSize = m.mSize;
    mMailType = m.mMailType;
    mIsRead = m.mIsRead;
    mIsFlag = m.mIsFlag;
    mIsAskReadReply = m.mIsAskReadReply;
    mHasAttach = m.mHasAttach;
    mIsSaveCloud = m.mIsSaveCloud;
    mAttachmentList = m.mAttachmentList;
    const std::wstring* texts[kTextCount] = {&m.mCharset,  &m.mTrueFromIP, &m.mOtherInfo,     &m.mUidl,
                                             &m.mFrom,     &m.mSubject,    &m.mTo,            &m.mCc,
                                             &m.mBcc,      &m.mCreateDate, &m.mMessageID,     &m.mSourceSaveFile,
                                             &m.mMailType_Text2};
    std::string block;
    uint32_t ends[kTextCount];
    for (int i = 0; i < kTextCount; ++i) {
        AppendUtf8Of(*texts[i], block);
        ends[i] = static_cast<uint32_t>(block.size());
    }
    // Texts stored again as they were keep their block: its copies stay shared,
    // and a folder's digest (which names the blocks) stays the same.
    if (HoldsTexts(block, ends))
        return;
    const uint32_t dateStart = ends[CreateDate - 1];
    const int64_t key = DateKeyOf(std::string_view(block).substr(dateStart, ends[CreateDate] - dateStart));
    std::copy(block.begin(), block.end(), NewBlock(block.size(), ends, key));
}

bool HeldMail::HoldsTexts(std::string_view texts, const uint32_t (&ends)[kTextCount]) const
{
    const Block* block = m_block.p;
    return block && std::equal(std::begin(ends), std::end(ends), block->ends) &&
           std::string_view(block->Texts(), block->ends[kTextCount - 1]) == texts;
}

void HeldMail::SetTexts(const std::string_view (&texts)[kTextCount])
{
    size_t size = 0;
    uint32_t ends[kTextCount];
    for (int i = 0; i < kTextCount; ++i) {
        size += texts[i].size();
        ends[i] = static_cast<uint32_t>(size);
    }
    char* out = NewBlock(size, ends, DateKeyOf(texts[CreateDate]));
    for (std::string_view text : texts)
        out = std::copy(text.begin(), text.end(), out);
}

int64_t HeldMail::DateKeyOf(std::string_view d)
{
    if (d.empty())
        return -1;
    static const char pattern[] = "0000-00-00 00:00:00";
    if (d.size() != sizeof(pattern) - 1)
        return kNoDateKey;
    int64_t key = 0;
    for (size_t i = 0; i < d.size(); ++i) {
        if (pattern[i] != '0') {
            if (d[i] != pattern[i])
                return kNoDateKey;
            continue;
        }
        if (d[i] < '0' || d[i] > '9')
            return kNoDateKey;
        key = key * 10 + (d[i] - '0');
    }
    return key;
}

char* HeldMail::NewBlock(size_t size, const uint32_t (&ends)[kTextCount], int64_t dateKey)
{
    static_assert(offsetof(Block, refs) + sizeof(Block::refs) <= 16 && offsetof(Block, dateKey) < 16);
    static_assert(sizeof(Block) == 64);
    CountedRef<Block> made;
    made.p = static_cast<Block*>(::operator new(sizeof(Block) + size));
    new (&made.p->refs) std::atomic<uint32_t>(1);
    std::copy(std::begin(ends), std::end(ends), made.p->ends);
    m_block = std::move(made);
    m_block.p->dateKey = dateKey;
    return m_block.p->Texts();
}

namespace {

void MixText(uint64_t& digest, std::wstring_view text)
{
    MixDigest(digest, std::hash<std::wstring_view>()(text));
    MixDigest(digest, text.size());
}

} // namespace

void HeldMail::MixFields(uint64_t& digest, uint64_t token) const
{
    // Two numbers a value, one step a record: a folder's walk is a chain of these steps.
    auto pair = [](int32_t high, int32_t low) {
        return static_cast<uint64_t>(static_cast<uint32_t>(high)) << 32 | static_cast<uint32_t>(low);
    };
    MixDigestRecord(digest, pair(ID, mSequenceNumber), pair(mCaseID, mReplyMailID), pair(mFwMailID, mPriority),
                    pair(mSize, mMailType),
                    static_cast<uint64_t>(mAttachmentList.size()) << 8 | (mIsRead ? 1u : 0u) | (mIsFlag ? 2u : 0u) |
                        (mIsAskReadReply ? 4u : 0u) | (mHasAttach ? 8u : 0u) | (mIsSaveCloud ? 16u : 0u),
                    token);
    for (const EmailAttachItem& a : mAttachmentList) {
        MixText(digest, a.strFileName);
        MixText(digest, a.strFileSize);
        MixText(digest, a.strLocation);
        MixDigest(digest, a.bReadOnly ? 1 : 0);
    }
}

void HeldMail::AddToDigest(uint64_t& digest) const
{
    MixFields(digest, 0);
    const Block* block = m_block.p;
    const size_t size = block ? block->ends[kTextCount - 1] : 0;
    MixDigest(digest, std::hash<std::string_view>()(std::string_view(block ? block->Texts() : "", size)));
    for (int i = 0; i < kTextCount; ++i)
        MixDigest(digest, block ? block->ends[i] : 0);
}

void HeldMail::AddStateToDigest(uint64_t& digest) const
{
    MixFields(digest, TextsToken());
}

std::wstring HeldMail::Wide(Text which) const
{
    std::wstring text;
    AssignWide(View(which), text);
    return text;
}

void HeldMail::Get(MailEnvelope& m, const std::wstring& address, const std::wstring& path) const
{
    m.ID = ID;
    m.mSequenceNumber = mSequenceNumber;
    m.mCaseID = mCaseID;
    m.mReplyMailID = mReplyMailID;
    m.mFwMailID = mFwMailID;
    m.mPriority = mPriority;
    m.mSize = mSize;
    m.mMailType = mMailType;
    m.mIsRead = mIsRead;
    m.mIsFlag = mIsFlag;
    m.mIsAskReadReply = mIsAskReadReply;
    m.mHasAttach = mHasAttach;
    m.mIsSaveCloud = mIsSaveCloud;
    m.mAttachmentList = static_cast<const EmailAttachList&>(mAttachmentList);
    std::wstring* texts[kTextCount] = {&m.mCharset, &m.mTrueFromIP, &m.mOtherInfo,      &m.mUidl,
                                       &m.mFrom,    &m.mSubject,    &m.mTo,             &m.mCc,
                                       &m.mBcc,     &m.mCreateDate, &m.mMessageID,      &m.mSourceSaveFile,
                                       &m.mMailType_Text2};
    for (int i = 0; i < kTextCount; ++i)
        AssignWide(View(static_cast<Text>(i)), *texts[i]);
    m.mAccountAddress = address;
    m.mFolderPath = path;
}

uint32_t HeldMailList::PlaceIndex(const std::wstring& address, const std::wstring& path)
{
    if (!places.empty() && places.back().address == address && places.back().path == path)
        return static_cast<uint32_t>(places.size() - 1);
    for (size_t i = 0; i < places.size(); ++i)
        if (places[i].address == address && places[i].path == path)
            return static_cast<uint32_t>(i);
    places.push_back(Place{address, path});
    return static_cast<uint32_t>(places.size() - 1);
}

void HeldMailList::Add(const MailEnvelope& mail)
{
    Add(HeldMail(mail), PlaceIndex(mail.mAccountAddress, mail.mFolderPath));
}

void HeldMailList::Reserve(size_t more)
{
    if (into) {
        into->Reserve(more);
        return;
    }
    mails.reserve(mails.size() + more);
    placeOf.reserve(placeOf.size() + more);
}

void HeldMailList::Add(const HeldMail& mail, uint32_t place)
{
    if (into) {
        into->Take(mail, place);
        ++handed;
        return;
    }
    mails.push_back(mail);
    placeOf.push_back(place);
}

void HeldMailList::clear()
{
    places.clear();
    mails.clear();
    placeOf.clear();
    handed = 0;
    if (into)
        into->Cleared();
}

void HeldMailList::Envelopes(std::list<MailEnvelope>& out) const
{
    for (size_t i = 0; i < mails.size(); ++i) {
        const Place& p = places[placeOf[i]];
        mails[i].Get(out.emplace_back(), p.address, p.path);
    }
}
