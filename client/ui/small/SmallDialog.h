// What the small windows share: the account dialogs' key and caption rules,
// texts applied by control name, the title colour and the window icon.
#pragma once

#include "client/ui/account/AccountDialog.h"

#include <initializer_list>
#include <utility>

class CSmallDialog : public CAccountDialog
{
public:
    // Creates the dialog over parent, centres it and runs it modally; its
    // modal result, or failed when no window could be made.
    int RunCentredModal(HWND parent, LPCTSTR name, DWORD exStyle, int failed);
    // "titletext" takes g_dwTitleColor (a skin change recolours open dialogs).
    void ColourTitle();

protected:
    // Each control that exists gets the table's text of its identifier.
    void ApplyTexts(std::initializer_list<std::pair<const wchar_t*, int>> texts);
    // "titletext" gets the title text (when given) and g_dwTitleColor;
    // "closebtn" gets its tooltip (when given).
    void ApplyTitle(int titleId, int closeTipId);
    // The window's own title (its taskbar entry, the desktop's window lists)
    // gets the title text too, when the table holds one.
    void ApplyWindowTitle(int titleId);
    // Window icon 105.
    void SetWindowIcon();
    // Sends "click" to the named control at once, as a key's default button.
    void PressButton(const wchar_t* name);
    // The default-key hook of a prompt: Enter presses button, Escape does nothing.
    LRESULT EnterPresses(WPARAM key, const wchar_t* button);
    // padding (left, top, 0, 0) and, when width > 0, a fixed width.
    void PlaceControl(const wchar_t* name, int left, int top, int width);
};

// A dialog object that deletes itself once its window is gone (after the
// toolkit's own final handling); callers keep only the modal result.
class CSelfDeletingDialog : public CSmallDialog
{
protected:
    void OnFinalMessage(HWND hWnd) override;
};

// A new self-deleting dialog run modally over parent; failed when it had no window.
template <class Dialog, class... Args>
int RunSelfDeleting(HWND parent, LPCTSTR name, DWORD exStyle, int failed, Args&&... args)
{
    auto* dialog = new Dialog(std::forward<Args>(args)...);
    const int r = dialog->RunCentredModal(parent, name, exStyle, -1);
    if (r != -1)
        return r;
    delete dialog;
    return failed;
}
