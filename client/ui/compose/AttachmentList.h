// The attachment tile list: a grid of 200 x 42 tiles with click, Ctrl and
// Shift selection, a gliding wheel and dragging the selected files out. The
// mode tells its window: 1 mail detail window, 2 mail view, 3 compose window.
#pragma once

#include "client/ui/compose/AttachmentListElement.h"
#include "client/ui/compose/SelfDataObject.h"

#include <set>
#include <string>
#include <vector>

struct AttachmentTileRecord
{
    int nIndex = 0;
    bool bSelected = false;
    std::wstring strPath;
};

// One tile's cached file in a drag (the mail list's rows have their own entry).
struct TileDragEntry
{
    int nIndex = 0;
    std::wstring strPath;
};

// The wheel's timer on the list.
inline constexpr UINT kAttachmentWheelTimer = 10;

class CUITileLayoutEx : public DuiLib::CTileLayoutUI
{
public:
    void SetPos(RECT rc, bool bNeedInvalidate = true) override;
};

class CAttachmentList : public CUITileLayoutEx
{
public:
    CAttachmentList(int mode, void* owner);
    ~CAttachmentList() override;

    LPCTSTR GetClass() const override { return L"AttachmentList"; }
    LPVOID GetInterface(LPCTSTR pstrName) override;
    void DoEvent(DuiLib::TEventUI& event) override;

    CAttachmentListElement* AddAttachment(const EmailAttachItem& record, const std::wstring& folder,
                                          bool large);
    CAttachmentListElement* AddLocalFile(const std::wstring& path, bool readOnly, bool large);
    CAttachmentListElement* AddCloudAttachment(const std::wstring& descriptor, bool readOnly);
    bool HasAttachmentNamed(const std::wstring& name);
    CAttachmentListElement* FindItemByName(const std::wstring& name);
    void SetAllReadOnly(bool readOnly);
    void ClearSelection();
    void RemoveAll() override;
    // Taking one tile out takes its record too and renumbers the later ones.
    bool Remove(DuiLib::CControlUI* pControl, bool bDoNotDestroy = false) override;
    bool RemoveAt(int iIndex, bool bDoNotDestroy = false) override;

    // 1 drag it, 2 large and left out, -1 missing and left out, 0 skip.
    int PrepareDragItem(int index);

    const std::set<int>& SelectedIndices() const { return m_setSelected; }
    int Anchor() const { return m_nAnchor; }
    int Current() const { return m_nCurrent; }
    int WheelSpeed() const { return m_nWheelSpeed; }
    int WheelTotal() const { return m_nWheelTotal; }
    int WheelRemaining() const { return m_nWheelRemaining; }
    const std::vector<AttachmentTileRecord>& Records() const { return m_records; }
    int GetMode() const { return m_nMode; }
    void* GetOwner() const { return m_pOwner; }
    // The lists that exist now (user-interface thread).
    static const std::vector<CAttachmentList*>& LiveLists();

private:
    CAttachmentListElement* TileAt(int index) const;
    CAttachmentListElement* AddTile(const EmailAttachItem& record, const std::wstring& folder, bool large,
                                    const std::wstring* cloudPath);
    void Select(int index);
    void Unselect(int index);
    void Unmark(CAttachmentListElement* tile, int index);
    void OnButtonUp();
    void OnWheel(WPARAM wParam);
    void OnWheelTick();
    void StopGlide();
    void OnMouseMove(POINT pt);
    void StartDragOut(POINT pt);
    void ReleaseDragObjects();

    std::set<int> m_setSelected;
    void* m_pOwner = nullptr;
    int m_nWheelSpeed = 0;
    int m_nWheelTotal = 0;
    int m_nWheelRemaining = 0;
    std::vector<AttachmentTileRecord> m_records;
    std::vector<TileDragEntry> m_dragList;
    int m_nAnchor = -1;
    int m_nCurrent = -1;
    POINT m_ptPress{0, 0};
    int m_nModifier = -1;
    std::wstring m_strDragMessage;
    bool m_bButtonPressed = false;
    bool m_bDragging = false;
    bool m_bSomeUnavailable = false;
    CSelfDataObject* m_pDataObject = nullptr;
    CSelfDropSource* m_pDropSource = nullptr;
    int m_nMode = 0;
};
