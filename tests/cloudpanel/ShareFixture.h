// The share windows' test host: the panel with three files, the mail
// requests it sends, steps run inside a window's modal loop, the open
// window's controls, and a recording opener.
#pragma once

#include "CloudPanelHost.h"
#include "cloud/service/UlverinHelpers.h"
#include "cloud/view/CloudLookLinkWnd.h"
#include "cloud/view/CloudShareWnd.h"
#include "cloud/view/NodeRights.h"
#include "cloud/view/controls/MenuWnd.h"
#include "cloud/view/controls/OrgTree.h"
#include "common/DeploymentSettings.h"
#include "platform/dui/Clipboard.h"

#include <fstream>
#include <thread>

namespace cloudpanel_test {

using FriendShare::CCustomTreeUI;
using FriendShare::ShareTreeNode;

// The share window is looked up before the link window, so its manager wins if both are open. With
// neither open the result is null, which In() passes on as a missing control.
inline CPaintManagerUI* OpenManager()
{
    if (CWndCloudFileShare* share = CWndCloudFileShare::Innermost())
        return &share->GetPaintManager();
    if (CWndCloudLinkView* link = CWndCloudLinkView::Innermost())
        return &link->GetPaintManager();
    return nullptr;
}

// The path carries an ampersand, a hash, a plus, a space and a non-ASCII character, so a step that
// escapes or cuts the link wrongly shows up in the result.
inline const char* kLinkAnswer =
    R"({"status":"1","message":"ok","data":{"path":"https://s.example/s/a&b#c+d 季","objectId":"share-77"}})";
// The wide form of the path in kLinkAnswer; the two must be changed together.
inline const std::wstring kOddLink = L"https://s.example/s/a&b#c+d 季";

class ShareTest : public PanelTest
{
protected:
    void TearDown() override
    {
        // These values are static and would outlast the fixture, so they are cleared before the
        // next test can see them.
        DeploymentSettings::ClearValuesForTesting();
        PanelTest::TearDown();
    }
    // Three files in My cloud disk, the third with a name that is markup.
    void ListThreeFiles(int language = 1)
    {
        Json::Value nodes(Json::arrayValue);
        int i = 0;
        for (const char* name : {"a.txt", "b.doc", "<b>c</b>.txt"}) {
            Json::Value n(Json::objectValue);
            n["id"] = "d-" + std::to_string(81 + i), n["name"] = name, n["type"] = "file";
            // The sizes and the shown text are kept in step: for i = 1 the size is 2048 and
            // viewSize is "2 KB".
            n["size"] = n["logicSize"] = n["physicalSize"] = Json::Int64(1024 * (i + 1));
            n["viewSize"] = std::to_string(i + 1) + " KB";
            n["operatorDate"] = Json::Int64(1700000000000LL + i), n["rid"] = "";
            n["createDate"] = Json::Int64(1690000000000LL), n["createId"] = "ann", n["ownerId"] = "ann";
            n["path"] = "https://s.example/s/" + std::to_string(i);
            nodes.append(n);
            ++i;
        }
        // The peer must hold the nodes before the folder is opened, because the names expected
        // below come from its listing.
        peer->SetChildren("f-mybox", nodes);
        OpenMyBox({L"a.txt", L"b.doc", L"<b>c</b>.txt"}, language);
        RecordMails();
    }
    void RecordMails()
    {
        host->onUser = [this](UINT msg, WPARAM, LPARAM l) -> LRESULT {
            // The message carries only a pointer to the sender's list, so the list is copied while
            // the message is being handled.
            if (msg == UM_WRITE_MAIL_WITH_SHARE_LINKS && l)
                mails.push_back(*reinterpret_cast<const std::vector<std::wstring>*>(l));
            return 0;
        };
    }
    void SelectAll()
    {
        Panel().ResponseCombinationKeyEvent('A');
        DuiPumpPending();
    }
    // Runs steps inside the modal loop of the window that run() opens, then
    // makes sure that window is gone.
    void WhileModal(const std::function<void()>& run, const std::function<void()>& steps)
    {
        // The posted message carries the address of m_steps, so the function lives in a member and
        // must not be replaced before it has run. A WhileModal call inside steps would overwrite
        // it.
        m_steps = [this, steps] {
            ASSERT_TRUE(Pump([&] { return Window() != nullptr; }));
            steps();
            // A fatal assertion in steps leaves only that lambda, so the close is still sent and
            // run() can return. Steps that closed the window themselves leave nothing to close.
            if (HWND h = Window())
                ::SendMessage(h, WM_CLOSE, 0, 0);
        };
        ::PostMessage(host->GetHWND(), UM_ULVERIN_RUN_ON_UI, 0, reinterpret_cast<LPARAM>(&m_steps));
        // The message is posted first because run() stays in the modal loop until the window
        // closes; that loop is what delivers the steps.
        run();
        DuiPumpPending();
    }
    void OpenShareWindow(const std::function<void()>& steps)
    {
        WhileModal([this] { ClickFooter(UlverinText(119)); }, steps);
    }
    void ClickFooter(const std::wstring& caption)
    {
        for (int i = 0; i < kFooterButtons; ++i)
            if (CControlUI* b = host->Find(FooterButtonName(i).c_str());
                b && b->IsVisible() && b->GetText() == caption) {
                ::UpdateWindow(host->GetHWND());
                RECT r = b->GetPos();
                Offscreen::Click(host->GetHWND(), (r.left + r.right) / 2, (r.top + r.bottom) / 2);
                return;
            }
        // The failure is not fatal: the caller goes on although nothing was clicked.
        ADD_FAILURE() << "no footer button " << DuiToUtf8(caption);
    }
    HWND Window() const
    {
        // Their titles come from the library in force.
        for (const std::wstring& title : {UlverinText(119), UlverinText(127)})
            if (HWND h = title.empty() ? nullptr : FindWindow(nullptr, title.c_str()))
                return h;
        return nullptr;
    }
    CControlUI* In(const wchar_t* name)
    {
        CPaintManagerUI* pm = OpenManager();
        return pm ? pm->FindControl(name) : nullptr;
    }
    std::wstring TextOf(const wchar_t* name)
    {
        // The marker tells an absent control from one whose text is empty.
        CControlUI* c = In(name);
        return c ? std::wstring(c->GetText().GetData()) : L"<missing>";
    }
    bool Shown(const wchar_t* name)
    {
        CControlUI* c = In(name);
        return c && c->IsVisible();
    }
    void Click(const wchar_t* name, int dx = 0)
    {
        CControlUI* c = In(name);
        ASSERT_NE(c, nullptr) << DuiToUtf8(name);
        ::UpdateWindow(Window());
        RECT r = c->GetPos();
        // A dx of 0 means the middle; any other value counts from the left edge. For a control
        // from 100 to 180, dx 0 clicks at x 140 and dx 10 at 110.
        Offscreen::Click(Window(), dx ? r.left + dx : (r.left + r.right) / 2, (r.top + r.bottom) / 2);
        DuiPumpPending();
    }
    void Choose(const wchar_t* name, bool on)
    {
        auto* o = static_cast<COptionUI*>(In(name));
        ASSERT_NE(o, nullptr) << DuiToUtf8(name);
        // A click toggles, so it is sent only when the state differs; the check after it catches a
        // click that had no effect.
        if (o->IsSelected() != on)
            Click(name);
        ASSERT_EQ(o->IsSelected(), on) << DuiToUtf8(name);
    }
    CCustomTreeUI* Tree() { return static_cast<CCustomTreeUI*>(In(L"ulverin_friendshare_tree")); }
    ShareTreeNode* TreeRow(const std::wstring& id)
    {
        // Rows are matched by control name, which holds the node's id. Without an open tree the
        // loop ends at once and the result is null.
        for (int i = 0; Tree() && i < Tree()->GetCount(); ++i)
            if (Tree()->GetItemAt(i)->GetName() == id.c_str())
                return static_cast<FriendShare::CCustomTreeNodeUI*>(Tree()->GetItemAt(i))->Node();
        return nullptr;
    }
    void ClickTreeRow(ShareTreeNode* node, bool expander)
    {
        ASSERT_NE(node, nullptr);
        ::UpdateWindow(Window());
        const auto range = expander ? Tree()->GetExpanderRange(node) : Tree()->GetCheckRange(node);
        // The ranges count from the row's left edge: with the row at 10 and a range of 16 to 32,
        // the click lands at x 34.
        RECT r = node->element->GetPos();
        Offscreen::Click(Window(), r.left + (range.first + range.second) / 2, (r.top + r.bottom) / 2);
        DuiPumpPending();
    }
    // Clicks the open menu's item: the share menu's rows are 22 high.
    void ChooseMenuItem(int index)
    {
        HWND menu = FindWindow(L"CMenuWnd", nullptr);
        ASSERT_NE(menu, nullptr);
        ::UpdateWindow(menu);
        // The click falls in the middle of a row: index 2 gives y = 1 + 44 + 11 = 56.
        Offscreen::Click(menu, 80, 1 + 22 * index + 11);
        DuiPumpPending();
        ASSERT_TRUE(Pump([] { return !g_bMenuAlive; }));
        DuiPumpPending();
    }
    void Shot(const std::string& name)
    {
        ::UpdateWindow(Window());
        const std::string shot = (fs::temp_directory_path() / ("cloudshare_" + name)).string();
        ASSERT_TRUE(Offscreen::Screenshot(Window(), shot));
        frame_test::ExpectMatchesReference(shot, name, "tests/cloudpanel/references");
    }

    // Adds a row to the selection as a rubber band would.
    void AddToSelection(const std::wstring& name)
    {
        const auto names = RowNames();
        // The name must be in the list; an unknown one would yield an index just past the last
        // row.
        List().AddSelectedIndex(
            static_cast<int>(std::find(names.begin(), names.end(), name) - names.begin()));
        host->PM().SendNotify(&List(), L"cus_frameselect", 0, 0, false);
        DuiPumpPending();
    }

    // One entry per mail message, in order of arrival; nothing here empties it between steps.
    std::vector<std::vector<std::wstring>> mails;
    std::function<void()> m_steps;
    std::wstring mybox = std::wstring(kAnn) + L"|p|f-mybox";
};

} // namespace cloudpanel_test
