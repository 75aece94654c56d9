// The in-memory model and the new-mail selection, on small hand-made trees.
#include "client/engine/model/EmailAccountList.h"
#include "common/StringConversion.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <thread>

namespace {

// Sets just the address, the one thing the tests look an account up by; the other fields keep
// their defaults.
MailAccountInfo Account(const std::wstring& address)
{
    MailAccountInfo a;
    a.aEmailAddress = address;
    return a;
}

// An empty uid, the default, stands for a mail that has no UID. Address and folder path are left
// unset, so a test can tell when the model fills them in.
MailEnvelope Mail(int32_t id, const std::wstring& date, const std::wstring& uid = L"")
{
    MailEnvelope m;
    m.ID = id;
    m.mCreateDate = date;
    m.mUidl = uid;
    return m;
}

// Gives each test a fresh model that holds the single account a@x. The model's methods name an
// account in two ways, by address or by reference; `account` points at the model's own record and
// serves the second kind, such as AddFolder, MoveEmail and RemoveEmail.
struct ModelFixture : ::testing::Test
{
    EmailAccountList model;
    EmailAccount* account = nullptr;
    // A fatal failure here makes gtest skip the test body, so the tests may use `account` without
    // checking it.
    void SetUp() override
    {
        ASSERT_TRUE(model.AddAccount(Account(L"a@x")));
        ASSERT_TRUE(model.FindEmailAccount(L"a@x", account));
    }
    // Returns the model's own folder, not a copy, or null when the path does not resolve. The
    // tests ask again after a change instead of keeping the pointer, since a folder can be
    // replaced whole. Whoever reads the result while another thread writes must hold the model's
    // mutex.
    EmailFolder* Folder(const std::wstring& path)
    {
        EmailFolder* f = nullptr;
        return model.FindAccountFolder(L"a@x", path, f) ? f : nullptr;
    }
};

TEST_F(ModelFixture, AccountsAreKeyedByExactAddress)
{
    // The same spelling is refused, while a capital letter makes another account, so two are left.
    // The second removal of A@x fails because the first one has already taken it out.
    EXPECT_FALSE(model.AddAccount(Account(L"a@x")));
    EXPECT_TRUE(model.AddAccount(Account(L"A@x")));
    std::list<MailAccountInfo> all;
    model.CopyAllAccounts(all);
    EXPECT_EQ(all.size(), 2u);
    EXPECT_TRUE(model.RemoveAccount(L"A@x"));
    EXPECT_FALSE(model.RemoveAccount(L"A@x"));
}

TEST_F(ModelFixture, FolderPathsResolveOneLevelAtATime)
{
    // The top folder gets a known ID of 7 so that the parent ids given to the levels made below it
    // can be told from a default.
    EmailFolder top;
    top.ID = 7;
    top.strName = L"A";
    ASSERT_TRUE(model.AddFolder(*account, top));
    // A exists already and is reused; B and C are made on the way down.
    ASSERT_TRUE(model.AddFolderPath(L"a@x", L"", L"A/B/C"));
    EmailFolder* b = Folder(L"A/B");
    EmailFolder* c = Folder(L"A/B/C");
    ASSERT_TRUE(b && c);
    // The running parent id stays at the last existing level.
    EXPECT_EQ(b->nParentID, 7);
    EXPECT_EQ(c->nParentID, 7);
    // A slash at the end is ignored, but one at the start makes an empty first level that matches
    // nothing. B on its own is not found either, as a path starts at the top level and B lies
    // under A.
    EXPECT_EQ(Folder(L"A/"), Folder(L"A"));
    EXPECT_EQ(Folder(L"/A"), nullptr);
    EXPECT_EQ(Folder(L"B"), nullptr);

    // AddFolder makes the last level of a path only. With no folder named Missing it refuses,
    // unlike AddFolderPath, which fills in the levels between.
    EmailFolder orphan;
    orphan.strName = L"Missing/Child";
    EXPECT_FALSE(model.AddFolder(*account, orphan));
    // Adding at a path that is taken succeeds and puts the new folder in the old one's place. The
    // pointers b and c are not used past this point, because the old B goes away with its
    // children.
    EmailFolder replacement;
    replacement.strName = L"A/B";
    replacement.ID = 9;
    ASSERT_TRUE(model.AddFolder(*account, replacement));
    EXPECT_EQ(Folder(L"A/B")->ID, 9);
    EXPECT_EQ(Folder(L"A/B/C"), nullptr); // replaced wholesale, children too

    // The node filled in stands for the account itself: its one child is A, and B hangs below
    // that. The later call for an unknown account gets the same node, still full, and has to empty
    // it as well as return false.
    EmailFolderNode node;
    ASSERT_TRUE(model.GetFolderTree(L"a@x", node));
    ASSERT_EQ(node.children.size(), 1u);
    EXPECT_EQ(node.children.front().children.front().strName, L"B");
    EXPECT_FALSE(model.GetFolderTree(L"none", node));
    EXPECT_TRUE(node.children.empty());
}

TEST_F(ModelFixture, MailsStayNewestFirstAndEqualDatesKeepArrivalOrder)
{
    // One call makes both INBOX and Sub.
    ASSERT_TRUE(model.AddFolderPath(L"a@x", L"", L"INBOX/Sub"));
    const wchar_t* dates[] = {L"2026-01-01 10:00:00", L"2026-01-01 12:00:00", L"2026-01-01 11:00:00",
                              L"2026-01-01 11:00:00"};
    for (int i = 0; i < 4; ++i)
        ASSERT_TRUE(model.InsertEmail(L"a@x", L"INBOX", Mail(i + 1, dates[i])));
    std::vector<int32_t> order;
    for (const HeldMail& m : Folder(L"INBOX")->listEmail)
        order.push_back(m.ID);
    // Traced: 1 (10:00) goes in alone, 2 (12:00) goes before it, 3 (11:00) lands between them, and
    // 4, also 11:00, goes behind 3 and before 1.
    EXPECT_EQ(order, (std::vector<int32_t>{2, 3, 4, 1}));
    // Mail() set neither the folder path nor the address, so the values found here were supplied
    // by the lookup.
    MailEnvelope first;
    ASSERT_TRUE(model.FindEmail(L"a@x", L"INBOX", 2, first));
    EXPECT_EQ(first.mFolderPath, L"INBOX");
    EXPECT_EQ(first.mAccountAddress, L"a@x");

    ASSERT_TRUE(model.InsertEmail(L"a@x", L"INBOX/Sub", Mail(50, dates[0])));
    EmailAccount* a;
    EmailFolder* f;
    MailEnvelope m;
    EXPECT_FALSE(model.FindEmailByID(50, a, f, m)); // sub-folders are not searched
    EXPECT_TRUE(model.FindEmailByID(3, a, f, m));

    // A move to a missing folder loses the mail from the source: the caller makes the folder first.
    EXPECT_FALSE(model.MoveEmail(*account, 3, L"INBOX", L"Nowhere"));
    EXPECT_FALSE(model.FindEmailByID(3, a, f, m));
    // Sub held mail 50 already, so with mail 4 moved in it has two.
    EXPECT_TRUE(model.MoveEmail(*account, 4, L"INBOX", L"INBOX/Sub"));
    EXPECT_EQ(Folder(L"INBOX/Sub")->listEmail.size(), 2u);
}

TEST_F(ModelFixture, SignatureChoicesFollowDeletion)
{
    // Signatures are keyed by ID: a second one with ID 1 is refused although its name differs.
    ASSERT_TRUE(model.AddSign(SignInfo{1, L"one", L""}));
    EXPECT_FALSE(model.AddSign(SignInfo{1, L"again", L""}));
    EXPECT_FALSE(model.SetAccountSigns(L"a@x", 1, 0)); // 0 names no signature here
    ASSERT_TRUE(model.SetAccountSigns(L"a@x", 1, 1));
    ASSERT_TRUE(model.DeleteSign(1));
    SignInfo *newMail, *reply;
    // The account can still be asked after the deletion, and gets null for both choices. The two
    // pointers start without a value, so the call has to write them even when there is nothing to
    // name.
    ASSERT_TRUE(model.GetAccountSigns(L"a@x", newMail, reply));
    EXPECT_EQ(newMail, nullptr);
    EXPECT_EQ(reply, nullptr);
}

// Builds a server's list: the key is the position counted from 1, the value the UID as text.
// Uids(1, 3) gives 1:"1", 2:"2", 3:"3". With `to` below `from` the list is empty.
ImapUidList Uids(int from, int to)
{
    ImapUidList list;
    for (int u = from, i = 1; u <= to; ++u, ++i)
        list[i] = std::to_string(u);
    return list;
}

// Each case builds a folder by hand, outside the model, and lets the selection cut the server's
// list down in place. A normal receive into an empty folder keeps the newest 100 at most: of 250
// the UIDs 151 to 250 stay, and the folder's number becomes 150.
TEST_F(ModelFixture, ImapSelectionKeepsNewMailAndCountsOlder)
{
    // The server's UIDs run from 1 without gaps, so `number` is at once the highest UID left below
    // the selection or the held mail and the count of those left: with 500 to 600 held it is 499,
    // and after 20 older ones are taken it is 479. It is empty when nothing is left. The last two
    // fields have defaults, so most rows omit them.
    struct Case
    {
        const char* name;
        int localFrom, localTo; // 0: no local mail
        int serverTo;
        int wantedOlder; // 0: a normal receive
        int firstKept, lastKept;
        const wchar_t* number;
        int uploaded = 0; // a UID the client itself put above the held ones
        bool uidless = false; // an old imported mail that never reached the server, placed last
    } cases[] = {
        {"empty folder, 250 on server", 0, 0, 250, 0, 151, 250, L"150"},
        {"empty folder, 30 on server", 0, 0, 30, 0, 1, 30, L""},
        {"held 500-600, server 1-650", 500, 600, 650, 0, 601, 650, L"499"},
        {"20 older below 500", 500, 600, 650, 20, 480, 499, L"479"},
        {"held 500-600 and an import at 650, server 1-650", 500, 600, 650, 0, 601, 649, L"499", 650},
        {"held 500-600 and a mail without UID, server 1-650", 500, 600, 650, 0, 601, 650, L"499", 0, true},
        {"20 older below 500, a mail without UID", 500, 600, 650, 20, 480, 499, L"479", 0, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EmailFolder folder;
        // A leftover value shows that the selection always writes the number, also in the case of
        // 30 mails, where it must become empty.
        folder.strNumber = L"stale";
        // With localFrom 0 the loop ends before its first round and the folder stays empty. The
        // UIDs rise from front to back under equal dates, so the lowest held one is not at the
        // back, where the oldest mail would normally be.
        for (int u = c.localFrom; c.localFrom && u <= c.localTo; ++u)
            folder.listEmail.emplace_back(Mail(u, L"2026-01-01 00:00:00", std::to_wstring(u)));
        // The upload has UID 650, the highest on the server. A selection that took only what lies
        // above the highest held UID would find nothing; 601 to 649 must still be chosen, and 650
        // itself left out as held.
        if (c.uploaded)
            folder.listEmail.emplace_front(Mail(c.uploaded, L"2026-01-02 00:00:00", std::to_wstring(c.uploaded)));
        // This mail takes the place of the oldest one but has no UID to compare, so the lower
        // bound must still come out as 500.
        if (c.uidless)
            folder.listEmail.emplace_back(Mail(9999, L"2001-01-01 00:00:00"));
        ImapUidList list = Uids(1, c.serverTo);
        if (c.wantedOlder)
            model.SelectOlderImapUids(folder, list, c.wantedOlder);
        else
            model.SelectNewImapUids(folder, list);
        // Fatal, because begin() and rbegin() below may not be read on an empty list.
        ASSERT_FALSE(list.empty());
        EXPECT_EQ(list.begin()->second, std::to_string(c.firstKept));
        EXPECT_EQ(list.rbegin()->second, std::to_string(c.lastKept));
        // Both ends and the count together leave no room for a gap: 601 to 650 must be 50 entries.
        EXPECT_EQ(list.size(), static_cast<size_t>(c.lastKept - c.firstKept + 1));
        EXPECT_EQ(folder.strNumber, c.number);
    }
}

// POP3 lists are keyed by UID, with the message number as the value. First the cap is tried on an
// empty account, then the skipping of a mail that is held in a folder other than INBOX.
TEST_F(ModelFixture, Pop3SelectionSkipsMailHeldInAnyTopFolder)
{
    ASSERT_TRUE(model.AddFolderPath(L"a@x", L"", L"INBOX"));
    ASSERT_TRUE(model.AddFolderPath(L"a@x", L"", L"Kept"));
    Pop3UidList list;
    for (int i = 1; i <= 130; ++i) {
        // Padding with zeros makes the order of the texts that of the numbers, so the first entry
        // left can be checked; unpadded, u10 would sort before u2.
        wchar_t uid[16];
        swprintf(uid, 16, L"u%03d", i);
        list[uid] = i;
    }
    // Starts at a value that no count can have, so a call that did not write it would show. Of 130
    // mails the 100 newest stay and 30 are trimmed, u001 to u030, which leaves u031 in front.
    int trimmed = -1;
    Pop3UidList all = list;
    model.SelectNewPop3Uids(*account, all, trimmed);
    EXPECT_EQ(all.size(), 100u);
    EXPECT_EQ(trimmed, 30);
    EXPECT_EQ(all.begin()->first, L"u031");

    // The mail lies in Kept, not INBOX, yet u130 must drop out of the next selection as already
    // held.
    ASSERT_TRUE(model.InsertEmail(L"a@x", L"Kept", Mail(1, L"", L"u130")));
    Pop3UidList some = {{L"u129", 129}, {L"u130", 130}};
    model.SelectNewPop3Uids(*account, some, trimmed);
    ASSERT_EQ(some.size(), 1u);
    EXPECT_EQ(some.begin()->first, L"u129");
}

TEST_F(ModelFixture, ConcurrentReadersSeeWholeLists)
{
    ASSERT_TRUE(model.AddFolderPath(L"a@x", L"", L"INBOX"));
    // The writer does no locking of its own and relies on AppendEmail for it.
    std::thread writer([&] {
        for (int i = 0; i < 2000; ++i)
            model.AppendEmail(L"a@x", L"INBOX", Mail(i, L"2026-01-01 00:00:00"));
    });
    size_t last = 0;
    for (int i = 0; i < 200; ++i) {
        // The list is read directly here, so the reader takes the model's mutex itself and holds
        // it over both the lookup and the count. The mutex is recursive, so model methods may lock
        // it again on this thread.
        std::lock_guard<std::recursive_mutex> lock(model.Mutex());
        const size_t n = Folder(L"INBOX")->listEmail.size();
        // EXPECT and not ASSERT: a return from here would destroy the thread object before join(),
        // and that ends the whole program.
        EXPECT_GE(n, last);
        last = n;
    }
    // After the join nobody else touches the list, so the final count needs no lock.
    writer.join();
    EXPECT_EQ(Folder(L"INBOX")->listEmail.size(), 2000u);
}

} // namespace

namespace {

// Lookups by id must agree with the list after every kind of change, also
// when the list was replaced or grown without the model.
TEST_F(ModelFixture, MailLookupsFollowEveryChangeOfTheList)
{
    EmailFolder inbox;
    inbox.strName = L"INBOX";
    ASSERT_TRUE(model.AddFolder(*account, inbox));
    EmailFolder old;
    old.strName = L"Old";
    ASSERT_TRUE(model.AddFolder(*account, old));
    struct Step
    {
        const char* what;
        std::function<void()> change;
    };
    // The steps build on one another, so their order matters. INBOX holds in turn 1; 1 and 2; 1, 2
    // and 3; 2 and 3; then 3, with 2 now in Old; then 4 alone. The last step adds INBOX over
    // itself from its own contents and must still find 4.
    const std::vector<Step> steps = {
        {"insert", [&] { model.InsertEmail(L"a@x", L"INBOX", Mail(1, L"2026-01-02")); }},
        {"append", [&] { model.AppendEmail(L"a@x", L"INBOX", Mail(2, L"2026-01-01")); }},
        {"grown outside", [&] { Folder(L"INBOX")->listEmail.emplace_back(Mail(3, L"2026-01-01")); }},
        {"remove", [&] { model.RemoveEmail(*account, L"INBOX", 1); }},
        {"move", [&] { model.MoveEmail(*account, 2, L"INBOX", L"Old"); }},
        {"replaced outside",
         [&] {
             EmailFolder* f = Folder(L"INBOX");
             std::list<HeldMail> other;
             other.emplace_back(Mail(4, L"2026-01-03"));
             f->listEmail.swap(other);
             // Whoever swaps the whole list must clear the index too: the old mails are destroyed
             // with `other` at the end of this block, and the index must not go on answering from
             // them. The step that merely adds a mail at the end does without this.
             f->mailIndex.Clear();
         }},
        {"copied folder", [&] { model.AddFolder(*account, *Folder(L"INBOX")); }},
    };
    // Both folders are asked for all four ids after each step, so an id that stays behind in the
    // folder it left is noticed as well as one that is missing.
    for (const Step& step : steps) {
        step.change();
        for (const wchar_t* path : {L"INBOX", L"Old"}) {
            EmailFolder* f = Folder(path);
            for (int32_t id = 1; id <= 4; ++id) {
                bool held = false;
                // A plain walk of the list is the truth that the indexed lookup is measured
                // against.
                for (const HeldMail& m : f->listEmail)
                    held = held || m.ID == id;
                MailEnvelope found;
                EXPECT_EQ(model.FindEmail(L"a@x", path, id, found), held) << step.what << " id " << id;
                if (held) {
                    EXPECT_EQ(found.ID, id) << step.what;
                }
            }
        }
    }
}

} // namespace

namespace {

// The model keeps mails packed: every field must come back as it went in,
// whatever its characters, and an edit must change only what it changes.
TEST_F(ModelFixture, HeldMailsKeepEveryFieldThroughPackingAndEdits)
{
    ASSERT_TRUE(model.AddFolderPath(L"a@x", L"", L"INBOX"));
    // Empty text, ASCII, characters of several UTF-8 bytes, one beyond the 16-bit range, and a
    // text of 70000 characters, more than a 16-bit length could count.
    const std::wstring texts[] = {L"", L"plain ascii", L"\u4e2d\u6587\u4e3b\u9898", L"emoji \U0001F600 end",
                                  std::wstring(70000, L'x')};
    int32_t id = 0;
    for (const std::wstring& t : texts) {
        // Cut to 20 characters so that the long text does not flood a failure message.
        SCOPED_TRACE(WideToUtf8(t.substr(0, 20)));
        MailEnvelope in;
        in.ID = ++id;
        // The numbers all differ, so two fields swapped in packing would not go unnoticed.
        in.mSequenceNumber = 5;
        in.mCaseID = 6;
        in.mReplyMailID = 7;
        in.mFwMailID = 8;
        in.mPriority = 3;
        in.mSize = 12345;
        in.mMailType = 12;
        // mIsFlag is the one left false, which shows that the packed flags do not run into each
        // other.
        in.mIsRead = in.mIsAskReadReply = in.mIsSaveCloud = true;
        in.mHasAttach = true;
        in.mAttachmentList.push_back(EmailAttachItem());
        in.mAttachmentList.back().strFileName = t + L".bin";
        // Every field gets the text followed by its own index, 0 to 12. Even with the empty text
        // the thirteen values differ, so a field that came back in another's place is caught.
        std::wstring* fields[] = {&in.mCharset, &in.mTrueFromIP, &in.mOtherInfo,      &in.mUidl,
                                  &in.mFrom,    &in.mSubject,    &in.mTo,             &in.mCc,
                                  &in.mBcc,     &in.mCreateDate, &in.mMessageID,      &in.mSourceSaveFile,
                                  &in.mMailType_Text2};
        int k = 0;
        for (std::wstring* f : fields)
            *f = t + std::to_wstring(k++);
        in.mAccountAddress = L"a@x";
        in.mFolderPath = L"INBOX";
        ASSERT_TRUE(model.AppendEmail(L"a@x", L"INBOX", in));
        MailEnvelope out;
        ASSERT_TRUE(model.FindEmail(L"a@x", L"INBOX", id, out));
        EXPECT_EQ(out.ID, in.ID);
        EXPECT_EQ(out.mSequenceNumber, 5);
        EXPECT_EQ(out.mCaseID, 6);
        EXPECT_EQ(out.mReplyMailID, 7);
        EXPECT_EQ(out.mFwMailID, 8);
        EXPECT_EQ(out.mPriority, 3);
        EXPECT_EQ(out.mSize, 12345);
        EXPECT_EQ(out.mMailType, 12);
        EXPECT_TRUE(out.mIsRead && out.mIsAskReadReply && out.mIsSaveCloud && out.mHasAttach);
        EXPECT_FALSE(out.mIsFlag);
        ASSERT_EQ(out.mAttachmentList.size(), 1u);
        EXPECT_EQ(out.mAttachmentList.front().strFileName, t + L".bin");
        // Must list the fields in the same order as `fields` above, since the two are compared by
        // index.
        std::wstring* back[] = {&out.mCharset, &out.mTrueFromIP, &out.mOtherInfo,      &out.mUidl,
                                &out.mFrom,    &out.mSubject,    &out.mTo,             &out.mCc,
                                &out.mBcc,     &out.mCreateDate, &out.mMessageID,      &out.mSourceSaveFile,
                                &out.mMailType_Text2};
        for (int i = 0; i < k; ++i)
            EXPECT_EQ(*back[i], *fields[i]) << "field " << i;
        EXPECT_EQ(out.mAccountAddress, L"a@x");
        EXPECT_EQ(out.mFolderPath, L"INBOX");

        // The callback works on an unpacked envelope, which is then stored again. The subject
        // grows by seven characters, so the texts beside it have to survive the repacking; sender
        // and save path are checked for that.
        ASSERT_TRUE(model.EditEmail(L"a@x", L"INBOX", id, [&](MailEnvelope& m) {
            m.mIsFlag = true;
            m.mSubject = t + L" edited";
        }));
        MailEnvelope edited;
        ASSERT_TRUE(model.FindEmail(L"a@x", L"INBOX", id, edited));
        EXPECT_TRUE(edited.mIsFlag);
        EXPECT_EQ(edited.mSubject, t + L" edited");
        EXPECT_EQ(edited.mFrom, in.mFrom);
        EXPECT_EQ(edited.mSourceSaveFile, in.mSourceSaveFile);
    }
    // For an id that is not held the callback must not run at all, hence the failure inside it.
    EXPECT_FALSE(model.EditEmail(L"a@x", L"INBOX", 999, [](MailEnvelope&) { ADD_FAILURE(); }));
}

// A folder copied at a stamp names, for each change since, the mail as held
// now and the mail after it, or that it is gone; a whole change, or more
// changes than the log keeps, leaves a copy to be made again.
TEST_F(ModelFixture, AFolderNamesTheMailsChangedSinceACopy)
{
    ASSERT_TRUE(model.AddFolderPath(L"a@x", L"", L"INBOX"));
    // The dates fall as the ids rise, 2026-01-03 for mail 1 down to 2026-01-01 for mail 3, so the
    // list starts as 1, 2, 3, newest first.
    for (int32_t id : {1, 2, 3})
        ASSERT_TRUE(model.AppendEmail(L"a@x", L"INBOX", Mail(id, L"2026-01-0" + std::to_wstring(4 - id) + L" 00:00:00")));
    // `known` false means that the changes can no longer be named and the holder has to copy the
    // folder again. In `held` a following id of 0 marks the last mail of the list.
    struct Change
    {
        const char* what;
        std::function<void()> make;
        bool known;
        std::vector<std::pair<int32_t, int32_t>> held; // id, the id after it
        std::vector<int32_t> gone;
    };
    // Each row starts from a new copy but from the folder the rows before it left. Mail 4, dated
    // 2026-01-02 12:00, goes between 1 and 2, so it is named with 2 after it; mail 5 goes to the
    // end and is followed by 0. Two edits of one mail are named once.
    const Change changes[] = {
        {"none", [] {}, true, {}, {}},
        {"edited", [&] { model.EditEmail(L"a@x", L"INBOX", 2, [](MailEnvelope& m) { m.mIsRead = true; }); }, true, {{2, 3}}, {}},
        {"edited twice", [&] {
             model.EditEmail(L"a@x", L"INBOX", 1, [](MailEnvelope& m) { m.mIsFlag = true; });
             model.EditEmail(L"a@x", L"INBOX", 1, [](MailEnvelope& m) { m.mIsFlag = false; });
         }, true, {{1, 2}}, {}},
        {"put in", [&] { model.InsertEmail(L"a@x", L"INBOX", Mail(4, L"2026-01-02 12:00:00")); }, true, {{4, 2}}, {}},
        {"appended", [&] { model.AppendEmail(L"a@x", L"INBOX", Mail(5, L"2025-01-01 00:00:00")); }, true, {{5, 0}}, {}},
        {"removed", [&] { model.RemoveEmail(*account, L"INBOX", 4); }, true, {}, {4}},
        {"moved out", [&] { model.MoveEmail(*account, 5, L"INBOX", L"Other"); }, true, {}, {5}},
        {"more than the log keeps", [&] {
             // The loop runs once more than kMost. All the edits hit the same mail, so the log is
             // used up by the number of changes and not by the number of mails.
             for (size_t i = 0; i <= FolderChanges::kMost; ++i)
                 model.EditEmail(L"a@x", L"INBOX", 3, [](MailEnvelope& m) { m.mIsRead = !m.mIsRead; });
         }, false, {}, {}},
        {"the folder dropped whole", [&] {
             // This reaches into the folder past the model's methods, so it takes the mutex
             // itself.
             std::lock_guard<std::recursive_mutex> lock(model.Mutex());
             Folder(L"INBOX")->changes.Lose();
         }, false, {}, {}},
    };
    // Must be there before the rows run: a move to a missing folder would fail.
    ASSERT_TRUE(model.AddFolderPath(L"a@x", L"", L"Other"));
    for (const Change& c : changes) {
        SCOPED_TRACE(c.what);
        HeldMailList copy;
        {
            // The folder is passed by reference, so one lock covers finding it and copying it.
            std::lock_guard<std::recursive_mutex> lock(model.Mutex());
            model.CopyHeldMails(*Folder(L"INBOX"), L"a@x", L"INBOX", copy);
        }
        ASSERT_NE(copy.stamp, 0u);
        c.make();
        std::lock_guard<std::recursive_mutex> lock(model.Mutex());
        // The stamp goes in as the time of the copy and comes back as the time of this answer,
        // ready for the next question.
        uint64_t stamp = copy.stamp;
        HeldMailChanges got;
        ASSERT_EQ(model.CopyHeldMailChanges(*Folder(L"INBOX"), stamp, got), c.known);
        // A stamp from before a folder was made is none of its own.
        uint64_t older = 1;
        HeldMailChanges none;
        EXPECT_FALSE(model.CopyHeldMailChanges(*Folder(L"Other"), older, none));
        if (!c.known)
            continue;
        std::vector<std::pair<int32_t, int32_t>> held;
        std::vector<int32_t> gone;
        for (const HeldMailChange& m : got.mails) {
            // A mail still held comes with its record and its neighbour; for one that is gone just
            // the id is read.
            if (m.held) {
                EXPECT_EQ(m.mail.ID, m.id);
                held.emplace_back(m.id, m.nextId);
            } else {
                gone.push_back(m.id);
            }
        }
        EXPECT_EQ(held, c.held);
        EXPECT_EQ(gone, c.gone);
        // This counts the whole folder, not the changes named.
        EXPECT_EQ(got.folderSize, Folder(L"INBOX")->listEmail.size());
        // Asked again at the stamp given back: nothing since.
        ASSERT_TRUE(model.CopyHeldMailChanges(*Folder(L"INBOX"), stamp, got));
        EXPECT_TRUE(got.mails.empty());
    }
}

// A folder handed out shares the held mails' texts; an edit in the model
// leaves the copies handed out before as they were.
TEST_F(ModelFixture, CopiesShareTheTextsAndKeepThemThroughEdits)
{
    ASSERT_TRUE(model.AddFolderPath(L"a@x", L"", L"INBOX"));
    MailEnvelope in;
    in.ID = 1;
    in.mSubject = L"before 中";
    in.mFrom = L"from@x";
    ASSERT_TRUE(model.AppendEmail(L"a@x", L"INBOX", in));
    HeldMailList copy;
    // Held to the end, because the folder's records are read directly below. EditEmail is called
    // under it, which works because the mutex is recursive.
    std::lock_guard<std::recursive_mutex> lock(model.Mutex());
    EmailFolder* folder = nullptr;
    ASSERT_TRUE(model.FindAccountFolder(L"a@x", L"INBOX", folder));
    model.CopyHeldMails(*folder, L"a@x", L"INBOX", copy);
    ASSERT_EQ(copy.size(), 1u);
    EXPECT_TRUE(copy.mails[0].SharesTexts(folder->listEmail.front()));

    // Takes the record through copy assignment, move construction and assignment to itself. A
    // record that let go of its texts before taking those of the source would lose them in the
    // last of these.
    HeldMail assigned;
    assigned = copy.mails[0];
    HeldMail moved(std::move(assigned));
    HeldMail& same = moved;
    moved = same;
    ASSERT_TRUE(model.EditEmail(L"a@x", L"INBOX", 1, [](MailEnvelope& m) { m.mSubject = L"after"; }));
    // The edit gave the folder's record a new block of texts; the old one lives on in the copies,
    // with subject and sender both as before.
    EXPECT_FALSE(copy.mails[0].SharesTexts(folder->listEmail.front()));
    for (const HeldMail* m : {&copy.mails[0], &moved}) {
        EXPECT_EQ(m->Wide(HeldMail::Subject), L"before 中");
        EXPECT_EQ(m->Wide(HeldMail::From), L"from@x");
    }
    EXPECT_EQ(folder->listEmail.front().Wide(HeldMail::Subject), L"after");
    // The edit touched the subject alone, so the sender must have been carried over into the new
    // block.
    EXPECT_EQ(folder->listEmail.front().Wide(HeldMail::From), L"from@x");
}

// A record's attachments are shared by its copies as its texts are: an edit
// gives the edited record a list of its own and leaves the copies theirs.
TEST_F(ModelFixture, CopiesKeepTheirAttachmentsThroughEdits)
{
    ASSERT_TRUE(model.AddFolderPath(L"a@x", L"", L"INBOX"));
    MailEnvelope in;
    in.ID = 1;
    // The two differ in the last field, the read-only mark, so the check on the second one shows
    // that more than the names is kept.
    in.mAttachmentList = {EmailAttachItem{L"a.txt", L"1", L"/tmp", false},
                          EmailAttachItem{L"b.txt", L"2", L"/tmp", true}};
    ASSERT_TRUE(model.AppendEmail(L"a@x", L"INBOX", in));
    HeldMail copy;
    ASSERT_TRUE(model.FindHeldMail(L"a@x", L"INBOX", 1, copy));
    HeldMail assigned;
    assigned = copy;
    HeldMail moved(std::move(assigned));
    // Shortens the list and renames what remains, so a copy that shared the edited list would show
    // either a wrong count or a wrong name.
    ASSERT_TRUE(model.EditEmail(L"a@x", L"INBOX", 1, [](MailEnvelope& m) {
        m.mAttachmentList.pop_back();
        m.mAttachmentList[0].strFileName = L"c.txt";
    }));
    for (const HeldMail* m : {&copy, &moved}) {
        // A held record is unpacked with the address and folder path passed in by the caller.
        const EmailAttachList list = m->Envelope(L"a@x", L"INBOX").mAttachmentList;
        ASSERT_EQ(list.size(), 2u);
        EXPECT_EQ(list[0].strFileName, L"a.txt");
        EXPECT_TRUE(list[1].bReadOnly);
    }
    HeldMail now;
    ASSERT_TRUE(model.FindHeldMail(L"a@x", L"INBOX", 1, now));
    ASSERT_EQ(now.mAttachmentList.size(), 1u);
    EXPECT_EQ(now.mAttachmentList.begin()->strFileName, L"c.txt");
    // Going back to no attachments is a case of its own. `now` still holds one from the lookup
    // before, so the next lookup has to replace it with none.
    ASSERT_TRUE(model.EditEmail(L"a@x", L"INBOX", 1, [](MailEnvelope& m) { m.mAttachmentList.clear(); }));
    ASSERT_TRUE(model.FindHeldMail(L"a@x", L"INBOX", 1, now));
    EXPECT_TRUE(now.mAttachmentList.empty());
    EXPECT_TRUE(now.Envelope(L"a@x", L"INBOX").mAttachmentList.empty());
    EXPECT_EQ(copy.mAttachmentList.size(), 2u);
}

} // namespace

namespace {

// The folder's digest, as a view holding the copy it came with compares it:
// every change of a mail gives another, a texts' change of the same length
// and an edit that only moves the date too; a mail stored again as it was
// keeps its block of texts and the digest.
TEST_F(ModelFixture, TheFoldersDigestFollowsEveryChangeWhileTheCopyIsHeld)
{
    ASSERT_TRUE(model.AddFolderPath(L"a@x", L"", L"INBOX"));
    for (int32_t id = 1; id <= 3; ++id) {
        MailEnvelope m = Mail(id, L"2026-01-0" + std::to_wstring(4 - id) + L" 10:00:00", std::to_wstring(id));
        m.mSubject = L"subject " + std::to_wstring(id);
        ASSERT_TRUE(model.AppendEmail(L"a@x", L"INBOX", m));
    }
    std::lock_guard<std::recursive_mutex> lock(model.Mutex());
    EmailFolder* folder = Folder(L"INBOX");
    ASSERT_NE(folder, nullptr);
    HeldMailList rows;
    uint64_t digest = 0;
    // The call returns true when the folder still matches the digest passed in, and copies nothing
    // then. Here the digest is 0 and stands for no copy yet, so the rows are filled and the digest
    // is set.
    ASSERT_FALSE(model.CopyHeldMailsUnlessSame(*folder, L"a@x", L"INBOX", rows, digest));
    ASSERT_EQ(rows.size(), 3u);
    const std::function<void(MailEnvelope&)> none = [](MailEnvelope&) {};
    struct Step
    {
        const char* what;
        std::function<void(MailEnvelope&)> edit;
        bool changes;
    };
    // All edits go to mail 2, the middle one, and add up. The new date is one second later and
    // still between its neighbours, so neither the order nor any text's length gives the change
    // away. The last row stores the mail again when it has an attachment, which must not alter the
    // digest either.
    const std::vector<Step> steps = {
        {"stored again as it was", none, false},
        {"subject of the same length", [](MailEnvelope& m) { m.mSubject = L"subjecT 2"; }, true},
        {"cache folder set", [](MailEnvelope& m) { m.mSourceSaveFile = L"/c/2/"; }, true},
        {"date a second on", [](MailEnvelope& m) { m.mCreateDate = L"2026-01-02 10:00:01"; }, true},
        {"read", [](MailEnvelope& m) { m.mIsRead = true; }, true},
        {"an attachment's name",
         [](MailEnvelope& m) {
             m.mAttachmentList.resize(1);
             m.mAttachmentList[0].strFileName = m.mAttachmentList[0].strFileName == L"a" ? L"b" : L"a";
         },
         true},
        {"stored again after those", none, false},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        // The first mail is never edited, so its date key has to stay the same through every step.
        const int64_t keyBefore = folder->listEmail.begin()->DateKey();
        ASSERT_TRUE(model.EditEmail(L"a@x", L"INBOX", 2, step.edit));
        const uint64_t before = digest;
        HeldMailList again;
        EXPECT_EQ(model.CopyHeldMailsUnlessSame(*folder, L"a@x", L"INBOX", again, digest), !step.changes);
        EXPECT_EQ(digest != before, step.changes);
        EXPECT_EQ(folder->listEmail.begin()->DateKey(), keyBefore);
        // The digest now belongs to the newer copy, so that copy is the one to hold on to. Its
        // records share their texts with the folder.
        if (step.changes)
            rows = std::move(again);
    }
    // The date's key follows the date, and the view's sort reads it.
    MailEnvelope second;
    ASSERT_TRUE(model.FindEmail(L"a@x", L"INBOX", 2, second));
    HeldMail held;
    ASSERT_TRUE(model.FindHeldMail(L"a@x", L"INBOX", 2, held));
    EXPECT_EQ(second.mCreateDate, L"2026-01-02 10:00:01");
    // The key is the date's digits in a row: 2026-01-02 10:00:01 becomes 20260102100001, so
    // comparing keys as numbers compares the dates. An empty date gives -1, below any real one; a
    // date without a time, or with a letter in it, gives kNoDateKey.
    EXPECT_EQ(held.DateKey(), 20260102100001);
    EXPECT_EQ(HeldMail(Mail(9, L"")).DateKey(), -1);
    EXPECT_EQ(HeldMail(Mail(9, L"2026-01-02")).DateKey(), HeldMail::kNoDateKey);
    EXPECT_EQ(HeldMail(Mail(9, L"2026-01-02 10:00:0x")).DateKey(), HeldMail::kNoDateKey);
}

// A list with a sink hands it what it would hold, in the same order and
// places, after telling it the list was emptied; a folder unchanged hands
// nothing; the list counts what it handed.
TEST_F(ModelFixture, ASinkIsHandedWhatTheListWouldHold)
{
    ASSERT_TRUE(model.AddFolderPath(L"a@x", L"", L"INBOX"));
    for (int32_t id = 1; id <= 5; ++id)
        ASSERT_TRUE(model.AppendEmail(L"a@x", L"INBOX", Mail(id, L"2026-01-0" + std::to_wstring(id) + L" 10:00:00")));
    // Writes down every call as text, so the comparison covers the order of the calls as well as
    // their contents.
    struct Taken : HeldMailList::Sink
    {
        std::vector<std::string> log;
        void Reserve(size_t more) override { log.push_back("reserve " + std::to_string(more)); }
        void Take(const HeldMail& mail, uint32_t place) override
        {
            log.push_back(std::to_string(mail.ID) + "@" + std::to_string(place) + " " + std::to_string(mail.DateKey()));
        }
        void Cleared() override { log.push_back("cleared"); }
    } taken;
    std::lock_guard<std::recursive_mutex> lock(model.Mutex());
    EmailFolder* folder = Folder(L"INBOX");
    ASSERT_NE(folder, nullptr);
    auto copy = [&](HeldMailList& list, uint64_t& digest) {
        return model.CopyHeldMailsUnlessSame(*folder, L"a@x", L"INBOX", list, digest);
    };
    HeldMailList kept, handed;
    uint64_t keptDigest = 0, digest = 0;
    ASSERT_FALSE(copy(kept, keptDigest));
    // The expected log is built from a plain copy: the clearing, one reservation for all five
    // mails, then a line per mail with id, place and date key.
    std::vector<std::string> want = {"cleared", "reserve 5"};
    for (size_t i = 0; i < kept.mails.size(); ++i)
        want.push_back(std::to_string(kept.mails[i].ID) + "@" + std::to_string(kept.placeOf[i]) + " " +
                       std::to_string(kept.mails[i].DateKey()));
    // The list merely points at the sink, which is declared before it and therefore outlives it.
    handed.into = &taken;
    ASSERT_FALSE(copy(handed, digest));
    EXPECT_EQ(digest, keptDigest);
    EXPECT_EQ(taken.log, want);
    // The records went to the sink and not into the list, yet size() still reports five, and the
    // folder's place is kept in the list itself.
    EXPECT_TRUE(handed.mails.empty());
    EXPECT_EQ(handed.size(), 5u);
    ASSERT_EQ(handed.places.size(), 1u);
    EXPECT_EQ(handed.places[0].path, L"INBOX");

    taken.log.clear();
    // With the digest unchanged the sink hears nothing, not even that the list was emptied, so
    // what it took before stays valid.
    EXPECT_TRUE(copy(handed, digest));
    EXPECT_TRUE(taken.log.empty());
    ASSERT_TRUE(model.EditEmail(L"a@x", L"INBOX", 3, [](MailEnvelope& m) { m.mIsRead = true; }));
    EXPECT_FALSE(copy(handed, digest));
    // Reading mail 3 changes the digest, and the whole folder is handed over again. The log reads
    // as before because the read mark is not among the things it writes down.
    EXPECT_EQ(taken.log, want);
    handed.clear();
    EXPECT_TRUE(handed.empty());
    EXPECT_EQ(taken.log.back(), "cleared");
}

// A folder's digest is the same whoever takes it: the copy's, with or
// without a sink, and a walk of the copy's records in order, as the view
// digests its rows; a large folder's copy digests on a second thread.
TEST_F(ModelFixture, ACopysDigestIsTheDigestOfItsRecordsAtAnySize)
{
    struct Ids : HeldMailList::Sink
    {
        std::vector<int32_t> ids;
        void Reserve(size_t more) override { ids.reserve(ids.size() + more); }
        void Take(const HeldMail& mail, uint32_t) override { ids.push_back(mail.ID); }
        void Cleared() override { ids.clear(); }
    };
    // Runs on over both folders, so no id appears twice in the account.
    int32_t next = 1;
    for (size_t size : {size_t(5), size_t(70000)}) {
        SCOPED_TRACE(size);
        const std::wstring path = L"F" + std::to_wstring(size);
        ASSERT_TRUE(model.AddFolderPath(L"a@x", L"", path));
        std::vector<int32_t> want;
        for (size_t i = 0; i < size; ++i) {
            MailEnvelope m = Mail(next, L"2026-01-01 10:00:00");
            // Read mark and size vary from mail to mail while the dates are all equal, so the
            // records differ in more than their ids and the list keeps the order of arrival.
            m.mIsRead = i % 3 == 0;
            m.mSize = static_cast<int32_t>(i);
            want.push_back(next++);
            ASSERT_TRUE(model.AppendEmail(L"a@x", path, m));
        }
        std::lock_guard<std::recursive_mutex> lock(model.Mutex());
        EmailFolder* folder = Folder(path);
        ASSERT_NE(folder, nullptr);
        // Takes the digest the long way, record by record in list order; it has to be told the
        // number of mails at the start.
        auto walked = [](const HeldMailList& list) {
            HeldMailsDigest digest(list.mails.size());
            for (const HeldMail& m : list.mails)
                digest.Add(m);
            return digest.Value();
        };
        // The second round edits the mail in the middle, the third of 5 or number 35001 of 70000,
        // and compares all the ways of taking the digest again.
        for (bool edited : {false, true}) {
            SCOPED_TRACE(edited ? "after an edit" : "as appended");
            if (edited)
                ASSERT_TRUE(model.EditEmail(L"a@x", path, want[size / 2], [](MailEnvelope& m) { m.mIsFlag = true; }));
            HeldMailList plain;
            uint64_t digest = 0;
            ASSERT_FALSE(model.CopyHeldMailsUnlessSame(*folder, L"a@x", path, plain, digest));
            ASSERT_EQ(plain.mails.size(), size);
            EXPECT_EQ(digest, walked(plain));
            Ids ids;
            HeldMailList handed;
            handed.into = &ids;
            uint64_t handedDigest = 0;
            // Starting from 0 forces a full handover, although the folder has not changed since
            // the plain copy.
            ASSERT_FALSE(model.CopyHeldMailsUnlessSame(*folder, L"a@x", path, handed, handedDigest));
            EXPECT_EQ(handedDigest, digest);
            EXPECT_EQ(ids.ids, want);
            HeldMailList again;
            EXPECT_TRUE(model.CopyHeldMailsUnlessSame(*folder, L"a@x", path, again, digest));
            EXPECT_TRUE(again.mails.empty());
        }
    }
}

} // namespace

namespace {

// The lookups by id and UID agree with a walk of the list through a long
// run of changes: the index's tables grow, and mails leave from the middle
// of their probe runs; some UIDs are held twice, some mails have none.
TEST_F(ModelFixture, LookupsAgreeWithAWalkThroughManyChanges)
{
    ASSERT_TRUE(model.AddFolderPath(L"a@x", L"", L"INBOX"));
    ASSERT_TRUE(model.AddFolderPath(L"a@x", L"", L"Old"));
    // A fixed seed makes every run take the same steps, so a failure at a given step can be
    // repeated.
    uint32_t seed = 12345;
    auto next = [&](uint32_t bound) {
        // The multiplication wraps around, which is well defined for unsigned numbers. The low
        // eight bits are dropped because in this kind of generator they repeat after short
        // periods.
        seed = seed * 1103515245u + 12345u;
        return (seed >> 8) % bound;
    };
    // Every seventh id has no UID. The rest wrap at 500, so mails 1 and 501 both get UID 1 and
    // duplicates appear as the ids grow.
    auto uidOf = [&](int32_t id) { return id % 7 == 0 ? std::wstring() : std::to_wstring(id % 500); };
    int32_t nextId = 1;
    std::lock_guard<std::recursive_mutex> lock(model.Mutex());
    // Can be kept for the whole test, as no step adds or replaces a folder.
    EmailFolder* inbox = Folder(L"INBOX");
    for (int step = 0; step < 3000; ++step) {
        const uint32_t what = next(10);
        const size_t held = inbox->listEmail.size();
        // Half of the draws add a mail, two in ten remove one, one moves one and two change a UID,
        // so the list grows over time. Below ten mails it always adds, which also keeps the bound
        // of the random pick below from being zero.
        if (what < 5 || held < 10) {
            const int32_t id = nextId++;
            // The seconds are drawn at random, so an insert lands anywhere in the list and not
            // just at an end.
            MailEnvelope m = Mail(id, L"2026-01-01 00:00:0" + std::to_wstring(next(10)), uidOf(id));
            ASSERT_TRUE(what % 2 ? model.AppendEmail(L"a@x", L"INBOX", m) : model.InsertEmail(L"a@x", L"INBOX", m));
        } else {
            auto it = std::next(inbox->listEmail.begin(), next(static_cast<uint32_t>(held)));
            // Copied out first, since the record it is read from is gone after a removal or a
            // move.
            const int32_t id = it->ID;
            if (what < 7)
                ASSERT_TRUE(model.RemoveEmail(*account, L"INBOX", id));
            else if (what < 8)
                ASSERT_TRUE(model.MoveEmail(*account, id, L"INBOX", L"Old"));
            else
                ASSERT_TRUE(model.EditEmail(L"a@x", L"INBOX", id, [&](MailEnvelope& m) {
                    // Drawn from 0 to 599, a wider range than uidOf gives, so an edit may bring in
                    // a new UID, repeat a held one or, one time in four, take it away.
                    m.mUidl = next(4) == 0 ? std::wstring() : std::to_wstring(next(600));
                }));
        }
        // The full comparison is slow, so it runs every 50 steps and then after each of the last
        // 50.
        if (step % 50 != 0 && step < 2950)
            continue;
        SCOPED_TRACE(step);
        // One walk: each id's mail, and each UID's first mail.
        std::map<int32_t, const HeldMail*> ids;
        std::map<std::string, const HeldMail*> uids;
        for (const HeldMail& m : inbox->listEmail) {
            // emplace keeps the entry that is already there, so with a UID held twice the map
            // names the mail nearer the front, and FindUid has to give that same one.
            ids.emplace(m.ID, &m);
            if (!m.View(HeldMail::Uidl).empty())
                uids.emplace(std::string(m.View(HeldMail::Uidl)), &m);
        }
        // Asks for every id handed out so far, so those removed or moved away must be reported as
        // missing.
        for (int32_t id = 1; id < nextId; ++id) {
            auto found = inbox->mailIndex.Find(inbox->listEmail, id);
            const auto walked = ids.find(id);
            ASSERT_EQ(found != inbox->listEmail.end(), walked != ids.end()) << id;
            if (walked != ids.end())
                ASSERT_EQ(&*found, walked->second);
        }
        // Covers all UIDs that uidOf or an edit can give, 0 to 599, whether or not they are held
        // at the moment.
        for (int u = 0; u < 600; ++u) {
            const std::string uid = std::to_string(u);
            auto found = inbox->mailIndex.FindUid(inbox->listEmail, uid);
            const auto walked = uids.find(uid);
            ASSERT_EQ(found != inbox->listEmail.end(), walked != uids.end()) << uid;
            if (walked != uids.end())
                ASSERT_EQ(&*found, walked->second) << uid;
        }
    }
}

} // namespace
