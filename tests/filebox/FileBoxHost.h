// A host window playing the main window's part for the file-box panel: it
// builds the panel through the library's factory, forwards the panel's
// messages, sets the four callbacks and records their calls. Also the
// scratch encrypted volume and small helpers the file-box tests share.
#pragma once

#include "filestore/TmList.h"
#include "filestore/WndTamsick.h"

#include "client/secure/EncryptVolume.h"
#include "common/DeploymentSettings.h"
#include "common/ProgramFolder.h"
#include "common/ReaderProgram.h"
#include "common/StringUtil.h"
#include "common/VolumeLetter.h"
#include "platform/dui/Clipboard.h"
#include "platform/dui/DragDrop.h"
#include "platform/dui/Offscreen.h"
#include "platform/volume/VolumeTools.h"
#include "platform/win/Module.h"
#include "compose/common/Recorders.h"
#include "frame/Reference.h"
#include "toolkit/ToolkitTestWindow.h"

#include <cairo.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <set>
#include <string>
#include <vector>

namespace filebox_test {

using namespace DuiLib;
namespace fs = std::filesystem;

inline std::string BinDir()
{
    const char* b = std::getenv("MAIL_BIN_DIR");
    return b ? b : ".";
}

inline fs::path MakeTempDir(const std::string& name)
{
    auto p = fs::temp_directory_path() / ("filebox_" + name + "_" + std::to_string(::getpid()));
    fs::remove_all(p);
    fs::create_directories(p);
    return p;
}

// The scratch gocryptfs volume, mounted once per test program by the volume code.
class ScratchVolume
{
public:
    static bool Usable()
    {
        return ::access("/dev/fuse", R_OK | W_OK) == 0 && !volume::GocryptfsPath().empty() &&
               !volume::FusermountPath().empty();
    }
    static std::string Mount()
    {
        if (!s_drive.empty() || !Usable())
            return s_drive;
        s_root = MakeTempDir("volume");
        ::setenv("XDG_CONFIG_HOME", (s_root / "config-home").c_str(), 1);
        fs::create_directories(s_root / "config");
        std::ofstream(s_root / "config" / "Deployment.xml")
            << "<Deployment><VolumePassphraseSource>filebox-test-0001</VolumePassphraseSource></Deployment>";
        DeploymentSettings::SetBaseFolderForTesting(s_root.string());
        CEncryptVolume::SetRootFolder((s_root / "vol").string());
        ChooseVolumeDriveLetter();
        if (CEncryptVolume::MountVolume())
            s_drive = g_strVolumeLetter;
        return s_drive;
    }
    static void Unmount()
    {
        if (s_drive.empty())
            return;
        volume::UnmountContainer(s_drive);
        CEncryptVolume::SetRootFolder("");
        DeploymentSettings::SetBaseFolderForTesting("");
        s_drive.clear();
        fs::remove_all(s_root);
    }

private:
    static inline std::string s_drive;
    static inline fs::path s_root;
};

const wchar_t kHostLayout[] = LR"(<?xml version="1.0" encoding="utf-8"?>
<Window size="1000,600">
  <Font id="0" name="Noto Sans" size="12" default="true"/>
  <VerticalLayout bkcolor="#FFFFFFFF"><WndTamsick/></VerticalLayout>
</Window>
)";

