// The tiles of a real mail received from the test Dovecot by the engine,
// in a window on the GTK backend under X: names, sizes, tool tips and
// markers, and a double click that opens a read-only temporary copy through
// the desktop's opener (a recording xdg-open on PATH).
#include "client/app/ControlCenterAccess.h"
#include "client/engine/center/ControlCenter.h"
#include "client/engine/maildb/EmailDatabase.h"
#include "client/ui/compose/AttachmentList.h"
#include "client/ui/compose/AttachmentListElement.h"
#include "client/ui/compose/AttachmentOpen.h"
#include "client/ui/frame/UIText.h"
#include "client/ui/mailview/EmailWnd.h"
#include "common/StringConversion.h"
#include "common/VolumeLetter.h"
#include "frame/Reference.h"
#include "toolkit/ScreenCapture.h"
#include "mailview/MailViewTestWindow.h"
#include "platform/dui/Offscreen.h"
#include "tests/engine/protocol/MailServers.h"
#include "tests/engine/protocol/SecondClient.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

using namespace DuiLib;
namespace fs = std::filesystem;

namespace {

const std::string kUser = "yves@example.test";

const wchar_t kLayout[] = LR"(<?xml version="1.0" encoding="utf-8"?>
<Window size="640,300">
  <Font id="0" name="Noto Sans" size="12" default="true"/>
  <VerticalLayout bkcolor="#FFF4F6F8">
    <HorizontalLayout name="area" height="42">
      <AttachmentList name="attachlist"/>
    </HorizontalLayout>
    <Control/>
  </VerticalLayout>
</Window>
)";

struct ReceiveDone
{
    std::mutex lock;
    std::condition_variable cv;
    bool done = false;
};

void OnReceive(MailTaskResult result, void* context)
{
    auto* d = static_cast<ReceiveDone*>(context);
    std::lock_guard<std::mutex> hold(d->lock);
    if (result.code == kTaskAccountDone)
        d->done = true;
    d->cv.notify_all();
}

std::string Base64(const std::string& in)
{
    static const char* t = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    size_t i = 0;
    for (; i + 2 < in.size(); i += 3) {
        unsigned v = (static_cast<unsigned char>(in[i]) << 16) |
                     (static_cast<unsigned char>(in[i + 1]) << 8) | static_cast<unsigned char>(in[i + 2]);
        for (int s = 18; s >= 0; s -= 6)
            out += t[(v >> s) & 63];
        if (out.size() % 77 == 76)
            out += "\r\n";
    }
    if (i < in.size()) {
        unsigned v = static_cast<unsigned char>(in[i]) << 16;
        if (i + 1 < in.size())
            v |= static_cast<unsigned char>(in[i + 1]) << 8;
        out += t[(v >> 18) & 63];
        out += t[(v >> 12) & 63];
        out += i + 1 < in.size() ? t[(v >> 6) & 63] : '=';
        out += '=';
    }
    return out;
}

struct Part
{
    const char* name;
    const char* type;
    std::string bytes;
};

std::string MailWith(const std::vector<Part>& parts)
{
    std::string m = "From: Sender <s@example.test>\r\nTo: yves@example.test\r\nSubject: tiles\r\n"
                    "Date: Mon, 01 May 2017 10:00:00 +0000\r\nMessage-Id: <tiles@example.test>\r\n"
                    "MIME-Version: 1.0\r\nContent-Type: multipart/mixed; boundary=b\r\n\r\n"
                    "--b\r\nContent-Type: text/plain\r\n\r\nSee attached.\r\n";
    for (const Part& p : parts)
        m += std::string("--b\r\nContent-Type: ") + p.type +
             "\r\nContent-Disposition: attachment; filename=\"" + p.name +
             "\"\r\nContent-Transfer-Encoding: base64\r\n\r\n" + Base64(p.bytes) + "\r\n";
    return m + "--b--\r\n";
}

