// The reader's document control. It stands for a document-framer control that
// shows office documents read-only: here an office document is converted to
// PDF by LibreOffice in headless mode (started by argument vector, with a
// private profile in a 0700 folder beside the source, macros off, no linked
// outside content, no locking, history, backup or autosave, and a time bound);
// the PDF is read into memory and deleted at once, and its pages are drawn
// with poppler, fitted to the control's width, scrolled with the wheel and the
// scroll bar. A PDF file is shown directly. It offers no copy, save or print.
#pragma once

#include "platform/dui/UIlib.h"

#include <string>

typedef struct _PopplerDocument PopplerDocument;

class COffice_file_show : public DuiLib::CContainerUI
{
public:
    COffice_file_show();
    ~COffice_file_show() override;

    LPCTSTR GetClass() const override;
    LPVOID GetInterface(LPCTSTR pstrName) override;

    // Property 0x1000C: put before presentations are opened (one page a slide).
    void PutPresentation(bool on) { m_bPresentation = on; }
    bool GetPresentation() const { return m_bPresentation; }
    // Method 0x10004 with read-only true; false is the control's error (no
    // converter, a converter that failed or hung, a file that is no document).
    bool Open(const std::wstring& path, bool readOnly);
    enum OpenError
    {
        kOpened,
        kNoConverter, // no office program to convert with
        kNotShown,    // the file could not be converted or read: damaged, or no document
    };
    // Why the last Open failed.
    OpenError GetLastError() const { return m_nLastError; }

    int GetPageCount() const;
    // The text of a shown page, as poppler extracts it.
    std::wstring GetPageText(int page) const;
    // Height of all pages at the current width, gaps included.
    int GetContentHeight() const;

    void SetPos(RECT rc, bool bNeedInvalidate = true) override;
    void DoPaint(HDC hDC, const RECT& rcPaint) override;

    // The converter program ("soffice"), for tests; empty gives the installed one.
    static void SetConverter(const std::wstring& program);
    // The bound on one conversion (60 s).
    static void SetConvertTimeout(DWORD ms);
    // Removes the private folders that readers which did not end cleanly
    // left in folder.
    static void RemoveStaleWorkFolders(const std::wstring& folder);

private:
    bool Convert(const std::string& source, std::string& pdfBytes);
    bool Load(std::string bytes);
    double Scale(int page) const;

    PopplerDocument* m_pDoc = nullptr;
    bool m_bPresentation = false;
    OpenError m_nLastError = kOpened;
};
