/*
 * Keeps a mail in compact form: numbers and flags as plain fields, attachments in a shared list,
 * and the texts as UTF-8 in one reference-counted block. Texts come in through Set from an
 * envelope or through SetTexts from views, and both end in NewBlock, which builds a fresh block
 * and then swaps it in, so copies holding the former block are not disturbed. A block may name a
 * counted path head, the folder part that several source paths share; Whole joins the two again
 * for every reader. The digests let a caller tell whether mails changed, and HeldMailList collects
 * mails beside an index of the account and path that Get needs to rebuild envelopes.
 */
#include "client/engine/model/HeldMail.h"

#include "common/DigestMix.h"
#include "common/PathHelpers.h"
#include "common/StringConversion.h"

#include <algorithm>
#include <cstddef>
#include <functional>
#include <new>
#include <utility>

namespace {

// Plain ASCII is narrowed straight into `out`; anything else, an embedded NUL included, goes
// through the converter and its temporary string.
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
    // The new list is complete before the old one is released, so `list` may be the very list held
    // here. An empty list leaves the reference null and costs no allocation; the count starts at 1
    // for `made`.
    CountedRef<Shared> made;
    if (!list.empty())
        made.p = new Shared{{1}, list};
    m_shared = std::move(made);
    return *this;
}

const EmailAttachList& HeldAttachments::Empty()
{
    // One list for the whole process, so that a reference can be returned where nothing is held.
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
    // The order here is the order of the Text values, as the views are indexed by SourceSaveFile
    // and CreateDate below. Get's table has to list the same members in the same order.
    const std::wstring* texts[kTextCount] = {&m.mCharset,  &m.mTrueFromIP, &m.mOtherInfo,     &m.mUidl,
                                             &m.mFrom,     &m.mSubject,    &m.mTo,            &m.mCc,
                                             &m.mBcc,      &m.mCreateDate, &m.mMessageID,     &m.mSourceSaveFile,
                                             &m.mMailType_Text2};
    std::string block;
    // Running ends in `block`: the texts "ab", "" and "cde" give 2, 2 and 5, so the second is the
    // empty range from 2 to 2.
    uint32_t ends[kTextCount];
    for (int i = 0; i < kTextCount; ++i) {
        AppendUtf8Of(*texts[i], block);
        ends[i] = static_cast<uint32_t>(block.size());
    }
    // Views are taken only once `block` is complete, since each append may move its bytes.
    std::string_view views[kTextCount];
    for (int i = 0; i < kTextCount; ++i) {
        const uint32_t start = i == 0 ? 0 : ends[i - 1];
        views[i] = std::string_view(block).substr(start, ends[i] - start);
    }
    // Texts stored again as they were keep their block: its copies stay shared,
    // and a folder's digest (which names the blocks) stays the same.
    if (HoldsTexts(views))
        return;
    // A new path in the folder shared before stays in it.
    const PathHead* head = m_block.p ? m_block.p->Head() : nullptr;
    // A reference, so removing the prefix shortens the view that NewBlock gets. It must come after
    // HoldsTexts, which compares whole paths.
    std::string_view& path = views[SourceSaveFile];
    if (head && path.size() >= head->size && path.compare(0, head->size, head->Text()) == 0)
        path.remove_prefix(head->size);
    else
        head = nullptr;
    // `head` is still owned by the old block here; NewBlock takes its own count on it before that
    // block is let go.
    NewBlock(views, head, DateKeyOf(views[CreateDate]));
}

// The view points into the block, or into `room` when a path had to be joined. It therefore lasts
// only while the block is held and `room` is not used again.
std::string_view HeldMail::Whole(Text which, std::string& room) const
{
    const std::string_view own = OwnPart(which);
    const PathHead* head = which == SourceSaveFile && m_block.p ? m_block.p->Head() : nullptr;
    if (!head)
        return own;
    room.reserve(head->size + own.size());
    room.assign(head->Text());
    room.append(own);
    return room;
}

bool HeldMail::HoldsTexts(const std::string_view (&texts)[kTextCount]) const
{
    // Without a block even thirteen empty texts count as different, so the first Set always makes
    // one.
    if (!m_block.p)
        return false;
    std::string room;
    for (int i = 0; i < kTextCount; ++i)
        if (Whole(static_cast<Text>(i), room) != texts[i])
            return false;
    return true;
}

