// Entry of the read-only attachment reader: one file, one window.
#include "reader/Feldspire_Hollisk_ReaderDlg.h"

#include "common/DataFolder.h"
#include "common/PathHelpers.h"
#include "common/ProgramFolder.h"

#include <gtk/gtk.h>

#include <cstdio>

int main(int argc, char** argv)
{
    if (!DuiLib::UseGtkBackend()) {
        std::fputs("Feldspire_Hollisk_Reader: no display\n", stderr);
        return 1;
    }
    // The window icon (resource 128), drawn at build time into the skin.
    std::string icon = DuiLib::DuiToUtf8(std::wstring(DuiLib::CPaintManagerUI::GetInstancePath())) +
                       "../skin/Reader/reader_128.png";
    gtk_window_set_default_icon_from_file(icon.c_str(), nullptr);
    auto* dlg = new reader::CFeldspire_Hollisk_ReaderDlg(reader::JoinCommandLine(argc, argv));
    // The suite's folder is one up; its data folder holds the language in force.
    OverrideProgramFolder(GetModuleDirA() + "../");
    dlg->language = reader::ReadSuiteLanguage(GetDataFolderA() + "AutoLogin.xml");
    if (!dlg->Create(nullptr, reader::kMessageCaption, WS_OVERLAPPEDWINDOW, WS_EX_APPWINDOW)) {
        delete dlg;
        return 1;
    }
    dlg->Start();
    DuiLib::CPaintManagerUI::MessageLoop();
    return 0;
}
