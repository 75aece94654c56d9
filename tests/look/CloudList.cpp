#include "look/CloudList.h"

#include "cloud/service/UlverinListWorkers.h"
#include "cloud/view/UlverinList.h"
#include "cloud/view/UlverinTree.h"
#include "cloud/view/UlverinWnd.h"
#include "cloudpanel/PanelSteps.h"

#include <algorithm>

namespace look_test {

namespace {

// Found by its address, the same in every language.
DirTreeNode* MyBoxNode(const CUlverinWnd& panel, const std::wstring& account)
{
    CUlverinTree* tree = panel.Tree();
    for (int i = 0; tree && i < tree->GetCount(); ++i)
        if (auto* row = dynamic_cast<CTreeDirElementUI*>(tree->GetItemAt(i));
            row && row->Node() && std::wstring(row->GetUserData()) == account + L"|p|f-mybox")
            return row->Node();
    return nullptr;
}

} // namespace

bool IsCloudListing(UINT msg)
{
    return msg == UM_CHILDREN_RESULT;
}

bool CloudSignedIn(const CUlverinWnd& panel, const std::wstring& account)
{
    // A language switch clears the finished logins at once and rebuilds the
    // tree later: the tree of the language before does not count.
    const std::vector<std::wstring>& done = panel.m_vecFinishedLogins;
    return std::find(done.begin(), done.end(), account) != done.end() && MyBoxNode(panel, account) != nullptr;
}

void ClickCloudMyBox(HWND host, CUlverinWnd& panel, const std::wstring& account)
{
    ASSERT_NE(panel.Tree(), nullptr);
    cloudpanel_test::ClickTreeNode(host, *panel.Tree(), MyBoxNode(panel, account));
}

bool CloudListIdle(const CUlverinWnd& panel)
{
    return panel.ListUpdateIdle();
}

std::vector<std::wstring> CloudRows(const CUlverinWnd& panel)
{
    if (!panel.List())
        return {};
    std::vector<std::wstring> names = cloudpanel_test::ListRowNames(*panel.List());
    std::sort(names.begin(), names.end());
    return names;
}

int CloudRowOf(const CUlverinWnd& panel, const std::wstring& name)
{
    if (!panel.List())
        return -1;
    const std::vector<std::wstring> names = cloudpanel_test::ListRowNames(*panel.List());
    const auto it = std::find(names.begin(), names.end(), name);
    return it == names.end() ? -1 : static_cast<int>(it - names.begin());
}

bool CloudListPoint(HWND host, const CUlverinWnd& panel, const std::wstring& name, POINT& at)
{
    CCustomListUI* list = panel.List();
    if (!list)
        return false;
    ::UpdateWindow(host);
    if (name.empty()) {
        const RECT box = list->GetPos();
        at = {box.left + 60, box.bottom - 12};
        return true;
    }
    const int row = CloudRowOf(panel, name);
    if (row < 0)
        return false;
    const RECT r = list->GetItemAt(row)->GetPos();
    at = {r.left + 40, (r.top + r.bottom) / 2};
    return true;
}

std::set<int> CloudSelection(const CUlverinWnd& panel)
{
    return panel.List() ? panel.List()->GetSelectedIndices() : std::set<int>{};
}

} // namespace look_test
