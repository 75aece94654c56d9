// A large attachment the whole way, with the sessions kept as the program
// keeps them: the file uploaded to the cloud peer as the account, a mail
// carrying its link as the engine writes it, received from Dovecot by the
// real engine; the reading pane's tile shows it large, and
// opening it downloads the file from the peer into the mail's cache, equal
// to the original, then opens it.
#include "readpane/ReadPaneFixture.h"

#include "transfer/support/TransferTestSupport.h"

#include "client/app/ControlCenterAccess.h"
#include "client/message/EmailMessage.h"
#include "client/transfer/DatabaseModule.h"
#include "client/ui/compose/AttachmentListElement.h"
#include "client/ui/compose/LargeAttachmentDownload.h"
#include "client/ui/compose/WriteWndTransfers.h"
#include "client/ui/mailview/MailAttachmentTiles.h"
#include "common/AccountCookieStore.h"
#include "platform/dui/Offscreen.h"

using namespace readpane_test;

namespace {

class LargeDownloadServer : public ReadPaneServer
{
protected:
    LargeDownloadServer() { user = "leona@example.test"; }

    void SetUp() override
    {
        scratch = peers::MakeTempFolder("large_download_server_");
        cloud = std::make_unique<CloudPeer>(false, scratch + "/store");
        // The account's cloud user signs in with its mail password.
        MailServers mail;
        ASSERT_TRUE(LoadServers(mail));
        cloud->AddUser(user, mail.Password(user));
        ASSERT_TRUE(cloud->Start());
        ReadPaneServer::SetUp();
        SetAccountCookieStore(&ControlCenterCookieStore());
        opener = std::make_unique<transfer_test::RecordingOpener>(scratch);
        table = std::make_shared<CDatabaseModule>(scratch + "/transfers.sqlite");
        transfers = std::make_unique<CTaskProcessingCenter>(table);
        UseTransferCenter(transfers.get());
    }
    void TearDown() override
    {
        UseTransferCenter(nullptr);
        transfers->Shutdown();
        transfers.reset();
        table.reset();
        PollWatchedTransfers();
        ReadPaneServer::TearDown();
        SetAccountCookieStore(nullptr);
        cloud->Stop();
        opener.reset();
        fs::remove_all(scratch);
    }
    // The account's own cloud service is the peer.
    void AdjustAccount(MailAccountInfo& a) override { a.aEnterpriseContactsSerAddr = Utf8ToWide(cloud->BaseUrl()); }

    PacketPtr Download()
    {
        for (const PacketPtr& p : transfers->Tasks())
            if (p->m_nTaskType == 2)
                return p;
        return nullptr;
    }

    std::string scratch;
    std::unique_ptr<CloudPeer> cloud;
    std::unique_ptr<transfer_test::RecordingOpener> opener;
    std::shared_ptr<CDatabaseModule> table;
    std::unique_ptr<CTaskProcessingCenter> transfers;
};

TEST_F(LargeDownloadServer, ReceivedLinkDownloadsTheOriginalIntoTheMailsCache)
{
    const std::string subject = "large link " + std::to_string(getpid());
    const uint64_t size = 3 * transfer_test::kMiB + 11;
    std::string content, id;
    ReceiveFolder(1, [&] {
        // The file on the peer, as the sender's upload left it.
        content = transfer_test::WriteRandom(scratch + "/figures.bin", size);
        ASSERT_TRUE(AddUploadFileTask(account.aEmailAddress + L"|f1", {Utf8ToWide(scratch + "/figures.bin")}, nullptr,
                                      {nullptr}, transfers.get()));
        ASSERT_TRUE(toolkit_test::PumpUntilTrue([&] { return !(id = cloud->FindFile("f1", "figures.bin")).empty(); },
                                                30)) << [&] {
            std::string s;
            for (const PacketPtr& t : transfers->Tasks())
                s += std::to_string(transfer_test::Status(t)) + "/" + std::to_string(t->m_nErrorCode) + " ";
            return s;
        }();
        // The mail with its link as the engine writes it for the sender.
        MailEnvelope mail;
        mail.mAccountAddress = account.aEmailAddress;
        mail.mTo = account.aEmailAddress;
        mail.mSubject = Utf8ToWide(subject);
        mail.mAttachmentList = {EmailAttachItem{L"figures.bin", std::to_wstring(size),
                                                Utf8ToWide(cloud->BaseUrl() + "/link?shareLink=code-" + id + "&id=" +
                                                           id + "&ulid=" + id + "&size=" + std::to_string(size)),
                                                false}};
        std::string html = "<p>see the figures</p>";
        CEmailMessage message;
        ASSERT_TRUE(message.SetData(mail, html, account.aEmailAddress));
        second->Append(folder, Mail(subject, "text/html; charset=utf-8", html + "\r\n"));
    });
    Select(RowOfSubject(Utf8ToWide(subject)));
    std::vector<CAttachmentListElement*> tiles;
    ASSERT_TRUE(toolkit_test::PumpUntilTrue(
        [&] { return (tiles = AttachmentTilesOf(panel->AttachmentTileList())).size() == 1; }, 30));
    CAttachmentListElement* tile = tiles[0];
    ASSERT_TRUE(tile->m_bLarge);
    EXPECT_EQ(tile->m_attach.strFileName, L"figures.bin");
    EXPECT_NE(std::wstring(tile->FindSubControl(L"attachment_Info")->GetText().GetData()).find(UIText[10204]),
              std::wstring::npos);

    panel->OpenAttachment(tile);
    const PacketPtr p = Download();
    ASSERT_TRUE(p);
    // The toolkit's clock moves, so the transfer watch's timer fires.
    ASSERT_TRUE(toolkit_test::PumpUntilTrue(
        [&] {
            DuiLib::Offscreen::AdvanceClock(200);
            return !tile->m_bLarge;
        },
        60))
        << transfer_test::Status(p) << " " << p->m_nErrorCode;
    const MailEnvelope mail = MailOfRow(RowOfSubject(Utf8ToWide(subject)));
    const std::string cached = WideToUtf8(tile->m_strPath);
    EXPECT_EQ(cached.rfind(WideToUtf8(mail.mSourceSaveFile), 0), 0u) << cached;
    EXPECT_EQ(transfer_test::ReadFile(cached), content);
    EXPECT_TRUE(toolkit_test::PumpUntilTrue([&] { return opener->Opened().find("figures.bin") != std::string::npos; },
                                            10));
}

} // namespace
