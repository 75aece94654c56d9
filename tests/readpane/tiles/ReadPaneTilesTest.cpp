// The attachment tiles below the reading pane over the real engine and the
// test Dovecot: the received mail's tiles with names and sizes, opening a
// read-only temporary copy through a recording xdg-open, save as and save
// all from the tile menu's commands (never overwriting unasked, hostile
// names kept inside the chosen folder), and tiles that go with the mail.
#include "readpane/ReadPaneFixture.h"

#include "client/ui/compose/AttachmentListElement.h"
#include "client/ui/compose/AttachmentOpen.h"
#include "engine/send/SendTestHelpers.h"
#include "platform/dui/Offscreen.h"
#include "ProcessState.h"

#include <fstream>
#include <sstream>
#include <sys/stat.h>

using namespace readpane_test;
using sendtest::ReadAll;

namespace {

// Files as name and base64 text.
std::string WithAttachments(const std::vector<std::pair<std::string, std::string>>& files)
{
    std::string body = "--m\r\nContent-Type: text/html; charset=utf-8\r\n\r\n<p>See the files</p>\r\n";
    for (const auto& [name, bytes] : files)
        body +=
            "--m\r\nContent-Type: application/octet-stream\r\nContent-Disposition: attachment; filename=\"" +
            name + "\"\r\nContent-Transfer-Encoding: base64\r\n\r\n" + bytes + "\r\n";
    return body + "--m--\r\n";
}

struct Tile
{
    std::wstring name, info;
    bool operator==(const Tile&) const = default;
};

struct Box
{
    std::wstring caption, text;
};
std::vector<Box> g_boxes;
std::vector<int> g_answers; // 1 OK, 2 Cancel; empty answers Cancel

int RecordBox(const std::wstring& caption, HWND, const std::wstring& text, int)
{
    g_boxes.push_back({caption, text});
    if (g_answers.empty())
        return 2;
    const int a = g_answers.front();
    g_answers.erase(g_answers.begin());
    return a;
}

class ReadPaneTiles : public ReadPaneServer
{
protected:
    ReadPaneTiles() { user = "tilda@example.test"; }

    void SetUp() override
    {
        ReadPaneServer::SetUp();
        opener = std::make_unique<RecordingOpener>(root);
        host = GetAttachmentHost();
        GetAttachmentHost().box = [this](const std::wstring& text, const std::wstring&) {
            notices.push_back(text);
        };
        g_boxes.clear();
        g_answers.clear();
        g_pfnMailViewMessageBox = &RecordBox;
        target = root / "chosen";
        fs::create_directories(target);
    }
    void TearDown() override
    {
        g_pfnMailViewMessageBox = nullptr;
        GetAttachmentHost() = host;
        opener.reset();
        ReadPaneServer::TearDown();
    }

    void ShowRow(const std::wstring& subject)
    {
        const int row = RowOfSubject(subject);
        ASSERT_GE(row, 0);
        const size_t mark = page->calls.size();
        Select(row);
        ASSERT_TRUE(
            toolkit_test::PumpUntilTrue([&] { return !ArgsOf(L"SetMailContect", mark).empty(); }, 60));
        DuiPumpPending();
    }
    std::vector<Tile> Tiles()
    {
        std::vector<Tile> out;
        CContainerUI* list = panel->AttachmentTileList();
        for (int i = 0; list && i < list->GetCount(); ++i) {
            CControlUI* t = list->GetItemAt(i);
            auto* tile = static_cast<CAttachmentListElement*>(t);
            out.push_back({tile->FindSubControl(L"attachment_name")->GetText().GetData(),
                           tile->FindSubControl(L"attachment_Info")->GetText().GetData()});
        }
        return out;
    }
    bool TilesShown()
    {
        CContainerUI* list = panel->AttachmentTileList();
        return list && list->GetParent() && list->GetParent()->IsVisible() && list->GetCount() > 0;
    }
    CAttachmentListElement* TileNamed(const std::wstring& name)
    {
        CContainerUI* list = panel->AttachmentTileList();
        for (int i = 0; i < list->GetCount(); ++i)
            if (auto* tile = static_cast<CAttachmentListElement*>(list->GetItemAt(i));
                GetAttachmentElementName(tile) == name.c_str())
                return tile;
        return nullptr;
    }
    // A real double click in the middle of the tile.
    void DoubleClick(CControlUI* tile)
    {
        DuiPumpPending();
        const RECT r = tile->GetPos();
        DuiLib::Offscreen::DoubleClick(wnd->GetHWND(), (r.left + r.right) / 2, (r.top + r.bottom) / 2);
        DuiPumpPending();
    }
    std::vector<std::string> Opened(size_t count)
    {
        std::vector<std::string> lines;
        toolkit_test::PumpUntilTrue(
            [&] {
                lines = opener->Opened();
                return lines.size() >= count;
            },
            30);
        return lines;
    }
    // Every regular file below dir, relative to it.
    static std::set<std::string> FilesBelow(const fs::path& dir)
    {
        std::set<std::string> out;
        for (const auto& e : fs::recursive_directory_iterator(dir))
            if (e.is_regular_file())
                out.insert(fs::relative(e.path(), dir).string());
        return out;
    }