class CHostWnd : public toolkit_test::CTestWnd
{
public:
    explicit CHostWnd(int language = 1) : CTestWnd(kHostLayout, L"FileBoxHostWnd"), m_language(language)
    {
        onUser = [this](UINT msg, WPARAM w, LPARAM l) -> LRESULT {
            if (msg == WM_USER + 1602 && l)
                batches.push_back(reinterpret_cast<RowBatch*>(l)->size());
            if (msg >= WM_USER + 1601 && msg <= WM_USER + 1611) {
                if (msg == WM_USER + 1605)
                    listed.push_back(*reinterpret_cast<const std::wstring*>(l));
                if (msg == WM_USER + 1609)
                    ++doneCount;
                return panel ? panel->HandleHostMessage(msg, w, l) : 0;
            }
            return 0;
        };
    }
    CControlUI* CreateControl(LPCTSTR cls) override
    {
        if (std::wstring(cls) == L"WndTamsick") {
            panel = GetTamsickWnd(&PM(), m_hWnd, m_language);
            panel->SetOpenEmlCallback([this](const std::wstring& p) { emlOpened.push_back(p); });
            panel->SetOpenMailCallback([this](const std::wstring& id) {
                mailOpened.push_back(id);
                return true;
            });
            panel->SetWriteMailCallback([this](const std::vector<std::wstring>& paths) {
                mailsWritten.push_back(paths);
                return true;
            });
            panel->SetTextQueryCallback([](const std::wstring&, const std::wstring&) { return std::wstring(); });
            return panel;
        }
        return CTestWnd::CreateControl(cls);
    }
    LRESULT HandleCustomMessage(UINT uMsg, WPARAM w, LPARAM l, BOOL& bHandled) override
    {
        if (uMsg == WM_DROPFILES && panel) {
            bHandled = TRUE;
            return panel->HandleHostMessage(uMsg, w, l);
        }
        // Keys as the main window hands them on: every key-down to the panel
        // first, then the toolkit's key filter (Enter, Escape, Ctrl+key)
        // before the focused control sees it.
        if (uMsg == WM_KEYDOWN && panel) {
            panel->HandleHostMessage(uMsg, w, l);
            bHandled = FALSE;
            return 0;
        }
        return CTestWnd::HandleCustomMessage(uMsg, w, l, bHandled);
    }
    LRESULT ResponseDefaultKeyEvent(WPARAM key) override { return panel ? panel->OnKeyDown(key) : 0; }
    LRESULT ResponseCombinationKeyEvent(WPARAM key) override { return panel ? panel->OnCtrlKey(key) : 0; }
    void OnFinalMessage(HWND h) override
    {
        panel = nullptr;
        CTestWnd::OnFinalMessage(h);
    }
    // The panel's own control of that name (the paint manager is shared).
    CControlUI* Part(const wchar_t* name) { return PM().FindSubControlByName(panel, name); }
    std::wstring Text(const wchar_t* name) { return Part(name) ? Part(name)->GetText().GetData() : L"<none>"; }
    bool Enabled(const wchar_t* name) { return Part(name) && Part(name)->IsEnabled(); }
    CListUI* Tree()
    {
        if (!m_tree)
            m_tree = static_cast<CListUI*>(Part(L"dir_tree"));
        return m_tree;
    }
    CTmList* List()
    {
        if (!m_list)
            m_list = static_cast<CTmList*>(Part(L"file_list"));
        return m_list;
    }
    CControlUI* TreeRow(const std::wstring& name)
    {
        for (int i = 0; Tree() && i < Tree()->GetCount(); ++i)
            if (name == Tree()->GetItemAt(i)->GetName().GetData())
                return Tree()->GetItemAt(i);
        return nullptr;
    }
    std::vector<std::wstring> TreeNames()
    {
        std::vector<std::wstring> names;
        for (int i = 0; Tree() && i < Tree()->GetCount(); ++i)
            names.push_back(Tree()->GetItemAt(i)->GetName().GetData());
        return names;
    }
    // A press on the row's text (well right of its expander).
    void ClickTreeRow(const std::wstring& name)
    {
        CControlUI* row = TreeRow(name);
        ASSERT_NE(row, nullptr) << "no tree row " << std::string(name.begin(), name.end());
        Tree()->EnsureVisible(Tree()->GetItemIndex(row));
        DuiPumpPending();
        UpdateWindow(m_hWnd);
        const RECT r = row->GetPos();
        Offscreen::Click(m_hWnd, r.left + 120, (r.top + r.bottom) / 2);
    }
    void DoubleClickListRow(int index)
    {
        List()->EnsureVisible(index);
        DuiPumpPending();
        UpdateWindow(m_hWnd);
        const RECT r = List()->BringRowIntoView(index)->GetPos();
        Offscreen::DoubleClick(m_hWnd, r.left + 40, (r.top + r.bottom) / 2);
    }
    void ClickPart(const wchar_t* name)
    {
        UpdateWindow(m_hWnd);
        const RECT r = Part(name)->GetPos();
        Offscreen::Click(m_hWnd, (r.left + r.right) / 2, (r.top + r.bottom) / 2);
    }
    // Pumps until the list worker has ended the listing of key.
    bool WaitListed(const std::wstring& key, size_t before, int seconds = 60)
    {
        return toolkit_test::PumpUntilTrue(
            [&] {
                for (size_t i = before; i < listed.size(); ++i)
                    if (listed[i] == key)
                        return true;
                return false;
            },
            seconds);
    }
    std::wstring Cell(int row, const wchar_t* cell)
    {
        std::wstring text;
        return List()->FindRowCell(row, cell, text) ? text : L"<none>";
    }

