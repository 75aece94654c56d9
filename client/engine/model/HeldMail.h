// One mail as the model holds it: the numbers and flags of MailEnvelope as
// they are, its texts in one UTF-8 block. The account and folder are known
// from where the mail is held, so they are not kept per mail.
#pragma once

#include "records/MailRecords.h"

#include <atomic>
#include <bit>
#include <cassert>
#include <cstdint>
#include <cstring>
#include <functional>
#include <list>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

// One count of a never-changed part of a record: the record's copies share
// it, a copy costs a count, and the last count gives it back (T::Free).
template <class T> struct CountedRef
{
    CountedRef() = default;
    CountedRef(const CountedRef& other) : p(other.p)
    {
        if (p)
            p->refs.fetch_add(1, std::memory_order_relaxed);
    }
    CountedRef(CountedRef&& other) noexcept : p(other.p) { other.p = nullptr; }
    CountedRef& operator=(CountedRef other) noexcept
    {
        std::swap(p, other.p);
        return *this;
    }
    ~CountedRef()
    {
        if (p && p->refs.fetch_sub(1, std::memory_order_acq_rel) == 1)
            T::Free(p);
    }
    T* p = nullptr;
};

// A held mail's attachments: one pointer, none for a mail without any (most
// mails), and copies of the record share the list. Read as the list; a
// change assigns a new one.
class HeldAttachments
{
public:
    HeldAttachments& operator=(const EmailAttachList& list);

    operator const EmailAttachList&() const { return m_shared.p ? m_shared.p->list : Empty(); }
    size_t size() const { return m_shared.p ? m_shared.p->list.size() : 0; }
    bool empty() const { return !m_shared.p; }
    EmailAttachList::const_iterator begin() const { return static_cast<const EmailAttachList&>(*this).begin(); }
    EmailAttachList::const_iterator end() const { return static_cast<const EmailAttachList&>(*this).end(); }

private:
    struct Shared
    {
        std::atomic<uint32_t> refs;
        EmailAttachList list;
        static void Free(Shared* shared) { delete shared; }
    };
    static const EmailAttachList& Empty();
    CountedRef<Shared> m_shared;
};

class HeldMail
{
public:
    enum Text : uint8_t
    {
        Charset,
        TrueFromIP,
        OtherInfo,
        Uidl,
        From,
        Subject,
        To,
        Cc,
        Bcc,
        CreateDate,
        MessageID,
        SourceSaveFile,
        MailType_Text2,
        kTextCount
    };

    HeldMail() = default;
    explicit HeldMail(const MailEnvelope& mail) { Set(mail); }

    class PathHeads;

    // Takes every field but the account address and folder path.
    void Set(const MailEnvelope& mail);
    // The texts as UTF-8, in the order of Text, into the one block: a read
    // from the database fills a record so, without a wide string per text.
    // With `heads`, the cache path's folder is held once for the records
    // of the read that lie in it.
    void SetTexts(const std::string_view (&texts)[kTextCount], PathHeads* heads = nullptr);
    // Every field, with the account address and folder path given.
    void Get(MailEnvelope& mail, const std::wstring& address, const std::wstring& path) const;
    MailEnvelope Envelope(const std::wstring& address, const std::wstring& path) const
    {
        MailEnvelope mail;
        Get(mail, address, path);
        return mail;
    }