void HeldMail::SetTexts(const std::string_view (&texts)[kTextCount], PathHeads* heads)
{
    std::string_view own[kTextCount];
    std::copy(std::begin(texts), std::end(texts), own);
    // Without `heads`, or when no head suits the path, the path is stored whole.
    const PathHead* head = heads ? heads->For(own[SourceSaveFile]) : nullptr;
    if (head)
        own[SourceSaveFile].remove_prefix(head->size);
    NewBlock(own, head, DateKeyOf(texts[CreateDate]));
}

// Turns "2024-03-05 14:07:09" into 20240305140709, so keys of this form order as their dates do.
// An empty date gives -1, below every such key; any other shape gives kNoDateKey. Only digits and
// separators are checked, not whether month or hour is in range.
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

// Layout: the 16-byte header, the head's pointer if there is one, an end position for each
// non-empty text, then the text bytes. Bit i of `present` marks text i as non-empty, so with only
// texts 0 and 2 set, "ab" and "cde", `present` is 5 and the ends are 2 and 5.
void HeldMail::NewBlock(const std::string_view (&texts)[kTextCount], const PathHead* head, int64_t dateKey)
{
    static_assert(offsetof(Block, refs) + sizeof(Block::refs) <= 16 && offsetof(Block, dateKey) < 16);
    static_assert(sizeof(Block) == 16 && kTextCount <= 16);
    uint16_t present = 0;
    size_t size = 0;
    for (int i = 0; i < kTextCount; ++i)
        if (!texts[i].empty()) {
            present |= static_cast<uint16_t>(1u << i);
            size += texts[i].size();
        }
    // Ends take two bytes while the last one, the total size, fits: 65535 bytes are still narrow,
    // 65536 need four bytes each.
    const bool wide = size > UINT16_MAX;
    const size_t endSize = wide ? 4 : 2;
    const size_t headSize = head ? sizeof(head) : 0;
    const size_t count = static_cast<size_t>(std::popcount(present));
    CountedRef<Block> made;
    made.p = static_cast<Block*>(::operator new(sizeof(Block) + headSize + count * endSize + size));
    new (&made.p->refs) std::atomic<uint32_t>(1);
    made.p->dateKey = dateKey;
    made.p->present = present;
    made.p->form = static_cast<uint8_t>((wide ? Block::kWideEnds : 0) | (head ? Block::kHasHead : 0));
    made.p->unused = 0;
    unsigned char* at = reinterpret_cast<unsigned char*>(made.p + 1);
    if (head) {
        // The pointer is stored as raw bytes, which no destructor sees, so its count is taken by
        // hand here and given back in Block::Free.
        const_cast<PathHead*>(head)->refs.fetch_add(1, std::memory_order_relaxed);
        std::memcpy(at, &head, sizeof head);
        at += sizeof head;
    }
    char* out = reinterpret_cast<char*>(at + count * endSize);
    uint32_t end = 0;
    for (const std::string_view text : texts) {
        if (text.empty())
            continue;
        out = std::copy(text.begin(), text.end(), out);
        end += static_cast<uint32_t>(text.size());
        if (wide) {
            std::memcpy(at, &end, 4);
        } else {
            const uint16_t narrow = static_cast<uint16_t>(end);
            std::memcpy(at, &narrow, 2);
        }
        at += endSize;
    }
    m_block = std::move(made);
}

// The head is read while the block still exists; the local reference takes over the block's count
// and drops it on return.
void HeldMail::Block::Free(Block* block)
{
    CountedRef<PathHead> head;
    head.p = const_cast<PathHead*>(block->Head());
    block->refs.~atomic();
    ::operator delete(block);
}

void HeldMail::PathHead::Free(PathHead* head)
{
    head->refs.~atomic();
    ::operator delete(head);
}