std::string ReadAll(const fs::path& p)
{
    std::ifstream in(p, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// The host of the tiles: a double click opens the tile, as the mail view does.
class CTilesWnd : public mailview_test::CControlsWnd
{
public:
    using CControlsWnd::CControlsWnd;
    void Notify(TNotifyUI& msg) override
    {
        if (msg.sType == L"itemdbclick") {
            auto* tile = static_cast<CAttachmentListElement*>(msg.pSender);
            CDowndLoadInfo request;
            OpenAttachment(tile->m_attach.strLocation, request, tile);
        }
        CControlsWnd::Notify(msg);
    }
};

class TilesServer : public ::testing::Test
{
protected:
    static void SetUpTestSuite() { ASSERT_TRUE(UseGtkBackend()) << "no display"; }
    void SetUp() override
    {
        ASSERT_TRUE(LoadServers(servers));
        const char* bin = std::getenv("MAIL_BIN_DIR");
        CPaintManagerUI::SetResourcePath(DuiFromUtf8(std::string(bin ? bin : ".") + "/skin/").c_str());
        dir = fs::temp_directory_path() / ("tiles_server_" + std::to_string(getpid()));
        fs::remove_all(dir);
        fs::create_directories(dir / "vol");
        g_wstrVolumeLetter = Utf8ToWide((dir / "vol").string()) + L"/";
        g_strVolumeLetter = (dir / "vol").string() + "/";
        // The recording desktop opener goes first on PATH.
        fs::create_directories(dir / "bin");
        std::ofstream(dir / "bin" / "xdg-open")
            << "#!/bin/sh\nprintf '%s\\n' \"$1\" >> '" << (dir / "open.log").string() << "'\n";
        fs::permissions(dir / "bin" / "xdg-open", fs::perms::owner_all);
        oldPath = std::getenv("PATH") ? std::getenv("PATH") : "";
        setenv("PATH", ((dir / "bin").string() + ":" + oldPath).c_str(), 1);
        host = GetAttachmentHost();
        GetAttachmentHost().box = [this](const std::wstring& text, const std::wstring&) {
            boxes.push_back(text);
        };
        GetAttachmentHost().openEml = [this](const std::wstring& p) { emls.push_back(p); };

        MailAccountInfo account = servers.Account(kUser, true, false);
        address = account.aEmailAddress;
        const std::string dbPath = (dir / "VorUzur.sqlite").string();
        {
            CEmailDatabase db(dbPath);
            ASSERT_TRUE(db.InsertAccount(account, ""));
        }
        center = std::make_unique<CControlCenter>(dbPath);
        center->Init();
        SetControlCenter(center.get());
        g_pEmailWnd = &panel;
        second = std::make_unique<SecondClient>(servers.Get("MAIL_HOST"), servers.Port("IMAP_PORT"), kUser,
                                                servers.Password(kUser));
    }
    void TearDown() override
    {
        if (wnd) {
            wnd->Close();
            DuiPumpPending();
        }
        GetAttachmentHost() = host;
        setenv("PATH", oldPath.c_str(), 1);
        g_pEmailWnd = nullptr;
        SetControlCenter(nullptr);
        if (center)
            center->Quit();
        center.reset();
        g_wstrVolumeLetter.clear();
        g_strVolumeLetter.clear();
        fs::remove_all(dir);
    }

    // The one mail of folder, received by the engine with its body cached.
    MailEnvelope Receive(const std::string& folder)
    {
        ReceiveDone& done = receives.emplace_back();
        EXPECT_TRUE(center->RecvEmail(address, &OnReceive, &done, Utf8ToWide(folder), 0));
        {
            std::unique_lock<std::mutex> hold(done.lock);
            auto end = std::chrono::steady_clock::now() + std::chrono::seconds(120);
            while (!(done.done && !center->IsRecvBusy()) && std::chrono::steady_clock::now() < end)
                done.cv.wait_for(hold, std::chrono::milliseconds(100));
        }
        std::list<MailEnvelope> mails;
        for (int i = 0; i < 600; ++i) {
            mails.clear();
            center->GetEmailList(address, Utf8ToWide(folder), mails);
            if (mails.size() == 1 && !mails.front().mSourceSaveFile.empty() &&
                !mails.front().mAttachmentList.empty())
                return mails.front();
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
        }
        ADD_FAILURE() << "no cached mail in " << folder;
        return {};
    }

    MailServers servers;
    std::list<ReceiveDone> receives;
    fs::path dir;
    std::string oldPath;
    std::wstring address;
    std::unique_ptr<CControlCenter> center;
    std::unique_ptr<SecondClient> second;
    CEmailWnd panel;
    std::unique_ptr<CTilesWnd> wnd;
    AttachmentHost host;
    std::vector<std::wstring> boxes, emls;
};

TEST_F(TilesServer, ReceivedMailShowsItsTilesAndOpensACopy)
{
    const std::string folder = "T" + std::to_string(getpid()) + "_tiles";
    second->CreateFolder(folder);
    second->Append(folder, MailWith({{"notes.txt", "text/plain", std::string(1536, 'n')},
                                     {"doc.pdf", "application/pdf", "%PDF-1.4\n%%EOF\n"},
                                     {"report 1.docx", "application/octet-stream", std::string(2048, 'd')},
                                     {"x.eml", "message/rfc822", "Subject: inner\r\n\r\nhi\r\n"},
                                     {"pic.png", "image/png", "\x89PNG\r\n\x1a\n"}}));
    const MailEnvelope mail = Receive(folder);
    ASSERT_EQ(mail.mAttachmentList.size(), 5u);

    // The received attachments and a share-link record, in each of the list's modes.
    const EmailAttachItem link{L"big.zip", L"2097152",
                               L"https://disk.example.org/s?shareLink=AbC&id=F1&ulid=U&size=2097152", false};
    struct
    {
        const wchar_t* name;
        const wchar_t* size;
        bool pdf, readerType;
    } expected[] = {{L"notes.txt", L"1.50KB", false, true},
                    {L"doc.pdf", nullptr, true, false},
                    {L"report 1.docx", L"2.00KB", false, true},
                    {L"x.eml", nullptr, false, false},
                    {L"pic.png", nullptr, false, true}};
    CAttachmentList* list = nullptr;
    for (int mode : {1, 3, 2}) {
        SCOPED_TRACE(mode);
        if (wnd) {
            wnd->Close();
            DuiPumpPending();
        }
        wnd = std::make_unique<CTilesWnd>(
            kLayout, L"TilesWnd",
            mailview_test::Makers{{L"AttachmentList", [mode] { return new CAttachmentList(mode, nullptr); }}});
        ASSERT_NE(wnd->Create(nullptr, L"tiles", WS_POPUP, 0, 40, 40, 640, 300), nullptr);
        wnd->ShowWindow(true);
        list = wnd->Get<CAttachmentList>(L"attachlist");
        ASSERT_NE(list, nullptr);
        for (const EmailAttachItem& a : mail.mAttachmentList)
            ASSERT_NE(list->AddAttachment(a, a.strLocation, false), nullptr) << WideToUtf8(a.strFileName);
        ASSERT_NE(list->AddAttachment(link, mail.mAttachmentList.front().strLocation, false), nullptr);
        DuiPumpPending();
        UpdateWindow(wnd->GetHWND());

        ASSERT_EQ(list->GetCount(), 6);
        for (int i = 0; i < 5; ++i) {
            SCOPED_TRACE(WideToUtf8(expected[i].name));
            auto* tile = static_cast<CAttachmentListElement*>(list->GetItemAt(i));
            EXPECT_EQ(std::wstring(GetAttachmentElementName(tile).GetData()), expected[i].name);
            if (expected[i].size) {
                EXPECT_EQ(std::wstring(tile->FindSubControl(L"attachment_Info")->GetText().GetData()),
                          expected[i].size);
                EXPECT_EQ(std::wstring(tile->FindSubControl(L"attachment_icon")->GetToolTip().GetData()),
                          std::wstring(expected[i].name) + L"(" + expected[i].size + L")");
            }
            CControlUI* marker = tile->FindSubControl(L"btnReadOnly");
            EXPECT_EQ(marker && marker->IsVisible(), expected[i].pdf || (mode == 3 && expected[i].readerType));
        }
        auto* large = static_cast<CAttachmentListElement*>(list->GetItemAt(5));
        EXPECT_TRUE(large->m_bLarge);
        EXPECT_EQ(std::wstring(large->FindSubControl(L"attachment_Info")->GetText().GetData()),
                  L"2.00M" + UIText[10204]);
        EXPECT_FALSE(large->FindSubControl(L"btnReadOnly")->IsVisible());
    }

    // A click and a Ctrl click select two tiles; the grid as drawn.
    auto centre = [&](int i) {
        const RECT r = list->GetItemAt(i)->GetPos();
        return POINT{(r.left + r.right) / 2, (r.top + r.bottom) / 2};
    };
    POINT c = centre(0);
    Offscreen::Click(wnd->GetHWND(), c.x, c.y);
    c = centre(4);
    SendMessage(wnd->GetHWND(), WM_KEYDOWN, VK_CONTROL, 1);
    Offscreen::Click(wnd->GetHWND(), c.x, c.y);
    SendMessage(wnd->GetHWND(), WM_KEYUP, VK_CONTROL, 1);
    DuiPumpPending();
    EXPECT_EQ(std::vector<int>(list->SelectedIndices().begin(), list->SelectedIndices().end()),
              (std::vector<int>{0, 4}));
    const std::string shot = ::testing::TempDir() + "tiles_received.png";
    ASSERT_TRUE(toolkit_test::CaptureShownWindow(wnd->GetHWND(), shot));
    frame_test::ExpectMatchesReference(shot, "tiles_received.png", "tests/compose/references");

    // A double click on the .docx: a read-only copy in the mail's Temp folder goes to the desktop.
    RECT r = list->GetItemAt(2)->GetPos();
    Offscreen::DoubleClick(wnd->GetHWND(), (r.left + r.right) / 2, (r.top + r.bottom) / 2);
    std::string opened;
    for (int i = 0; i < 1000 && opened.empty(); ++i) {
        DuiPumpPending();
        opened = ReadAll(dir / "open.log");
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ASSERT_FALSE(opened.empty());
    const fs::path copy = opened.substr(0, opened.find('\n'));
    EXPECT_EQ(copy.filename(), "report_1.docx");
    EXPECT_EQ(copy.parent_path().parent_path(), dir / "vol" / "Temp");
    EXPECT_EQ(ReadAll(copy), std::string(2048, 'd'));
    struct stat st
    {
    };
    ASSERT_EQ(stat(copy.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0222, 0u);

    // The .eml goes to the mail view.
    r = list->GetItemAt(3)->GetPos();
    Offscreen::DoubleClick(wnd->GetHWND(), (r.left + r.right) / 2, (r.top + r.bottom) / 2);
    DuiPumpPending();
    ASSERT_EQ(emls.size(), 1u);
    EXPECT_EQ(fs::path(WideToUtf8(emls[0])).filename(), "x.eml");
    EXPECT_TRUE(boxes.empty());
}

} // namespace