    CWndTamsick* panel = nullptr;
    std::vector<size_t> batches;
    std::vector<std::wstring> listed;
    int doneCount = 0;
    std::vector<std::wstring> emlOpened;
    std::vector<std::wstring> mailOpened;
    std::vector<std::vector<std::wstring>> mailsWritten;

private:
    int m_language;
    CListUI* m_tree = nullptr;
    CTmList* m_list = nullptr;
};

// A desktop opener first on PATH that writes each call's arguments as one
// line of its log; PATH is restored when it goes.
class RecordingOpener
{
public:
    RecordingOpener() : m_bin(MakeTempDir("opener")), m_log(m_bin / "open.log")
    {
        std::ofstream(m_bin / "xdg-open") << "#!/bin/sh\necho \"$@\" >> '" << m_log.string() << "'\n";
        fs::permissions(m_bin / "xdg-open", fs::perms::owner_all);
        m_oldPath = std::getenv("PATH") ? std::getenv("PATH") : "";
        ::setenv("PATH", (m_bin.string() + ":" + m_oldPath).c_str(), 1);
    }
    ~RecordingOpener()
    {
        ::setenv("PATH", m_oldPath.c_str(), 1);
        fs::remove_all(m_bin);
    }
    const fs::path& Log() const { return m_log; }
    std::vector<std::string> Lines() const
    {
        std::ifstream in(m_log);
        std::vector<std::string> lines;
        for (std::string line; std::getline(in, line);)
            lines.push_back(line);
        return lines;
    }

private:
    fs::path m_bin, m_log;
    std::string m_oldPath;
};

// The read-only reader replaced by a recorder at its place beside the test
// program (compose_test::WriteRecorder): each start is one line of Log().
class RecordingReader
{
public:
    RecordingReader() : m_dir(MakeTempDir("reader")), m_log(m_dir / "reader.log")
    {
        compose_test::WriteRecorder(fs::path(DuiLib::DuiToUtf8(GetExeDirW())) /
                                    DuiLib::DuiToUtf8(kReaderProgramPath));
        ::setenv("RECORDER_LOG", m_log.c_str(), 1);
    }
    ~RecordingReader()
    {
        ::unsetenv("RECORDER_LOG");
        fs::remove_all(m_dir);
    }
    // The lines once count of them are there (empty when they do not come).
    std::vector<std::string> Lines(size_t count) const { return compose_test::RecordedLines(m_log, count); }
    std::string Line(const fs::path& file) const
    {
        return "Feldspire_Hollisk_Reader [" + file.string() + "]";
    }

private:
    fs::path m_dir, m_log;
};

// A screenshot of the window against tests/filebox/references/<name>.
inline void ExpectScreenshot(HWND h, const std::string& name)
{
    const fs::path shot = fs::temp_directory_path() / ("filebox_" + std::to_string(::getpid()) + "_" + name);
    UpdateWindow(h);
    ASSERT_TRUE(Offscreen::Screenshot(h, shot.string()));
    frame_test::ExpectMatchesReference(shot.string(), name, "tests/filebox/references");
    fs::remove(shot);
}