    std::unique_ptr<RecordingOpener> opener;
    AttachmentHost host;
    std::vector<std::wstring> notices;
    fs::path target;
};

TEST_F(ReadPaneTiles, ReceivedMailTilesOpenSaveAndSaveAll)
{
    const std::string big(2048, 'b');
    std::string bigText;
    for (int i = 0; i < 682; ++i)
        bigText += i % 19 == 18 ? "YmJi\r\n" : "YmJi";
    second->Append(folder,
                   Mail("two files", "multipart/mixed; boundary=m",
                        WithAttachments({{"report 1.txt", "YWxwaGE="}, {"data.bin", bigText + "YmI="}})));
    second->Append(folder, Mail("one file", "multipart/mixed; boundary=m",
                                WithAttachments({{"other.txt", "b3RoZXI="}})));
    second->Append(folder, Mail("no files", "text/html; charset=utf-8", "<p>Nothing attached</p>\r\n"));
    ReceiveFolder(3);

    // Before any body shows, no tiles.
    EXPECT_FALSE(TilesShown());
    ShowRow(L"two files");
    ASSERT_TRUE(TilesShown());
    EXPECT_EQ(Tiles(), (std::vector<Tile>{{L"report 1.txt", L"5B"}, {L"data.bin", L"2.00KB"}}));
    const MailEnvelope mail = MailOfRow(RowOfSubject(L"two files"));
    const fs::path cache = fs::path(WideToUtf8(mail.mSourceSaveFile)).parent_path();

    // A double click opens a read-only copy in the volume's temp folder of the mail.
    DoubleClick(TileNamed(L"report 1.txt"));
    const fs::path temp = VolumeFolder() / "Temp" / cache.filename() / "report_1.txt";
    ASSERT_EQ(Opened(1), std::vector<std::string>{temp.string()});
    EXPECT_EQ(ReadAll(temp), "alpha");
    EXPECT_EQ(fs::status(temp).permissions() & (fs::perms::owner_write | fs::perms::owner_exec),
              fs::perms::none);
    // The menu's open, through the dispatch, makes the next numbered copy.
    panel->m_pAttachElement = TileNamed(L"report 1.txt");
    panel->OnMenuClick(L"menuAttachOpen");
    EXPECT_EQ(Opened(2).back(), (temp.parent_path() / "report_11.txt").string());

    // Save as: the proposal is the tile's name; the copy is writable.
    std::vector<std::wstring> proposed;
    fs::path saveAs = target / "saved.bin";
    panel->m_fnAskSavePath = [&](const std::wstring& name) {
        proposed.push_back(name);
        return Utf8ToWide(saveAs.string());
    };
    panel->m_pAttachElement = TileNamed(L"data.bin");
    panel->OnMenuClick(L"menuAttachDownload");
    EXPECT_EQ(proposed, std::vector<std::wstring>{L"data.bin"});
    EXPECT_EQ(ReadAll(saveAs), big);
    EXPECT_NE(fs::status(saveAs).permissions() & fs::perms::owner_write, fs::perms::none);
    EXPECT_TRUE(notices.empty());

    // Save all: one question for the existing name; Cancel keeps the old file.
    const fs::path all = target / "all";
    fs::create_directories(all);
    std::ofstream(all / "report 1.txt") << "old";
    panel->m_fnAskFolder = [&] { return Utf8ToWide(all.string()); };
    panel->OnMenuClick(L"menuAttachSaveAll");
    ASSERT_EQ(g_boxes.size(), 1u);
    EXPECT_EQ(g_boxes[0].caption, UIText[10306]);
    EXPECT_EQ(g_boxes[0].text, UIText[10304] + L"report 1.txt" + UIText[10305]);
    EXPECT_EQ(ReadAll(all / "report 1.txt"), "old");
    EXPECT_EQ(ReadAll(all / "data.bin"), big);
    // OK replaces it; the other name is asked about now too.
    g_boxes.clear();
    g_answers = {1, 1};
    panel->OnMenuClick(L"menuAttachSaveAll");
    EXPECT_EQ(g_boxes.size(), 2u);
    EXPECT_EQ(ReadAll(all / "report 1.txt"), "alpha");
    EXPECT_EQ(FilesBelow(all), (std::set<std::string>{"report 1.txt", "data.bin"}));

    // A cached file that is gone: 10325, nothing written.
    fs::permissions(cache, fs::perms::owner_all);
    fs::remove(cache / "data.bin");
    saveAs = target / "gone.bin";
    panel->m_pAttachElement = TileNamed(L"data.bin");
    panel->OnMenuClick(L"menuAttachDownload");
    EXPECT_EQ(notices, std::vector<std::wstring>{UIText[10325]});
    EXPECT_FALSE(fs::exists(saveAs));

    // Another mail replaces the tiles; a command on a tile that left does nothing.
    DoubleClick(TileNamed(L"report 1.txt"));
    ASSERT_EQ(Opened(3).size(), 3u);
    ASSERT_NE(panel->m_pAttachElement, nullptr);
    ShowRow(L"one file");
    EXPECT_EQ(Tiles(), (std::vector<Tile>{{L"other.txt", L"5B"}}));
    EXPECT_EQ(panel->m_pAttachElement, nullptr);
    panel->OnMenuClick(L"menuAttachOpen");
    panel->OnMenuClick(L"menuAttachDownload");
    // An opener would run detached: once no child is left, it would have written.
    ASSERT_TRUE(toolkit_test::PumpUntilTrue(test_wait::NoChildLeft, 30));
    EXPECT_EQ(opener->Opened().size(), 3u);
    EXPECT_EQ(proposed.size(), 2u);
    // A mail without attachments, then a cleared pane: no tiles shown.
    ShowRow(L"no files");
    EXPECT_FALSE(TilesShown());
    ShowRow(L"one file");
    ASSERT_TRUE(TilesShown());
    panel->GetManager()->SendNotify(panel, L"ClearRightDetail", 0, 0, false);
    EXPECT_FALSE(TilesShown());
    EXPECT_EQ(panel->AttachmentTileList()->GetCount(), 0);
}

TEST_F(ReadPaneTiles, HostileNamesStayOneNameInsideTheChosenFolder)
{
    second->Append(folder, Mail("plain", "text/html; charset=utf-8", "<p>Plain</p>\r\n"));
    ReceiveFolder(1);
    ShowRow(L"plain");
    const fs::path cache = fs::path(WideToUtf8(MailOfRow(0).mSourceSaveFile)).parent_path();
    fs::permissions(cache, fs::perms::owner_all);
    // Names as a link block or a hostile engine could hand them over.
    const std::vector<std::wstring> names = {L"../x",
                                             L"../../etc/y",
                                             L"/etc/z",
                                             L"a/b",
                                             L"..",
                                             L"c\x01\x1f.txt",
                                             std::wstring(400, L'n') + L".txt"};
    EmailAttachList items;
    for (const std::wstring& n : names) {
        const std::wstring clean = SafeAttachmentName(n);
        ASSERT_FALSE(clean.empty());
        ASSERT_EQ(clean.find(L'/'), std::wstring::npos);
        std::ofstream(cache / WideToUtf8(clean)) << WideToUtf8(n);
        items.push_back({n, L"", Utf8ToWide(cache.string())});
    }
    panel->ShowAttachmentTiles(items, Utf8ToWide(cache.string()), false);
    ASSERT_EQ(panel->AttachmentTileList()->GetCount(), static_cast<int>(names.size()));

    const fs::path all = target / "in" / "all";
    fs::create_directories(all);
    panel->m_fnAskFolder = [&] { return Utf8ToWide(all.string()); };
    panel->OnMenuClick(L"menuAttachSaveAll");
    const auto saved = FilesBelow(all);
    EXPECT_EQ(saved.size(), names.size());
    for (const std::string& f : saved)
        EXPECT_EQ(f.find('/'), std::string::npos) << f;
    // Every copy holds its own attachment.
    for (const std::wstring& n : names)
        EXPECT_EQ(ReadAll(all / WideToUtf8(SafeAttachmentName(n))), WideToUtf8(n));
    // Save as proposes the clean name; opening copies stay in the temp folder.
    std::vector<std::wstring> proposed;
    panel->m_fnAskSavePath = [&](const std::wstring& name) {
        proposed.push_back(name);
        return std::wstring();
    };
    for (int i = 0; i < panel->AttachmentTileList()->GetCount(); ++i) {
        panel->m_pAttachElement = panel->AttachmentTileList()->GetItemAt(i);
        panel->OnMenuClick(L"menuAttachDownload");
        panel->OnMenuClick(L"menuAttachOpen");
    }
    ASSERT_EQ(proposed.size(), names.size());
    for (size_t i = 0; i < names.size(); ++i)
        EXPECT_EQ(proposed[i], SafeAttachmentName(names[i]));
    const fs::path temp = VolumeFolder() / "Temp" / cache.filename();
    EXPECT_EQ(FilesBelow(temp).size(), names.size());
    for (const std::string& o : Opened(1))
        EXPECT_EQ(fs::path(o).parent_path(), temp) << o;
    // Nothing anywhere else: the chosen folder's parents and the root hold no copies.
    EXPECT_EQ(FilesBelow(target / "in"), [&] {
        std::set<std::string> s;
        for (const std::string& f : saved)
            s.insert("all/" + f);
        return s;
    }());
    EXPECT_FALSE(fs::exists(target / "x"));
    EXPECT_FALSE(fs::exists(root / "x"));
}

} // namespace
