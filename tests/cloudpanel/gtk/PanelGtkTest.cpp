// The cloud-disk panel in a real window under X, driven by the real mouse:
// a click on My cloud disk lists the peer's folder, a double click enters a
// folder row; real row drags move and delete; files dragged from another
// client are uploaded by real transfer tasks, and files downloaded into the
// folder the user chose in the real folder dialog.
#include "../CloudPanelHost.h"
#include "../HostTransfers.h"
#include "ProgramDownloads.h"
// After the transfer helpers: X's headers define Status.
#include <gtk/gtk.h>

#include "platform/dui/Backend.h"
#include "toolkit/XClient.h"

#include <chrono>
#include <csignal>
#include <fstream>
#include <thread>

using namespace cloudpanel_test;
using namespace toolkit_test;

namespace {

std::vector<std::string> MoveTo(HWND h, POINT p)
{
    ClientToScreen(h, &p);
    return {"mousemove", "--sync", std::to_string(p.x), std::to_string(p.y)};
}

// Answers the real folder chooser once it shows: opens the folder in it and
// accepts. (Return in its location field only enters a typed folder.)
class FolderChooserAnswer
{
public:
    explicit FolderChooserAnswer(const fs::path& folder) : m_folder(folder.string())
    {
        m_source = g_timeout_add(50, &FolderChooserAnswer::Tick, this);
    }
    ~FolderChooserAnswer() { g_source_remove(m_source); }
    bool Answered() const { return m_answered; }
    std::string Title() const { return m_title; }

private:
    static gboolean Tick(gpointer p)
    {
        auto* self = static_cast<FolderChooserAnswer*>(p);
        GList* all = gtk_window_list_toplevels();
        for (GList* w = all; w && !self->m_answered; w = w->next) {
            if (!GTK_IS_FILE_CHOOSER_DIALOG(w->data) || !gtk_widget_get_mapped(GTK_WIDGET(w->data)))
                continue;
            GtkFileChooser* chooser = GTK_FILE_CHOOSER(w->data);
            if (gtk_file_chooser_get_action(chooser) != GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER)
                continue;
            gchar* current = gtk_file_chooser_get_current_folder(chooser);
            const bool there = current && self->m_folder == current;
            g_free(current);
            if (!there) {
                gtk_file_chooser_set_current_folder(chooser, self->m_folder.c_str());
                continue;
            }
            const char* title = gtk_window_get_title(GTK_WINDOW(w->data));
            self->m_title = title ? title : "";
            self->m_answered = true;
            gtk_dialog_response(GTK_DIALOG(w->data), GTK_RESPONSE_ACCEPT);
        }
        g_list_free(all);
        return G_SOURCE_CONTINUE;
    }
    std::string m_folder;
    std::string m_title;
    bool m_answered = false;
    guint m_source = 0;
};

std::string FileText(const fs::path& path)
{
    std::error_code ec;
    if (!fs::is_regular_file(path, ec))
        return "<none>";
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

} // namespace

TEST_F(PanelTest, RealClicksBrowseThePeersFolders)
{
    ASSERT_TRUE(UseGtkBackend()) << "no display";
    const std::string reports = peer->AddFolder("f-mybox", "Reports");
    peer->AddFolder(reports, "Q3");
    Open();
    ASSERT_TRUE(Pump([&] { return LoginsDone(); }, 60));
    const HWND h = host->GetHWND();
    DirTreeNode* node = Node(MyBox(kAnn));
    ASSERT_NE(node, nullptr);
    for (DirTreeNode* p = node->parent; p && p->element; p = p->parent)
        Tree().ExpandNode(p, true);
    ASSERT_TRUE(Pump([&] { return node->element->GetPos().bottom > 0 && node->element->IsVisible(); }));
    RECT r = node->element->GetPos();
    ASSERT_EQ(Xdotool(MoveTo(h, {r.left + 60, (r.top + r.bottom) / 2})), 0);
    ASSERT_EQ(Xdotool({"click", "1"}), 0);
    ASSERT_TRUE(Pump([&] { return RowNames() == std::vector<std::wstring>{L"Reports"}; }, 30));
    EXPECT_EQ(Crumbs(), (std::vector<std::wstring>{kAnn, L"Personal cloud disk", L"My cloud disk"}));

    ASSERT_TRUE(Pump([&] { return List().GetItemAt(0) && List().GetItemAt(0)->GetPos().bottom > 0; }));
    r = List().GetItemAt(0)->GetPos();
    ASSERT_EQ(Xdotool(MoveTo(h, {r.left + 40, (r.top + r.bottom) / 2})), 0);
    ASSERT_EQ(Xdotool({"click", "--repeat", "2", "--delay", "80", "1"}), 0);
    ASSERT_TRUE(Pump([&] { return RowNames() == std::vector<std::wstring>{L"Q3"}; }, 30));
    EXPECT_EQ(Panel().CurrentLocation().display, MyBox(kAnn) + L"\\Reports");
}

TEST_F(PanelTest, RealRowDragsMoveOntoAFolderAndDeleteOntoTheRecycleBin)
{
    ASSERT_TRUE(UseGtkBackend()) << "no display";
    const std::string reports = peer->AddFolder("f-mybox", "Reports");
    // Nodes made apart in time: the list shows the newest first.
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    const std::string a = peer->AddFile("f-mybox", "a.txt", 10, 1);
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    const std::string b = peer->AddFile("f-mybox", "b.txt", 10, 1);
    Open();
    ASSERT_TRUE(Pump([&] { return LoginsDone(); }, 60));
    RecordBoxes();
    ClickNode(MyBox(kAnn));
    ASSERT_TRUE(Pump(
        [&] {
            return RowNames() == std::vector<std::wstring>{L"Reports", L"b.txt", L"a.txt"};
        },
        30));
    const HWND h = host->GetHWND();
    auto rowCentre = [&](const std::wstring& name) {
        const auto names = RowNames();
        const int i = static_cast<int>(std::find(names.begin(), names.end(), name) - names.begin());
        EXPECT_LT(i, static_cast<int>(names.size())) << DuiToUtf8(name);
        const RECT r = List().BringRowIntoView(i)->GetPos();
        return POINT{r.left + 40, (r.top + r.bottom) / 2};
    };
    auto drag = [&](POINT from, POINT to) {
        ASSERT_EQ(Xdotool(MoveTo(h, from)), 0);
        ASSERT_EQ(Xdotool({"mousedown", "1"}), 0);
        ASSERT_EQ(Xdotool(MoveTo(h, {from.x + 15, from.y + 15})), 0);
        ASSERT_TRUE(Pump([&] { return List().IsDragging(); }));
        ASSERT_EQ(Xdotool(MoveTo(h, to)), 0);
        ASSERT_EQ(Xdotool({"mouseup", "1"}), 0);
    };
    ASSERT_TRUE(Pump([&] { return List().GetItemAt(0) && List().GetItemAt(0)->GetPos().bottom > 0; }));
    drag(rowCentre(L"a.txt"), rowCentre(L"Reports"));
    ASSERT_TRUE(Pump([&] { return peer->NodeParent(a) == reports; }, 30));
    EXPECT_EQ(peer->Requests("/cnode/moveCNode").at(0).form.at("targetId"), reports);
    ASSERT_TRUE(Pump([&] { return RowNames() == std::vector<std::wstring>{L"Reports", L"b.txt"}; }, 30));

    DirTreeNode* bin =
        Node(UlverinText(101) + L"\\" + kAnn + L"\\" + UlverinText(102) + L"\\" + UlverinText(106));
    ASSERT_NE(bin, nullptr);
    const RECT r = bin->element->GetPos();
    drag(rowCentre(L"b.txt"), {r.left + 60, (r.top + r.bottom) / 2});
    ASSERT_TRUE(Pump([&] { return !peer->Requests("/cnode/delCNode").empty(); }, 30));
    EXPECT_EQ(peer->Requests("/cnode/delCNode")[0].form.at("param"), b);
    ASSERT_TRUE(Pump([&] { return RowNames() == std::vector<std::wstring>{L"Reports"}; }, 30));
    EXPECT_TRUE(boxes.empty());
    EXPECT_FALSE(List().IsDragging());
}

TEST_F(PanelTest, FilesDraggedFromAnotherClientGoToSlotThreeAndAreUploaded)
{
    ASSERT_TRUE(UseGtkBackend()) << "no display";
    ASSERT_NE(std::getenv("DRAG_PEER"), nullptr);
    std::vector<std::string> files;
    for (const char* name : {"附件 one.txt", "notes#2.md"}) {
        const fs::path path = dir / "desktop" / name;
        fs::create_directories(path.parent_path());
        std::ofstream(path) << "content of " << name;
        files.push_back(path.string());
    }
    Open();
    ASSERT_TRUE(Pump([&] { return LoginsDone(); }, 60));
    RecordBoxes();
    // The host hands the list to its task centre as the program does: the
    // first entry's line feed ends the file and starts the target folder.
    auto transfers = std::make_unique<HostTransfers>(peer->BaseUrl(), dir / "transfer.sqlite");
    CTaskProcessingCenter* center = transfers->center.get();
    std::vector<std::vector<std::wstring>> uploads;
    Panel().SetUploadFilesFun([&](const std::vector<std::wstring>& list) {
        uploads.push_back(list);
        std::vector<std::wstring> files = list;
        const std::wstring target = files.front().substr(files.front().rfind(L'\n') + 1);
        files.front().erase(files.front().find(L'\n'));
        return AddUploadFileTask(target, files, nullptr, {}, center);
    });
    ClickNode(MyBox(kAnn));
    ASSERT_TRUE(Pump([&] { return List().GetHeader()->GetCount() == 3 && RowNames().empty(); }, 30));
    // The other client's window at 600, 150 (240 x 160), over the host's
    // list; the files are let go on the list beside it.
    const std::string out = TempPath("cloud-drag-peer");
    std::vector<std::string> args{"source", "600", "150"};
    args.insert(args.end(), files.begin(), files.end());
    const pid_t source = StartXClient(std::getenv("DRAG_PEER"), args, "", out);
    ASSERT_GT(source, 0);
    auto started = [&] {
        std::ifstream f(out);
        std::string line;
        return std::getline(f, line) && line == "ready";
    };
    ASSERT_TRUE(Pump(started));
    Pump([] { return false; }, 1); // let the X server settle the mapping
    const POINT from{720, 230}, to{400, 420};
    ASSERT_TRUE(DragPointer(from, to, [&] {
        std::ifstream f(out);
        return std::string(std::istreambuf_iterator<char>(f), {}).find("accepted\n") != std::string::npos;
    }));
    ASSERT_TRUE(Pump([&] { return !uploads.empty(); }, 30));
    kill(source, SIGTERM);
    WaitXClient(source, 5);
    unlink(out.c_str());
    ASSERT_EQ(uploads.size(), 1u);
    EXPECT_EQ(uploads[0],
              (std::vector<std::wstring>{DuiFromUtf8(files[0]) + L"\n" + std::wstring(kAnn) + L"|p|f-mybox",
                                         DuiFromUtf8(files[1])}));
    // The tasks put both files on the peer, and the next refresh lists them.
    const bool uploaded = Pump(
        [&] { return !peer->FindFile("f-mybox", "附件 one.txt").empty() && !peer->FindFile("f-mybox", "notes#2.md").empty(); },
        60);
    transfers.reset();
    ASSERT_TRUE(uploaded);
    Panel().Refresh();
    ASSERT_TRUE(Pump(
        [&] {
            auto names = RowNames();
            std::sort(names.begin(), names.end());
            return names == std::vector<std::wstring>{L"notes#2.md", L"附件 one.txt"};
        },
        30));
    EXPECT_TRUE(boxes.empty());
}

TEST_F(PanelTest, DownloadedFilesArriveInTheFolderChosenInTheDialog)
{
    ASSERT_TRUE(UseGtkBackend()) << "no display";
    const std::string a = peer->AddFile("f-mybox", "a.txt", 3000, 1);
    // Nodes made apart in time: the list shows the newest first.
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    const std::string b = peer->AddFile("f-mybox", "报告 b.txt", 70000, 1);
    std::string content(70000, '\0');
    for (size_t i = 0; i < content.size(); ++i)
        content[i] = static_cast<char>(i * 7 % 251);
    peer->SetFileContent(a, "first file\n");
    peer->SetFileContent(b, content);
    const fs::path chosen = dir / "chosen folder";
    fs::create_directories(chosen);
    Open();
    ASSERT_TRUE(Pump([&] { return LoginsDone(); }, 60));
    RecordBoxes();
    // The program's own slot: several lines ask for one folder, then each
    // file is a download task of the host's task centre.
    HostTransfers transfers(peer->BaseUrl(), dir / "transfer.sqlite");
    ProgramDownloads program(transfers.center.get());
    std::vector<std::wstring> handed;
    bool taken = false;
    Panel().SetDownloadFilesAsFun([&](const std::vector<std::wstring>& lines) {
        handed = lines;
        return taken = ProgramDownloads::Download(lines);
    });
    ClickNode(MyBox(kAnn));
    ASSERT_TRUE(Pump([&] { return RowNames() == std::vector<std::wstring>{L"报告 b.txt", L"a.txt"}; }, 30));

    const HWND h = host->GetHWND();
    ASSERT_TRUE(Pump([&] { return List().GetItemAt(0) && List().GetItemAt(0)->GetPos().bottom > 0; }));
    const RECT first = List().GetItemAt(0)->GetPos();
    ASSERT_EQ(Xdotool(MoveTo(h, {first.left + 40, (first.top + first.bottom) / 2})), 0);
    ASSERT_EQ(Xdotool({"click", "1"}), 0);
    ASSERT_TRUE(Pump([&] { return List().GetSelectedIndices().size() == 1; }));
    // Ctrl+A's own handler: without a window manager the window has no
    // keyboard focus to take the real keys.
    Panel().ResponseCombinationKeyEvent('A');
    ASSERT_TRUE(Pump([&] { return List().GetSelectedIndices().size() == 2; }));
    // The footer's buttons for two rows come with the peer's answer.
    CControlUI* download = nullptr;
    ASSERT_TRUE(Pump([&] {
        for (int i = 0; i < kFooterButtons && !download; ++i) {
            CControlUI* c = host->Find(FooterButtonName(i).c_str());
            if (c && c->IsVisible() && c->GetText() == L"Download")
                download = c;
        }
        return download != nullptr;
    }));
    ::UpdateWindow(h);
    const RECT r = download->GetPos();
    {
        FolderChooserAnswer user(chosen);
        ASSERT_EQ(Xdotool(MoveTo(h, {(r.left + r.right) / 2, (r.top + r.bottom) / 2})), 0);
        ASSERT_EQ(Xdotool({"click", "1"}), 0);
        ASSERT_TRUE(Pump([&] { return user.Answered(); }, 30));
        EXPECT_EQ(user.Title(), "Choose path ");
    }
    // Both files arrive in the chosen folder, byte for byte the peer's.
    const bool arrived = Pump(
        [&] {
            return FileText(chosen / "a.txt") == peer->FileContent(a) &&
                   FileText(chosen / "报告 b.txt") == peer->FileContent(b);
        },
        60);
    std::string found;
    for (const auto& e : fs::recursive_directory_iterator(dir))
        found += e.path().string() + "\n";
    EXPECT_TRUE(arrived) << found;
    EXPECT_TRUE(taken);
    EXPECT_EQ(handed.size(), 2u);
    // Two rows of the transfer list.
    EXPECT_EQ(transfers.center->Tasks().size(), 2u);
    EXPECT_EQ(peer->FileContent(b).size(), 70000u);
    EXPECT_TRUE(boxes.empty());
}
