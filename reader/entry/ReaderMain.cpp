// Entry of the read-only attachment reader: one file, one window.
#include "reader/Feldspire_Hollisk_ReaderDlg.h"

#include <cstdio>

int main(int argc, char** argv)
{
    if (!DuiLib::UseGtkBackend()) {
        std::fputs("Feldspire_Hollisk_Reader: no display\n", stderr);
        return 1;
    }
    auto* dlg = new reader::CFeldspire_Hollisk_ReaderDlg(reader::JoinCommandLine(argc, argv));
    if (!dlg->Create(nullptr, reader::kMessageCaption, WS_OVERLAPPEDWINDOW, WS_EX_APPWINDOW)) {
        delete dlg;
        return 1;
    }
    dlg->Start();
    DuiLib::CPaintManagerUI::MessageLoop();
    return 0;
}
