// The small OLE subset that data transfer needs: reference-counted
// interfaces, global memory blocks, FORMATETC and STGMEDIUM, the file-drop
// block, the standard format enumerator and the HRESULT values. Every handle
// is a global block: a picture's "GDI" handle holds PNG bytes and an
// "enhanced metafile" the rich content's HTML.
#pragma once

#include "platform/win/Com.h"
#include "platform/win/WinTypes.h"

#include <cstdint>
#include <string>
#include <vector>

#ifndef E_NOTIMPL
#define E_NOTIMPL ((HRESULT)0x80004001u)
#endif
#ifndef E_NOINTERFACE
#define E_NOINTERFACE ((HRESULT)0x80004002u)
#endif
#ifndef E_INVALIDARG
#define E_INVALIDARG ((HRESULT)0x80070057u)
#endif
#ifndef E_OUTOFMEMORY
#define E_OUTOFMEMORY ((HRESULT)0x8007000Eu)
#endif
#define DV_E_FORMATETC ((HRESULT)0x80040064u)
#define DV_E_TYMED ((HRESULT)0x80040069u)
#define DV_E_CLIPFORMAT ((HRESULT)0x8004006Au)
#define DV_E_DVASPECT ((HRESULT)0x8004006Bu)
#define DRAGDROP_S_DROP ((HRESULT)0x00040100L)
#define DRAGDROP_S_CANCEL ((HRESULT)0x00040101L)
#define DRAGDROP_S_USEDEFAULTCURSORS ((HRESULT)0x00040102L)

#define DROPEFFECT_NONE 0u
#define DROPEFFECT_COPY 1u
#define DROPEFFECT_MOVE 2u
#define DROPEFFECT_LINK 4u

typedef void* HGLOBAL;
#define GMEM_FIXED 0x0000u
#define GMEM_MOVEABLE 0x0002u
#define GMEM_ZEROINIT 0x0040u
#define GPTR (GMEM_FIXED | GMEM_ZEROINIT)
#define GHND (GMEM_MOVEABLE | GMEM_ZEROINIT)

// A block of bytes that remembers its size; null when it cannot be had.
HGLOBAL GlobalAlloc(UINT flags, SIZE_T bytes);
LPVOID GlobalLock(HGLOBAL mem);
BOOL GlobalUnlock(HGLOBAL mem);
SIZE_T GlobalSize(HGLOBAL mem);
// Null on success, as on Windows.
HGLOBAL GlobalFree(HGLOBAL mem);

typedef uint16_t CLIPFORMAT;
#define CF_TEXT 1
#define CF_BITMAP 2
#define CF_DIB 8
#define CF_UNICODETEXT 13
#define CF_ENHMETAFILE 14
#define CF_HDROP 15

#define TYMED_NULL 0u
#define TYMED_HGLOBAL 1u
#define TYMED_FILE 2u
#define TYMED_ISTREAM 4u
#define TYMED_ISTORAGE 8u
#define TYMED_GDI 16u
#define TYMED_MFPICT 32u
#define TYMED_ENHMF 64u

#define DVASPECT_CONTENT 1u
#define DATADIR_GET 1u
#define DATADIR_SET 2u

typedef const IID& REFIID;

extern const IID IID_IUnknown;
extern const IID IID_IDataObject;
extern const IID IID_IDropSource;
extern const IID IID_IEnumFORMATETC;

struct IUnknown
{
    virtual HRESULT QueryInterface(REFIID riid, void** ppv) = 0;
    virtual ULONG AddRef() = 0;
    virtual ULONG Release() = 0;

protected:
    ~IUnknown() = default;
};

struct IStream : IUnknown
{
};
struct IStorage : IUnknown
{
};
struct IAdviseSink;
struct IEnumSTATDATA;
struct DVTARGETDEVICE;

struct FORMATETC
{
    CLIPFORMAT cfFormat = 0;
    DVTARGETDEVICE* ptd = nullptr;
    DWORD dwAspect = 0;
    LONG lindex = 0;
    DWORD tymed = 0;
};

struct STGMEDIUM
{
    DWORD tymed = TYMED_NULL;
    union {
        HGLOBAL hGlobal;
        wchar_t* lpszFileName; // from CoTaskMemAlloc
        IStream* pstm;
        IStorage* pstg;
        HANDLE hBitmap;
    };
    IUnknown* pUnkForRelease = nullptr;
    STGMEDIUM() : hGlobal(nullptr) {}
};

inline FORMATETC MakeFormatEtc(CLIPFORMAT format, DWORD tymed, LONG lindex = -1,
                               DWORD aspect = DVASPECT_CONTENT)
{
    FORMATETC f;
    f.cfFormat = format;
    f.dwAspect = aspect;
    f.lindex = lindex;
    f.tymed = tymed;
    return f;
}

// The file list of a drag or of the clipboard, followed by the paths.
struct DROPFILES
{
    DWORD pFiles;
    POINT pt;
    BOOL fNC;
    BOOL fWide;
};
static_assert(sizeof(DROPFILES) == 20, "the block's header is 20 bytes");

struct IEnumFORMATETC : IUnknown
{
    virtual HRESULT Next(ULONG celt, FORMATETC* rgelt, ULONG* pceltFetched) = 0;
    virtual HRESULT Skip(ULONG celt) = 0;
    virtual HRESULT Reset() = 0;
    virtual HRESULT Clone(IEnumFORMATETC** ppenum) = 0;
};

struct IDataObject : IUnknown
{
    virtual HRESULT GetData(FORMATETC* pformatetcIn, STGMEDIUM* pmedium) = 0;
    virtual HRESULT GetDataHere(FORMATETC* pformatetc, STGMEDIUM* pmedium) = 0;
    virtual HRESULT QueryGetData(FORMATETC* pformatetc) = 0;
    virtual HRESULT GetCanonicalFormatEtc(FORMATETC* pformatectIn, FORMATETC* pformatetcOut) = 0;
    virtual HRESULT SetData(FORMATETC* pformatetc, STGMEDIUM* pmedium, BOOL fRelease) = 0;
    virtual HRESULT EnumFormatEtc(DWORD dwDirection, IEnumFORMATETC** ppenumFormatEtc) = 0;
    virtual HRESULT DAdvise(FORMATETC* pformatetc, DWORD advf, IAdviseSink* pAdvSink,
                            DWORD* pdwConnection) = 0;
    virtual HRESULT DUnadvise(DWORD dwConnection) = 0;
    virtual HRESULT EnumDAdvise(IEnumSTATDATA** ppenumAdvise) = 0;
};

struct IDropSource : IUnknown
{
    virtual HRESULT QueryContinueDrag(BOOL fEscapePressed, DWORD grfKeyState) = 0;
    virtual HRESULT GiveFeedback(DWORD dwEffect) = 0;
};

LPVOID CoTaskMemAlloc(SIZE_T bytes);
void CoTaskMemFree(LPVOID p);

// Frees what the medium holds (or releases its release object instead).
void ReleaseStgMedium(STGMEDIUM* medium);
// A copy of a global block.
HGLOBAL OleDuplicateData(HGLOBAL source, CLIPFORMAT format, UINT flags);
// An enumerator over a copy of the n formats.
HRESULT SHCreateStdEnumFmtEtc(UINT n, const FORMATETC* formats, IEnumFORMATETC** ppenum);

// The paths of a DROPFILES block (wide, or narrow UTF-8, names).
std::vector<std::wstring> ReadDropFiles(const void* block, SIZE_T bytes);
