// Road 7: the cloud-disk tab with the shipped settings: the start-up sign-in
// comes first, then the tab lists the user's bound account, whose first
// sign-in the cloud peer refuses; the account's row offers Login, which
// signs it in once the peer takes the password, and shows the files the peer holds; a file cut and
// pasted into a folder moves on the peer; a 50 MB file goes up and comes
// back down through a slow link, its progress moving in the transfer list;
// with the service down a refresh says so.
#include "TcpRelay.h"
#include "road/harness/Road.h"

#include "peers/cloud/CloudPeer.h"

#include <cstring>
#include <fstream>
#include <random>
#include <regex>
#include <sstream>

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
    // The percentages the transfer list shows now.
    std::set<int> ShownPercents() const
    {
        std::set<int> out;
        if (auto w = FindWindow(kTransfers)) {
            static const std::regex percent("^([0-9]{1,3})%$");
            std::istringstream lines(w->Text());
            std::smatch m;
            for (std::string line; std::getline(lines, line);)
                if (std::regex_match(line, m, percent))
                    out.insert(std::stoi(m[1]));
        }
        return out;
    }
    // Opens the transfer list on a tab and watches it until done holds:
    // the percentages seen between 0 and 100.
    std::set<int> WatchTransfer(const std::string& tab, const std::function<bool()>& done, int ms)
    {
        std::set<int> seen;
        if (!Click("Zennort", "ulverin_btnTransList") || !WaitWindow(kTransfers) || !Click(kTransfers, tab))
            return seen;
        WaitFor(
            [&] {
                for (int p : ShownPercents())
                    if (p > 0 && p < 100)
                        seen.insert(p);
                return done();
            },
            ms);
        return seen;
    }
    // Clicks the list footer's command of this caption.
    bool ClickFooter(const std::string& caption)
    {
        std::optional<Box> at;
        WaitFor([&] {
            auto w = FindWindow("Zennort");
            for (const Control& c : w ? w->controls : std::vector<Control>())
                if (c.shown && !c.box.Empty() && c.name.rfind("ulverin_btnMenu", 0) == 0 && c.text == caption) {
                    at = c.box;
                    return true;
                }
            return false;
        });
        if (at)
            ClickAt(at->cx(), at->cy());
        return at.has_value();
    }
    void CloseTransfers()
    {
        if (Click(kTransfers, "close_button"))
            WaitWindowGone(kTransfers);
    }
    static std::string Describe(const std::set<int>& percents)
    {
        std::string out;
        for (int p : percents)
            out += std::to_string(p) + "% ";
        if (!out.empty())
            out.pop_back();
        return out.empty() ? "none" : out;
    }
    static std::string FileBytes(const std::string& path)
    {
        std::ifstream in(path, std::ios::binary);
        std::ostringstream out;
        out << in.rdbuf();
        return out.str();
    }
    static constexpr const char* kTransfers = "Transfer list";
};

