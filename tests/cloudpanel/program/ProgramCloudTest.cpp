// The cloud-disk tab of the running program: two mail accounts whose cloud
// server is the peer sign in when the program starts, the tree shows them
// with their personal roots, and a click on My cloud disk lists the peer's
// folder in the real main window.
#include "client/engine/maildb/EmailDatabase.h"
#include "common/StringConversion.h"
#include "peers/cloud/CloudPeer.h"
#include "shell/program/ProgramScreens.h"

#include <json/value.h>

#include <algorithm>

using namespace program_test;

namespace {

// Mail servers that refuse at once: only the cloud half of the accounts is
// used here.
MailAccountInfo CloudAccount(const std::string& address, const std::string& password, const std::string& cloud)
{
    MailAccountInfo a;
    a.aEmailAddress = Utf8ToWide(address);
    a.aPassword = Utf8ToWide(password);
    a.aReceiveType = 0;
    a.aPop3IMAP = L"127.0.0.1";
    a.aPop3IMAPPort = 1;
    a.aSmtp = L"127.0.0.1";
    a.aSmtpPort = 1;
    a.aEnterpriseContactsSerAddr = Utf8ToWide(cloud);
    return a;
}

Json::Value Folder()
{
    Json::Value nodes(Json::arrayValue);
    auto node = [&](const std::string& id, const std::string& name, int64_t size, const char* view) {
        Json::Value n(Json::objectValue);
        n["id"] = id, n["name"] = name, n["type"] = id[0] == 'f' ? "folder" : "file";
        n["size"] = Json::Int64(size), n["logicSize"] = Json::Int64(size), n["physicalSize"] = Json::Int64(size);
        n["viewSize"] = view, n["operatorDate"] = Json::Int64(1700000000000LL + size * 1000), n["rid"] = "";
        nodes.append(n);
    };
    node("f-70", "Reports", 0, "");
    node("d-71", "plan.doc", 12288, "12 KB");
    node("d-72", "季度报告.xlsx", 2048, "2 KB");
    return nodes;
}

} // namespace

using ProgramCloud = ProgramUnderWindowManager;

TEST_F(ProgramCloud, TheTabSignsBothAccountsInAndListsMyCloudDisk)
{
    CloudPeer peer;
    peer.AddUser("ann@org.example", "pw-ann");
    peer.AddUser("bob@org.example", "pw-bob");
    ASSERT_TRUE(peer.Start(std::chrono::seconds(240)));
    peer.SetChildren("f-mybox", Folder());
    Profile profile("cloud");
    profile.env["TZ"] = "UTC"; // the list shows local dates
    {
        CEmailDatabase db(profile.DataFolder() + "VorUzur.sqlite");
        for (const auto& [address, password] : {std::pair<std::string, std::string>{"ann@org.example", "pw-ann"},
                                                {"bob@org.example", "pw-bob"}}) {
            MailAccountInfo a = CloudAccount(address, password, peer.BaseUrl());
            ASSERT_TRUE(db.InsertAccount(a, ""));
        }
    }
    ProgramRun run = profile.Start();
    std::string id;
    // The start mounts the volume and makes the frame: long on a busy machine.
    ASSERT_TRUE(WaitFor([&] { return !run.Running() || !(id = FindMainWindowOf(run.pid)).empty(); }, 60000));
    ASSERT_FALSE(id.empty()) << ReadFile(profile.root + "/stderr.txt");
    ASSERT_TRUE(WaitFor([&] { return fs::exists(profile.Log("MainFrame")); }));
    // Placed by the window manager, then painted: the tab strip shows.
    const Geometry g = PaintedGeometry(id, [](const Geometry& w) { return !AreaIsPlain({w.x + 150, w.y + 10, 336, 36}); });
    ASSERT_GT(g.w, 0) << "the frame never painted its tab strip at " << WindowGeometry(id).x << ","
                      << WindowGeometry(id).y << "\n"
                      << ReadFile(profile.root + "/stderr.txt");

    // Both sign-ins are held at the peer until the first picture is taken.
    peer.Delay("/auth/login", std::chrono::seconds(60), 2);
    // The second tab of the strip (112 pixels each from x 150).
    Xdotool({"mousemove", std::to_string(g.x + 150 + 112 + 56), std::to_string(g.y + 28), "click", "1"});
    ASSERT_TRUE(WaitFor([&] { return peer.Delayed() == 2; }, 40000)) << peer.Delayed();
    ExpectLooksLike(g, profile.root, "tests/cloudpanel/references", "program_cloud_signing_in_en.png");
    peer.ReleaseDelays();

    // Signed in: the marks go. ann's account, its personal root and My cloud
    // disk are rows 2 to 4 of the tree, 24 pixels apart from y 100.
    ExpectLooksLike(g, profile.root, "tests/cloudpanel/references", "program_cloud_signed_in_en.png");
    auto at = [&](int x, int y) { return std::vector<std::string>{"mousemove", std::to_string(g.x + x), std::to_string(g.y + y)}; };
    auto click = [&](int x, int y) {
        auto args = at(x, y);
        args.insert(args.end(), {"click", "1"});
        Xdotool(args);
        // A person's pace between clicks.
        std::this_thread::sleep_for(std::chrono::milliseconds(600));
    };
    // Each expansion moves bob's row down; a row is there once its caption
    // is (the tree is white around it).
    auto rowShown = [&](int y, int ms) {
        return WaitFor([&] { return Darkest({g.x + 62, g.y + y - 5, 60, 10}) < 120; }, ms);
    };
    // The account's expander does nothing until its personal roots have
    // come, a moment after its mark went.
    ASSERT_TRUE(WaitFor(
        [&] {
            click(32, 124);
            return rowShown(172, 3000);
        },
        20000));
    click(48, 148);
    ASSERT_TRUE(rowShown(268, 10000));
    const size_t listed = peer.Requests().size();
    click(130, 172);
    ASSERT_TRUE(WaitFor([&] { return peer.Requests().size() > listed; }, 20000));
    Xdotool(at(600, 500));
    ExpectLooksLike(g, profile.root, "tests/cloudpanel/references", "program_cloud_mybox_en.png");
    run.Kill();
    peer.Stop();
}