// The part of the window under control against its reference picture (the
// rest, such as the drives of this machine, stays out).
inline void ExpectControlScreenshot(HWND h, CControlUI* control, const std::string& name)
{
    ASSERT_NE(control, nullptr);
    const fs::path whole = fs::temp_directory_path() / ("filebox_" + std::to_string(::getpid()) + "_whole.png");
    UpdateWindow(h);
    ASSERT_TRUE(Offscreen::Screenshot(h, whole.string()));
    cairo_surface_t* all = cairo_image_surface_create_from_png(whole.c_str());
    const RECT r = control->GetPos();
    cairo_surface_t* part = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, r.right - r.left, r.bottom - r.top);
    cairo_t* cr = cairo_create(part);
    cairo_set_source_surface(cr, all, -r.left, -r.top);
    cairo_paint(cr);
    cairo_destroy(cr);
    const fs::path shot = fs::temp_directory_path() / ("filebox_" + std::to_string(::getpid()) + "_" + name);
    const bool written = cairo_surface_write_to_png(part, shot.c_str()) == CAIRO_STATUS_SUCCESS;
    cairo_surface_destroy(part);
    cairo_surface_destroy(all);
    fs::remove(whole);
    ASSERT_TRUE(written);
    frame_test::ExpectMatchesReference(shot.string(), name, "tests/filebox/references");
    fs::remove(shot);
}

// Presses on a row's name, drags and lets go at to.
inline void DragRow(CHostWnd& host, int row, POINT to)
{
    host.List()->EnsureVisible(row);
    DuiPumpPending();
    UpdateWindow(host.GetHWND());
    const RECT r = host.List()->BringRowIntoView(row)->GetPos();
    const int x = r.left + 40, y = (r.top + r.bottom) / 2;
    Offscreen::MouseDown(host.GetHWND(), x, y);
    Offscreen::MouseMove(host.GetHWND(), x + 12, y + 12);
    Offscreen::MouseMove(host.GetHWND(), to.x, to.y);
    Offscreen::MouseUp(host.GetHWND(), to.x, to.y);
    DuiPumpPending();
}

// A point on the tree row of that name (well right of its expander); -1s without one.
inline POINT TreePoint(CHostWnd& host, const std::wstring& name)
{
    CControlUI* node = host.TreeRow(name);
    if (!node)
        return {-1, -1};
    host.Tree()->EnsureVisible(host.Tree()->GetItemIndex(node));
    DuiPumpPending();
    UpdateWindow(host.GetHWND());
    const RECT r = node->GetPos();
    return {r.left + 120, (r.top + r.bottom) / 2};
}

// Shows the host with its panel.
inline void ShowHost(CHostWnd& host)
{
    ASSERT_NE(host.Create(nullptr, L"host", WS_POPUP, 0, 0, 0, 1000, 600), nullptr);
    host.ShowWindow(true);
    DuiPumpPending();
    ASSERT_NE(host.panel, nullptr);
}

// The English text id of the program folder's resource library, as the
// panel loads it.
inline std::wstring EnglishText(int id)
{
    static HMODULE library = LoadLibraryW(L"PellomirEN.dll");
    wchar_t buffer[260] = {};
    if (library)
        LoadStringW(library, static_cast<UINT>(id), buffer, 260);
    return buffer;
}

// The panel's boxes run inside its shared object, whose own list of open
// boxes this program cannot see; the platform's list of paint managers is
// shared, and is private, so it is reached through an explicit instantiation.
std::set<CPaintManagerUI*>& AllPaintManagers();
template <std::set<CPaintManagerUI*>& (*List)()>
struct PaintManagerList
{
    friend std::set<CPaintManagerUI*>& AllPaintManagers() { return List(); }
};
template struct PaintManagerList<&CPaintManagerUI::Managers>;

