// An animated GIF whose frames advance on timer 100 by the delays stored in
// the file; showing starts it, hiding stops it at the first frame. A picture
// that is not a GIF is shown still.
#pragma once

#include "platform/dui/UIGifAnim.h"

class CGifAnimUIEx : public DuiLib::CGifAnimUI
{
public:
    CGifAnimUIEx() = default;
    ~CGifAnimUIEx() override;

    LPCTSTR GetClass() const override;
    LPVOID GetInterface(LPCTSTR pstrName) override;
    void SetVisible(bool bVisible = true) override;
    void DoInit() override;
    void DoEvent(DuiLib::TEventUI& event) override;
    void SetAttribute(LPCTSTR pstrName, LPCTSTR pstrValue) override;
    void DoPaint(HDC hDC, const RECT& rcPaint) override;
    void PaintBkImage(HDC hDC) override;

    void SetBkImage(LPCTSTR name);
    void LoadGif();
    void StartAnimation();
    void StopAnimation();
    void OnTimer();

    bool IsAnimating() const { return m_bAnimating; }
    bool IsLoaded() const { return !m_frames.empty(); }
    unsigned GetFrameIndex() const { return static_cast<unsigned>(m_nFrame); }
    unsigned GetFrameTotal() const { return static_cast<unsigned>(m_frames.size()); }
    // Milliseconds the current frame stays: its delay, 100 for a delay of 0.
    UINT CurrentFrameWait() const;

    static constexpr UINT kTimerId = 100;

private:
    bool m_bAutoSize = false;
    bool m_bAnimating = false;
    bool m_bStill = false;
};