TEST_F(Roads, Cloud)
{
    const std::string user = "cecil";
    CloudPeer peer;
    // The service does not yet know the account's password.
    peer.AddUser(Address(user), "not-" + Password(user));
    ASSERT_TRUE(peer.Start(std::chrono::seconds(240)));
    const std::string plan = peer.AddFile("f-mybox", "road-plan.txt", 12, 1);
    const std::string archive = peer.AddFolder("f-mybox", "Archive");
    // The program reaches the peer only through a link of 8 MB/s each way.
    test_net::TcpRelay link(peer.Http().Port(), 8u << 20);
    ASSERT_NE(link.Port(), 0);
    PrepareSignedIn({{user, true, false, "http://127.0.0.1:" + std::to_string(link.Port())}});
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
    // The refused sign-in is marked; the tab's list of the accounts offers
    // Login on the account's row, in English as in Chinese.
    const bool refused = WaitPainted("ulverin_dir_tree", "(Login failed)", 30000);
    Step("sign-in-refused", refused, "the refused sign-in is not marked in the tree");
    if (!refused)
        return;
    // The marked row is wider than the tree: it ends with the ellipsis, and
    // the pointer resting on it shows the whole text.
    const std::string marked = Address(user) + "(Login failed)";
    const std::optional<Box> markedRow = PaintedBox("ulverin_dir_tree", marked, false);
    ASSERT_TRUE(markedRow);
    MoveTo(markedRow->x + markedRow->w - 20, markedRow->cy());
    const bool whole = WaitFor([&] {
        for (const Window& tip : Windows())
            if (tip.shown && tip.cls == "DuiToolTipWnd" && tip.Shows(marked))
                return true;
        return false;
    });
    Shot("tree-row-tooltip");
    Step("tree-row-whole-text", whole, "the cut tree row shows no tooltip with its whole text");
    // The pointer leaves the row and the tooltip goes before the next clicks.
    if (auto main = FindWindow("Zennort"))
        if (const Control* list = main->Find("ulverin_file_list"))
            MoveTo(list->box.cx(), list->box.y + list->box.h - 20);
    ASSERT_TRUE(WaitFor([&] {
        for (const Window& tip : Windows())
            if (tip.shown && tip.cls == "DuiToolTipWnd")
                return false;
        return true;
    })) << "the tree row's tooltip stays after the pointer left";
    ASSERT_TRUE(WaitPainted("ulverin_file_list", Address(user) + "(Login failed)"));
    const std::optional<Box> account = PaintedBox("ulverin_file_list", Address(user), false);
    ASSERT_TRUE(account);
    ClickAt(account->cx(), account->cy());
    ClickAt(account->cx(), account->cy(), 3);
    std::optional<Box> login;
    WaitFor([&] {
        for (const Window& menu : Windows())
            if (const Control* c = menu.shown && menu.cls == "CMenuWnd" ? menu.Find("MenuLogin") : nullptr)
                login = c->box;
        return login.has_value();
    });
    Shot("login-offered");
    Step("login-offered", login.has_value(), "the refused account's row offers no Login");
    if (!login)
        return;
    peer.AddUser(Address(user), Password(user));
    ClickAt(login->cx(), login->cy());

    // Signed in to the peer: its mark goes.
    Step("account-signed-in", WaitFor([&] { return !PaintedIn("ulverin_dir_tree", "(Login"); }, 30000),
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
    // The moved file's row shows its date, not none and not the epoch.
    std::string shownDate;
    const bool dated = WaitFor([&] {
        auto w = FindWindow("Zennort");
        const Control* date = w ? w->Find("LastWriteTime") : nullptr;
        shownDate = date ? date->text : std::string();
        return !shownDate.empty() && shownDate.rfind("1970", 0) != 0;
    });
    Step("pasted-dated", dated, "the pasted row's date shows as \"" + shownDate + "\"");

    // A 50 MB file of the desktop uploaded into Archive through the
    // footer's Upload and the program's file picker.
    const std::string bigName = "road-big.bin";
    std::string big(50u << 20, '\0');
    {
        std::mt19937_64 random(std::random_device{}());
        for (size_t i = 0; i + 8 <= big.size(); i += 8) {
            const uint64_t v = random();
            std::memcpy(&big[i], &v, 8);
        }
        std::ofstream(Install().home + "/Desktop/" + bigName, std::ios::binary) << big;
    }
    ASSERT_TRUE(ClickFooter("Upload"));
    ASSERT_TRUE(WaitWindow("Select file"));
    ASSERT_TRUE(ClickText("Select file", "Desktop"));
    ASSERT_TRUE(WaitText("Select file", bigName));
    ASSERT_TRUE(WaitFor([&] {
        auto w = FindWindow("Select file");
        for (const Painted& p : w ? w->painted : std::vector<Painted>())
            if (p.text == bigName) {
                DoubleClickAt(p.box.cx(), p.box.cy());
                return true;
            }
        return false;
    }));
    ASSERT_TRUE(WaitWindowGone("Select file"));
    std::string uploaded;
    const std::set<int> up = WatchTransfer(
        "option_file_upload",
        [&] { return !(uploaded = peer.FindFile(archive, bigName)).empty() && peer.FileContent(uploaded) == big; },
        60000);
    Shot("uploaded");
    Step("upload-stored", !uploaded.empty() && peer.FileContent(uploaded) == big,
         "the peer's store does not hold the uploaded file byte for byte");
    std::printf("[road] the upload's progress shown: %s\n", Describe(up).c_str());
    Step("upload-progress", up.size() >= 2, "the transfer list showed " + Describe(up) + " while it ran");
    CloseTransfers();

    // And down again, through the footer's Download into a folder of the user's.
    const std::string fetched = Install().home + "/fetched/" + bigName;
    fs::create_directories(fs::path(fetched).parent_path());
    ASSERT_TRUE(Click("Zennort", "ulverin_btnRefresh"));
    ASSERT_TRUE(WaitPainted("ulverin_file_list", bigName, 30000));
    row = PaintedBox("ulverin_file_list", bigName);
    ASSERT_TRUE(row);
    ClickAt(row->cx(), row->cy());
    ASSERT_TRUE(ClickFooter("Download"));
    ASSERT_TRUE(WaitFor([&] { return ActiveWindowTitle() == "Save as"; }));
    Key("ctrl+a");
    Type(fetched, Speed::Fast);
    Key("Return");
    // The main window takes clicks again once the dialog has gone.
    ASSERT_TRUE(WaitFor([&] { return ActiveWindowTitle() == "Zennort"; }));
    auto arrived = [&] {
        std::error_code ec;
        return fs::file_size(fetched, ec) == big.size() && !ec && FileBytes(fetched) == big;
    };
    const std::set<int> down = WatchTransfer("option_file_download", arrived, 60000);
    Shot("downloaded");
    Step("download-bytes", arrived(), "the downloaded file is not the uploaded one byte for byte");
    std::printf("[road] the download's progress shown: %s\n", Describe(down).c_str());
    Step("download-progress", down.size() >= 2, "the transfer list showed " + Describe(down) + " while it ran");
    CloseTransfers();

    // The service goes down; a refresh says so and keeps the rows.
    peer.Stop();
    link.Stop();
    ASSERT_TRUE(Click("Zennort", "ulverin_btnRefresh"));
    const bool told = WaitPainted("ulverin_LayoutMsg", "The cloud disk service did not answer");
    Shot("service-down");
    Step("service-down-told", told, "the refresh with the service down says nothing");
    Step("service-down-rows", PaintedIn("ulverin_file_list", "road-plan.txt"), "the list lost its rows");
}

} // namespace
} // namespace road
