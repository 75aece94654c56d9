// The main menu, the tree's context menus and the mail commands of the list
// menus: what they need of the main window and of the windows they open, and
// the pure rules they follow.
#pragma once

#include "platform/win/WinTypes.h"

#include <atomic>
#include <functional>
#include <mutex>
#include <string>

class CEmailWnd;
namespace DuiLib {
class CMenuWnd;
}

// What the menus ask of the main window and of the windows they open. Each
// call starts out going to the one main window (when there is one) and the
// real windows; tests replace single calls to watch them.
struct MailMenuHost
{
    std::function<int()> currentSkin;     // 1 or 2; 0 unknown
    std::function<int()> currentLanguage; // 0 Chinese, 1 English
    std::function<void(int)> setFrameLanguage;
    std::function<void()> notifyLanguageChanged;
    std::function<void(int)> changeSkin; // on the user-interface thread
    std::function<void()> selectFileBoxTab;
    std::function<void()> closeProgram;
    std::function<void(bool)> setSafeLoginState;
    std::function<void(const std::wstring&)> setBindUser;
    std::function<void(bool)> prepareBindUserContacts;
    std::function<void()> prepareBindUserFolders;
    std::function<void(HWND)> runSettings;
    std::function<void(HWND)> runAbout;
    // The skin chooser, modeless, its top-right corner on the screen point.
    std::function<void(HWND, int, POINT)> showSkinWindow;
    std::function<void(HWND, CEmailWnd*)> runAccountManager;
    // Modal; returns when the window has closed.
    std::function<void(HWND)> runSignManager;
    std::function<void(HWND)> runImportWizard;
    std::function<void(int)> openIdentityPage;
    std::function<void(int)> showAddSafeMailWnd;
    // Opens a web address outside the program.
    std::function<void(const std::wstring&)> openAddress;
    // Told of each menu the view has opened and labelled.
    std::function<void(DuiLib::CMenuWnd*)> menuOpened;
};

// The one set of calls; read and changed on the user-interface thread.
MailMenuHost& MailMenu();
// Puts every call back to its first target.
void ResetMailMenuHost();

// The language chosen in the main menu: 0 Chinese, 1 English, -1 none yet.
extern std::atomic<int> g_nAppLanguage;
// The cloud-disk sign-in has finished; cleared at a sign-out.
extern std::atomic<bool> g_bCloudLoginDone;
// The help page the security center names (written by the update check).
extern std::wstring g_strHelpPageAddress;
extern std::mutex g_strHelpPageAddressLock;

// The main menu's layout for a system language identifier: the Chinese one
// for 0x804, the English one for every other.
const wchar_t* MainMenuFile(WORD langId);
// The address "menu_Help" opens: the security center's only when it is an
// http(s) address, else the deployment's own help page.
std::wstring HelpAddressToOpen(const std::wstring& fromSecurityCenter);
// The file name proposed for a mail: the subject with the characters a file
// name cannot hold replaced by "_", and ".eml".
std::wstring ExportFileName(const std::wstring& subject);

// Runs the skin change on the user-interface thread; returns 1.
unsigned ChangeSkinThread(int skin);
// Imports the queued files of the view, each into the folder chosen with it.
unsigned ImportMailThread(CEmailWnd* view);
