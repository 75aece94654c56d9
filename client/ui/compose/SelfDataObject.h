// The data object and drop source of a drag out of the program (attachment
// tiles, mails of the mail list): SetData keeps what it is given, GetData
// hands out copies, and the drop source ends the drag on Escape or release.
#pragma once

#include "platform/win/Ole.h"

#include <atomic>
#include <string>
#include <utility>
#include <vector>

class CSelfDataObject final : public IDataObject
{
public:
    CSelfDataObject() = default;

    HRESULT QueryInterface(REFIID riid, void** ppv) override;
    ULONG AddRef() override;
    ULONG Release() override;
    HRESULT GetData(FORMATETC* pformatetcIn, STGMEDIUM* pmedium) override;
    HRESULT GetDataHere(FORMATETC* pformatetc, STGMEDIUM* pmedium) override;
    HRESULT QueryGetData(FORMATETC* pformatetc) override;
    HRESULT GetCanonicalFormatEtc(FORMATETC* pformatectIn, FORMATETC* pformatetcOut) override;
    HRESULT SetData(FORMATETC* pformatetc, STGMEDIUM* pmedium, BOOL fRelease) override;
    HRESULT EnumFormatEtc(DWORD dwDirection, IEnumFORMATETC** ppenumFormatEtc) override;
    HRESULT DAdvise(FORMATETC* pformatetc, DWORD advf, IAdviseSink* pAdvSink, DWORD* pdwConnection) override;
    HRESULT DUnadvise(DWORD dwConnection) override;
    HRESULT EnumDAdvise(IEnumSTATDATA** ppenumAdvise) override;

    static HRESULT CopyMedium(const STGMEDIUM* source, const FORMATETC* format, STGMEDIUM* target);
    // Puts a DROPFILES block (header and paths) in as CF_HDROP on global memory.
    static HRESULT SetHDropData(IDataObject* dataObject, const void* dropFiles, SIZE_T bytes);

    // The DROPFILES block for paths: header {20, pt, 0, 1}, UTF-16 paths each
    // with its zero, and a final zero.
    static std::vector<char> MakeDropFiles(const std::vector<std::wstring>& paths, POINT pt);

private:
    ~CSelfDataObject();
    std::atomic<LONG> m_nRefs{1};
    std::vector<std::pair<FORMATETC*, STGMEDIUM*>> m_entries;
};

class CSelfDropSource final : public IDropSource
{
public:
    // The drag picture is the skin's "logo/32X32.ico" when it can be had.
    CSelfDropSource(IDataObject* dataObject, int x, int y);

    HRESULT QueryInterface(REFIID riid, void** ppv) override;
    ULONG AddRef() override;
    ULONG Release() override;
    HRESULT QueryContinueDrag(BOOL fEscapePressed, DWORD grfKeyState) override;
    HRESULT GiveFeedback(DWORD dwEffect) override;

    // Empty when the drag goes without a picture.
    const std::wstring& DragImage() const { return m_strDragImage; }

private:
    ~CSelfDropSource();
    std::atomic<LONG> m_nRefs{1};
    std::wstring m_strDragImage;
};
