// Road 7: the cloud-disk tab with the shipped settings: the start-up sign-in
// comes first, then the tab lists the user's bound account, which signs in
// to the cloud peer and shows the files the peer holds; a file cut and
// pasted into a folder moves on the peer; with the service down a refresh
// says so.
#include "road/harness/Road.h"

#include "peers/cloud/CloudPeer.h"

namespace road {
namespace {

class Roads : public Road
{
protected:
    // Where the main window paints a text inside the named control: a text
    // that holds `text`, or is it when exact.
    std::optional<Box> PaintedBox(const std::string& control, const std::string& text,
                                  bool exact = true) const
    {
        auto w = FindWindow("Zennort");
        const Control* area = w ? w->Find(control) : nullptr;
        if (!area)
            return std::nullopt;
        for (const Painted& p : w->painted)
            if (area->box.Contains(p.box) &&
                (exact ? p.text == text : p.text.find(text) != std::string::npos))
                return p.box;
        return std::nullopt;
    }
    bool PaintedIn(const std::string& control, const std::string& text) const
    {
        return PaintedBox(control, text, false).has_value();
    }
    bool WaitPainted(const std::string& control, const std::string& text, int ms = 20000)
    {
        return WaitFor([&] { return PaintedIn(control, text); }, ms);
    }
};

TEST_F(Roads, Cloud)
{
    const std::string user = "cecil";
    CloudPeer peer;
    peer.AddUser(Address(user), Password(user));
    ASSERT_TRUE(peer.Start(std::chrono::seconds(240)));
    const std::string plan = peer.AddFile("f-mybox", "road-plan.txt", 12, 1);
    const std::string archive = peer.AddFolder("f-mybox", "Archive");
    PrepareSignedIn({{user, true, false, peer.BaseUrl()}});
    ASSERT_FALSE(HasFailure());
    ASSERT_TRUE(StartAndSignIn());

    ASSERT_TRUE(Click("Zennort", "tabUlverin"));
    const bool listed = WaitPainted("ulverin_dir_tree", Address(user), 30000);
    Shot("cloud-tab");
    Step("account-listed", listed, "the tab's tree does not list " + Address(user));
    auto w = FindWindow("Zennort");
    Step("no-welcome", w && !w->Find("ulverin_HorUlverinDisplay"),
         "the welcome area shows instead of the tree");
    if (!listed)
        return;
    // Signed in to the peer: its mark goes.
    Step("account-signed-in", WaitFor([&] { return !PaintedIn("ulverin_dir_tree", "(Login)"); }, 30000),
         "the account keeps its sign-in mark");

    // The account and its personal space opened in the tree (a double click
    // on a closed node), then My cloud disk clicked; the list shows the
    // peer's file.
    const std::pair<std::string, std::string> opens[] = {{Address(user), "Personal cloud disk"},
                                                         {"Personal cloud disk", "My cloud disk"}};
    for (const auto& [node, child] : opens) {
        if (PaintedIn("ulverin_dir_tree", child))
            continue;
        const std::optional<Box> at = PaintedBox("ulverin_dir_tree", node, false);
        ASSERT_TRUE(at) << "the tree has no " << node;
        DoubleClickAt(at->x + at->w / 2, at->cy());
        ASSERT_TRUE(WaitPainted("ulverin_dir_tree", child)) << node << " does not open";
    }
    const std::optional<Box> myBox = PaintedBox("ulverin_dir_tree", "My cloud disk", false);
    ASSERT_TRUE(myBox);
    ClickAt(myBox->cx(), myBox->cy());
    const bool files = WaitPainted("ulverin_file_list", "road-plan.txt", 30000);
    Shot("my-cloud-disk");
    Step("files-listed", files, "My cloud disk does not list the peer's file");
    if (!files)
        return;

    // Cut with Ctrl+X, into Archive, Ctrl+V: the file moves on the peer.
    std::optional<Box> row = PaintedBox("ulverin_file_list", "road-plan.txt");
    ASSERT_TRUE(row);
    ClickAt(row->cx(), row->cy());
    Key("ctrl+x");
    std::optional<Box> folder = PaintedBox("ulverin_file_list", "Archive");
    ASSERT_TRUE(folder);
    DoubleClickAt(folder->cx(), folder->cy());
    ASSERT_TRUE(WaitFor([&] { return PaintedIn("ulverin_HorAddressBar", "Archive"); }));
    Key("ctrl+v");
    const bool moved = WaitFor([&] { return peer.NodeParent(plan) == archive; }, 20000);
    Shot("pasted");
    Step("cut-paste", moved, "the cut file stays where it was on the peer");

    // The service goes down; a refresh says so and keeps the rows.
    peer.Stop();
    ASSERT_TRUE(Click("Zennort", "ulverin_btnRefresh"));
    const bool told = WaitPainted("ulverin_LayoutMsg", "The cloud disk service did not answer");
    Shot("service-down");
    Step("service-down-told", told, "the refresh with the service down says nothing");
    Step("service-down-rows", PaintedIn("ulverin_file_list", "road-plan.txt"), "the list lost its rows");
}

} // namespace
} // namespace road