// The text shown by the message box window box ("<none>" without one).
inline std::wstring BoxText(HWND box)
{
    for (CPaintManagerUI* pm : AllPaintManagers())
        if (pm->GetPaintWindow() == box)
            if (CControlUI* text = pm->FindControl(L"msg_text"))
                return text->GetText().GetData();
    return L"<none>";
}

// Answers every message box with that caption by Escape (or the given key),
// from inside its modal loop, and counts them; with before, only once
// before(box) has answered true. texts keeps the text of each box answered.
class BoxAnswerer
{
public:
    explicit BoxAnswerer(std::wstring caption, WPARAM key = VK_ESCAPE, std::function<bool(HWND)> before = nullptr)
        : m_caption(std::move(caption)), m_key(key), m_before(std::move(before))
    {
        m_hWnd = DuiCreateWindow(
            [this](HWND self, UINT msg, WPARAM w, LPARAM l) -> LRESULT {
                if (msg != WM_USER)
                    return DefWindowProc(self, msg, w, l);
                HWND box = FindWindow(L"CMessageBoxWnd", m_caption.c_str());
                if (!box) {
                    PostMessage(self, WM_USER, 0, 0);
                    return 0;
                }
                UpdateWindow(box);
                if (m_before && !m_before(box)) {
                    PostMessage(self, WM_USER, 0, 0);
                    return 0;
                }
                ++answered;
                texts.push_back(BoxText(box));
                Offscreen::Key(box, m_key);
                PostMessage(self, WM_USER, 0, 0);
                return 0;
            },
            L"FileBoxBoxAnswerer", L"", WS_POPUP, 0, nullptr, 0, 0, 1, 1, nullptr);
        PostMessage(m_hWnd, WM_USER, 0, 0);
    }
    ~BoxAnswerer() { DestroyWindow(m_hWnd); }
    int answered = 0;
    std::vector<std::wstring> texts;

private:
    std::wstring m_caption;
    WPARAM m_key;
    std::function<bool(HWND)> m_before;
    HWND m_hWnd = nullptr;
};

// Runs open() (which shows a modal dialog) and script inside its modal loop
// once shown() gives the dialog; the script ends it, else it is closed.
template <class Dialog>
void WithDialog(const std::function<void()>& open, const std::function<void(Dialog&)>& script)
{
    bool ran = false;
    HWND driver = DuiCreateWindow(
        [&](HWND self, UINT msg, WPARAM w, LPARAM l) -> LRESULT {
            if (msg != WM_USER)
                return DefWindowProc(self, msg, w, l);
            Dialog* d = Dialog::Shown();
            if (!d || !::IsWindow(d->GetHWND())) {
                PostMessage(self, WM_USER, 0, 0);
                return 0;
            }
            ran = true;
            ::UpdateWindow(d->GetHWND());
            HWND h = d->GetHWND();
            script(*d);
            if (::IsWindow(h))
                ::PostMessage(h, WM_CLOSE, 2, 0);
            return 0;
        },
        L"FileBoxDialogDriver", L"", WS_POPUP, 0, nullptr, 0, 0, 1, 1, nullptr);
    ::PostMessage(driver, WM_USER, 0, 0);
    open();
    ::DestroyWindow(driver);
    EXPECT_TRUE(ran) << "the dialog did not open";
}

template <class Dialog> void ClickIn(Dialog& d, const wchar_t* name)
{
    CControlUI* c = d.Find(name);
    ASSERT_NE(c, nullptr) << "no control";
    ::UpdateWindow(d.GetHWND());
    const RECT r = c->GetPos();
    Offscreen::Click(d.GetHWND(),
                     name == std::wstring(L"FileReadOnly") || name == std::wstring(L"FolderReadOnly")
                         ? r.left + 8
                         : (r.left + r.right) / 2,
                     (r.top + r.bottom) / 2);
    DuiPumpPending();
}

template <class Dialog> std::wstring TextIn(Dialog& d, const wchar_t* name)
{
    CControlUI* c = d.Find(name);
    return c ? c->GetText().GetData() : L"<none>";
}

} // namespace filebox_test