// Finds or makes the head for a path, most recently used first. The result is owned by m_heads, so
// a caller keeping it beyond the next call needs its own count, as NewBlock takes. Filled slots
// are always at the front, so the search may stop at the first empty one.
const HeldMail::PathHead* HeldMail::PathHeads::For(std::string_view path)
{
    for (size_t i = 0; i < std::size(m_heads) && m_heads[i].p; ++i) {
        const std::string_view held = m_heads[i].p->Text();
        if (path.size() >= held.size() && path.compare(0, held.size(), held) == 0) {
            // Moves slot i to the front and shifts those before it back by one.
            std::rotate(m_heads, m_heads + i, m_heads + i + 1);
            return m_heads[0].p;
        }
    }
    // The folder the mail's own folder (or file) lies in; a short one would
    // cost more than it saves.
    std::string_view trimmed = path;
    // With '/' as separator, "/home/u/mail/inbox/17/" is trimmed to end in "17", so the head is
    // "/home/u/mail/inbox/" (19 bytes) and the mail stores just "17/".
    while (!trimmed.empty() && trimmed.back() == kPathSep)
        trimmed.remove_suffix(1);
    const size_t sep = trimmed.rfind(kPathSep);
    if (sep == std::string_view::npos || sep + 1 < 2 * sizeof(PathHead*))
        return nullptr;
    const std::string_view folder = path.substr(0, sep + 1);
    CountedRef<PathHead> made;
    made.p = static_cast<PathHead*>(::operator new(sizeof(PathHead) + folder.size()));
    new (&made.p->refs) std::atomic<uint32_t>(1);
    made.p->size = static_cast<uint32_t>(folder.size());
    std::copy(folder.begin(), folder.end(), reinterpret_cast<char*>(made.p + 1));
    // Brings the last slot to the front, where the assignment replaces it: an empty one, or the
    // least recently used head, which lives on while blocks count it.
    std::rotate(m_heads, m_heads + std::size(m_heads) - 1, m_heads + std::size(m_heads));
    m_heads[0] = std::move(made);
    return m_heads[0].p;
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
        // The casts to unsigned keep a negative low number from spreading its sign into the high
        // half.
        return static_cast<uint64_t>(static_cast<uint32_t>(high)) << 32 | static_cast<uint32_t>(low);
    };
    // The flags use the low five bits, with the attachment count above bit 8: two attachments on a
    // read mail with mHasAttach set give 512 + 1 + 8 = 521.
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

// Mixes the texts themselves, so equal mails give equal digests whichever blocks they hold; this
// reads every text, unlike AddStateToDigest.
void HeldMail::AddToDigest(uint64_t& digest) const
{
    MixFields(digest, 0);
    std::string room;
    for (int i = 0; i < kTextCount; ++i) {
        const std::string_view text = Whole(static_cast<Text>(i), room);
        MixDigest(digest, std::hash<std::string_view>()(text));
        MixDigest(digest, text.size());
    }
}

void HeldMail::AddStateToDigest(uint64_t& digest) const
{
    MixFields(digest, TextsToken());
}

std::wstring HeldMail::Wide(Text which) const
{
    std::string room;
    std::wstring text;
    AssignWide(Whole(which, room), text);
    return text;
}

std::string HeldMail::Utf8(Text which) const
{
    std::string room;
    const std::string_view text = Whole(which, room);
    // Equal data pointers mean the text was joined in `room`; otherwise it is copied out of the
    // block.
    return text.data() == room.data() ? room : std::string(text);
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
    std::string room;
    for (int i = 0; i < kTextCount; ++i)
        AssignWide(Whole(static_cast<Text>(i), room), *texts[i]);
    // A held mail does not know its account or folder path, so the caller supplies both.
    m.mAccountAddress = address;
    m.mFolderPath = path;
}

// Mails usually arrive folder by folder, so the last place is tried first. An index stays good
// until clear(), as places are otherwise only appended.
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
    // With `into` set, mails pass straight on and are merely counted here; `place` still indexes
    // this list's places.
    if (into) {
        into->Take(mail, place);
        ++handed;
        return;
    }
    // The two vectors run in parallel: placeOf[i] belongs to mails[i], so both must grow together.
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

// Appends to `out` without emptying it. Mails handed on through `into` are not among them.
void HeldMailList::Envelopes(std::list<MailEnvelope>& out) const
{
    for (size_t i = 0; i < mails.size(); ++i) {
        const Place& p = places[placeOf[i]];
        mails[i].Get(out.emplace_back(), p.address, p.path);
    }
}
