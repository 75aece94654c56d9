// A host window that embeds the cloud-disk panel from its layout class and
// forwards its messages, a cloud peer with two accounts, and the recorded
// host callables.
#pragma once

#include "cloud/service/AccountMap.h"
#include "cloud/service/NetworkStatusWatcher.h"
#include "cloud/service/SqliteCloudStorage.h"
#include "cloud/service/UlverinState.h"
#include "cloud/view/NodeRights.h"
#include "cloud/view/UlverinList.h"
#include "cloud/view/UlverinTree.h"
#include "cloud/view/UlverinWnd.h"
#include "cloudpanel/PanelHostWindow.h"
#include "cloudpanel/PanelSteps.h"
#include "common/ProgramFolder.h"
#include "peers/cloud/CloudPeer.h"
#include "frame/Reference.h"
#include "toolkit/ToolkitTestWindow.h"

#include "platform/dui/Offscreen.h"
#include "platform/win/Shell.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace cloudpanel_test {

using namespace DuiLib;
namespace fs = std::filesystem;

// What a regular file holds; "(no file)" for anything else.
inline std::string Text(const fs::path& path)
{
    if (!fs::is_regular_file(path))
        return "(no file)";
    std::ifstream in(path);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// The "|"-separated fields of a line handed to the host.
inline std::vector<std::wstring> Fields(const std::wstring& line)
{
    std::vector<std::wstring> out;
    size_t from = 0;
    for (size_t at; (at = line.find(L'|', from)) != std::wstring::npos; from = at + 1)
        out.push_back(line.substr(from, at - from));
    out.push_back(line.substr(from));
    return out;
}

// An xdg-open first on PATH that writes each address it gets to a file.
class RecordingOpener
{
public:
    explicit RecordingOpener(const fs::path& folder) : m_log(folder / "opened")
    {
        fs::create_directories(folder / "bin");
        std::ofstream(folder / "bin" / "xdg-open")
            << "#!/bin/sh\necho \"$1\" >> '" << m_log.string() << "'\n";
        fs::permissions(folder / "bin" / "xdg-open", fs::perms::owner_all);
        m_path = std::getenv("PATH") ? std::getenv("PATH") : "";
        setenv("PATH", ((folder / "bin").string() + ":" + m_path).c_str(), 1);
    }
    ~RecordingOpener() { setenv("PATH", m_path.c_str(), 1); }
    std::vector<std::string> Opened() const
    {
        std::vector<std::string> lines;
        std::ifstream in(m_log);
        for (std::string line; std::getline(in, line);)
            lines.push_back(line);
        return lines;
    }

private:
    fs::path m_log;
    std::string m_path;
};

class PanelTest : public ::testing::Test
{
protected:
    static constexpr const wchar_t* kAnn = L"ann@org.example";
    static constexpr const wchar_t* kBob = L"bob@org.example";

    void SetUp() override
    {
        CNetworkStatusWatcher::SetPollIntervalForTesting(2);
        SetConnectedStateForTesting(1);
        char tmpl[] = "/tmp/cloudpanel-XXXXXX";
        dir = mkdtemp(tmpl);
        OverrideProgramFolder(dir.string());
        const char* bin = std::getenv("MAIL_BIN_DIR");
        CPaintManagerUI::SetResourcePath(DuiFromUtf8(std::string(bin ? bin : ".") + "/skin/").c_str());
        peer = std::make_unique<CloudPeer>();
        peer->AddUser("ann@org.example", "pw-ann");
        peer->AddUser("bob@org.example", "pw-bob");
        ASSERT_TRUE(peer->Start());
    }
    void TearDown() override
    {
        if (host) {
            host->Close();
            DuiPumpPending();
        }
        delete host;
        ClearAccountMap();
        // The process's one cloud clipboard: a case's cut or copy is not the next one's.
        TheCloudClipboard() = CloudClipboard();
        g_nLoginStartCount = 0;
        SetConnectedStateForTesting(-1);
        peer->Stop();
        OverrideProgramFolder("");
        std::error_code ec;
        fs::remove_all(dir, ec);
    }
    // Opens the host with the panel and hands it the two accounts.
    void Open(int language = 1, const std::wstring& bobPassword = L"pw-bob")
    {
        host = new CHostWnd(language);
        ASSERT_NE(host->Create(nullptr, L"host", WS_POPUP | WS_VISIBLE, 0, 0, 0, 1000, 640), nullptr);
        ASSERT_NE(host->panel, nullptr);
        // Prompts while the accounts sign in (the watcher program is not
        // beside the test programs) are answered, never left modal.
        SetUlverinMessageBox([](const std::wstring&, HWND, const std::wstring&, int) { return 0; });
        ::ShowWindow(host->GetHWND(), SW_SHOW);
        ::UpdateWindow(host->GetHWND());
        DuiPumpPending();
        const std::string url = peer->BaseUrl();
        const std::wstring wurl(url.begin(), url.end());
        configs = {{kAnn, L"pw-ann", wurl, (dir / "ann").wstring()}, {kBob, bobPassword, wurl, (dir / "bob").wstring()}};
        host->PM().SendNotify(host->panel, L"UpdateUlverin", reinterpret_cast<WPARAM>(&configs), 0, false);
    }
    // The panel's prompts are recorded and answered with `answer`.
    void RecordBoxes()
    {
        SetUlverinMessageBox([this](const std::wstring& caption, HWND, const std::wstring& text, int type) {
            boxes.push_back(caption + L"|" + text);
            (void)type;
            return answer;
        });
    }
    // Opens the host, waits for both logins and shows My cloud disk of ann.
    void OpenMyBox(const std::vector<std::wstring>& rows, int language = 1)
    {
        Open(language);
        ASSERT_TRUE(Pump([&] { return LoginsDone(); }));
        RecordBoxes();
        const int listed = host->listings;
        ClickNode(MyBox(kAnn));
        // The peer's listing and the list update's end both replace the rows
        // (and clear a selection): a click goes after both.
        ASSERT_TRUE(Pump([&] { return host->listings > listed && Panel().ListUpdateIdle() && RowNames() == rows; }));
    }
    void ClickControl(const wchar_t* name)
    {
        ::UpdateWindow(host->GetHWND());
        POINT p = host->Center(name);
        Offscreen::Click(host->GetHWND(), p.x, p.y);
        DuiPumpPending();
    }
    void ClickRow(const std::wstring& name)
    {
        const auto names = RowNames();
        const auto it = std::find(names.begin(), names.end(), name);
        ASSERT_NE(it, names.end()) << DuiToUtf8(name);
        ::UpdateWindow(host->GetHWND());
        RECT r = List().BringRowIntoView(static_cast<int>(it - names.begin()))->GetPos();
        Offscreen::Click(host->GetHWND(), r.left + 40, (r.top + r.bottom) / 2);
        DuiPumpPending();
    }
    // Replaces the focused inline edit's text and ends it with a key pressed on the host.
    void TypeAndEnd(const std::wstring& text, int key = VK_RETURN)
    {
        CControlUI* focus = host->PM().GetFocus();
        ASSERT_NE(focus, nullptr);
        focus->SetText(text.c_str());
        Offscreen::Key(host->GetHWND(), key);
        DuiPumpPending();
    }
    CloudFileCache Cached(const std::wstring& access)
    {
        CloudFileCache row;
        CSqliteCloudStorage::SelectRowByAccessPath(row, DuiToUtf8(access));
        return row;
    }
    CUlverinWnd& Panel() { return *host->panel; }
    CUlverinTree& Tree() { return *Panel().Tree(); }
    CUlverinList& List() { return *Panel().List(); }
    bool Pump(const std::function<bool()>& until, int seconds = 20)
    {
        return toolkit_test::PumpUntilTrue(until, seconds);
    }
    DirTreeNode* Node(const std::wstring& name) { return Tree().FindNodeByName(name); }
    // In the panel's current language.
    static std::wstring MyBox(const std::wstring& account)
    {
        return UlverinText(101) + L"\\" + account + L"\\" + UlverinText(102) + L"\\" + UlverinText(103);
    }
    static std::wstring MyShare(const std::wstring& account)
    {
        return UlverinText(101) + L"\\" + account + L"\\" + UlverinText(102) + L"\\" + UlverinText(104);
    }
    static std::wstring MyShareRoot() { return std::wstring(kAnn) + L"|p|f-myshare"; }
    // Signed in, the panel shows ann's My share.
    void OpenMyShare()
    {
        Open();
        ASSERT_TRUE(Pump([&] { return LoginsDone(); }));
        RecordBoxes();
        const int listed = host->listings;
        ClickNode(MyShare(kAnn));
        ASSERT_TRUE(Pump([&] { return host->listings > listed && Panel().ListUpdateIdle(); }));
        ASSERT_EQ(Panel().CurrentLocation().access, MyShareRoot());
    }
    // A share of ann's My share in the panel's cache.
    static void CacheShare(const char* id, const char* name, const char* iconTag = "")
    {
        const std::wstring root = MyShareRoot();
        CloudFileCache row;
        row.m_info.id = id;
        row.m_info.name = name;
        row.m_info.iconTag = iconTag;
        row.m_info.logicSize = 5;
        row.m_info.physicalSize = 0;
        row.m_strAccessPath = DuiToUtf8(root) + "|" + id;
        row.m_strParentAccessPath = DuiToUtf8(root);
        row.m_strDisplayPath = DuiToUtf8(MyShare(kAnn)) + "\\" + name;
        CSqliteCloudStorage::InsertRow(row);
    }
    void ClickNode(const std::wstring& name)
    {
        ASSERT_NE(Node(name), nullptr) << DuiToUtf8(name);
        ClickTreeNode(host->GetHWND(), Tree(), Node(name));
    }
    std::vector<std::wstring> RowNames() { return ListRowNames(List()); }
    // Visible breadcrumb buttons, left to right.
    std::vector<std::wstring> Crumbs()
    {
        std::vector<std::wstring> out;
        for (int i = 1; i <= 10; ++i) {
            CControlUI* b = host->Find((L"ulverin_ButtonFoot" + std::to_wstring(i)).c_str());
            if (b && b->IsVisible())
                out.push_back(b->GetText().GetData());
        }
        return out;
    }
    bool LoginsDone()
    {
        DirTreeNode* a = Node(UlverinText(101) + L"\\" + kAnn);
        DirTreeNode* b = Node(UlverinText(101) + L"\\" + kBob);
        return a && b && !a->children.empty() && !b->children.empty();
    }

    fs::path dir;
    std::unique_ptr<CloudPeer> peer;
    CHostWnd* host = nullptr;
    std::vector<AccountConfig> configs;
    std::vector<std::wstring> boxes;
    int answer = 1;
};

} // namespace cloudpanel_test