    // Any text but SourceSaveFile, which may be held in two parts: Utf8,
    // Wide and Empty give it whole.
    std::string_view View(Text which) const
    {
        assert(which != SourceSaveFile);
        return OwnPart(which);
    }
    std::string Utf8(Text which) const;
    bool Empty(Text which) const
    {
        return OwnPart(which).empty() && !(which == SourceSaveFile && m_block.p && m_block.p->Head());
    }
    // Whether the two records hold the one block of texts (a copy not changed since).
    bool SharesTexts(const HeldMail& other) const { return m_block.p && m_block.p == other.m_block.p; }
    std::wstring Wide(Text which) const;
    // The date text ("%04d-%02d-%02d %02d:%02d:%02d") as its 14 digits, which
    // order as the texts do; -1 for no date, kNoDateKey for a text of another
    // form. Kept at the block's head, beside the texts' ends, so a sort by
    // date reads no text.
    static constexpr int64_t kNoDateKey = INT64_MIN;
    int64_t DateKey() const { return m_block.p ? m_block.p->dateKey : -1; }
    static int64_t DateKeyOf(std::string_view date);
    // Mixes every field into `digest`: equal mails give equal digests.
    void AddToDigest(uint64_t& digest) const;
    // Mixes the numbers, flags and attachments, and which block of texts the
    // record holds, never reading the texts: a folder's walk costs no visit
    // to each block. Two such digests tell the same texts only while the
    // blocks of the first are alive (its caller holds copies of the records).
    void AddStateToDigest(uint64_t& digest) const;
    // The block of texts held, as a number: equal while the texts are shared.
    uintptr_t TextsToken() const { return reinterpret_cast<uintptr_t>(m_block.p); }
    // Asks for the block's line ahead of a copy, which writes its count and
    // reads the date key beside it.
    void PrefetchTexts() const
    {
        if (m_block.p)
            __builtin_prefetch(m_block.p, 1);
    }

    int32_t ID = 0;
    int32_t mSequenceNumber = 0;
    int32_t mCaseID = 0;
    int32_t mReplyMailID = 0;
    int32_t mFwMailID = 0;
    int32_t mPriority = 0;
    int32_t mSize = 0;
    int32_t mMailType = 0;
    bool mIsRead = false;
    bool mIsFlag = false;
    bool mIsAskReadReply = false;
    bool mHasAttach = false;
    bool mIsSaveCloud = false;
    HeldAttachments mAttachmentList;

private:
    // A folder that cache paths lie in, shared by the blocks of its mails.
    struct PathHead
    {
        std::atomic<uint32_t> refs;
        uint32_t size;
        std::string_view Text() const { return std::string_view(reinterpret_cast<const char*>(this + 1), size); }
        static void Free(PathHead* head);
    };

    // Never changed once made: a record whose texts change takes a new one,
    // so a copy handed to another thread reads its own texts unlocked. After
    // the head: the cache path's folder where one is shared, the ends of
    // the texts not empty (two bytes each, four in a block over 64 KiB),
    // then those texts; SourceSaveFile holds what follows the folder.
    struct Block
    {
        // The key and the count first: within a block's first 16 bytes they
        // share a line at any start the allocator gives (16-byte aligned),
        // so a copy of the record, which reads one and writes the other,
        // waits for one line.
        int64_t dateKey;
        std::atomic<uint32_t> refs;
        uint16_t present; // a bit a text, by Text: not empty
        uint8_t form;     // kWideEnds, kHasHead
        uint8_t unused;
        static constexpr uint8_t kWideEnds = 1, kHasHead = 2;

        const unsigned char* After() const { return reinterpret_cast<const unsigned char*>(this + 1); }
        const PathHead* Head() const
        {
            if (!(form & kHasHead))
                return nullptr;
            const PathHead* head;
            std::memcpy(&head, After(), sizeof head);
            return head;
        }
        const unsigned char* Ends() const { return After() + (form & kHasHead ? sizeof(PathHead*) : 0); }
        uint32_t End(unsigned index) const
        {
            uint32_t end;
            if (form & kWideEnds) {
                std::memcpy(&end, Ends() + 4 * index, 4);
            } else {
                uint16_t narrow;
                std::memcpy(&narrow, Ends() + 2 * index, 2);
                end = narrow;
            }
            return end;
        }
        const char* Texts() const
        {
            return reinterpret_cast<const char*>(Ends() + (form & kWideEnds ? 4 : 2) * std::popcount(present));
        }
        static void Free(Block* block);
    };
    std::string_view OwnPart(Text which) const
    {
        const Block* block = m_block.p;
        const uint32_t bit = 1u << which;
        if (!block || !(block->present & bit))
            return std::string_view();
        const unsigned index = std::popcount(static_cast<uint32_t>(block->present & (bit - 1)));
        const uint32_t start = index == 0 ? 0 : block->End(index - 1);
        return std::string_view(block->Texts() + start, block->End(index) - start);
    }
    // The text whole: the cache path put together in `room`.
    std::string_view Whole(Text which, std::string& room) const;
    // The record's new block of these texts, the cache path's being what
    // follows `head`, of that date's key.
    void NewBlock(const std::string_view (&texts)[kTextCount], const PathHead* head, int64_t dateKey);
    // The numbers, flags and attachments, and `token` beside them, into a digest.
    void MixFields(uint64_t& digest, uint64_t token) const;
    // Whether the block held has these texts.
    bool HoldsTexts(const std::string_view (&texts)[kTextCount]) const;

    CountedRef<Block> m_block;
};

// The folders the cache paths of one read's records lie in, a few kept in
// hand: a folder's mails lie in few, its month's folders. Used by one thread.
class HeldMail::PathHeads
{
public:
    // The folder held that the path lies in, made when new; none for a path
    // in no folder worth sharing.
    const PathHead* For(std::string_view path);

private:
    CountedRef<PathHead> m_heads[4]; // the latest first
};

// The digest of a list of records by AddStateToDigest, taken one record at a
// time: a folder and rows copied from it unchanged digest alike.
class HeldMailsDigest
{
public:
    // Never 0 at the end: 0 is the callers' word for no digest known.
    explicit HeldMailsDigest(size_t count) : m_value(count + 1) {}
    void Add(const HeldMail& mail) { mail.AddStateToDigest(m_value); }
    uint64_t Value() const { return m_value | 1; }

private:
    uint64_t m_value;
};

// Given the newest mails of a folder being read, as soon as they are in,
// while the rest is read: a large folder shows before it is read whole. A
// folder of no more mails than that gets none.
typedef std::function<void(const std::list<HeldMail>& newest)> FolderPageSink;
constexpr size_t kFolderFirstPage = 1000;

// Mails handed out as the model holds them, with each one's account and
// folder as an index into a short table: a folder's mails share one entry.
struct HeldMailList
{
    struct Place
    {
        std::wstring address;
        std::wstring path;
    };
    // Where set, the mails added are handed to it and not kept: a caller
    // that makes records of its own from them needs no list in between.
    struct Sink
    {
        virtual ~Sink() = default;
        // About this many more mails come.
        virtual void Reserve(size_t more) = 0;
        virtual void Take(const HeldMail& mail, uint32_t place) = 0;
        // The list was emptied: the mails handed before and the places are gone.
        virtual void Cleared() = 0;
    };

    std::vector<Place> places;
    std::vector<HeldMail> mails;
    std::vector<uint32_t> placeOf; // of each mail, into places
    Sink* into = nullptr;
    size_t handed = 0; // mails handed to `into`
    // The folder's change stamp (FolderChanges) the mails were copied at; 0 unknown.
    uint64_t stamp = 0;

    // The place's index, added when new; the last one mostly serves again.
    uint32_t PlaceIndex(const std::wstring& address, const std::wstring& path);
    void Reserve(size_t more);
    void Add(const MailEnvelope& mail);
    void Add(const HeldMail& mail, uint32_t place);
    // Keeps `into`.
    void clear();
    size_t size() const { return mails.size() + handed; }
    bool empty() const { return size() == 0; }
    // Every mail as a whole envelope, in order.
    void Envelopes(std::list<MailEnvelope>& out) const;
};

// One mail of a folder changed since a stamp: as the folder holds it now,
// with the id of the mail after it in the folder (0 at the end), or gone.
struct HeldMailChange
{
    int32_t id = 0;
    bool held = false;
    HeldMail mail;
    int32_t nextId = 0;
};

// The changes of a folder since a stamp, and the folder's size and stamp now.
struct HeldMailChanges
{
    std::vector<HeldMailChange> mails;
    size_t folderSize = 0;
};

// What a receive needs of one stored mail of a folder it has not read: the
// UID as a number, the id and the states the server may change.
struct StoredUid
{
    uint32_t uid = 0;
    int32_t id = 0;
    bool read = false;
    bool flag = false;
};
// Sorted by UID; only mails that have one.
typedef std::vector<StoredUid> StoredUids;
