// An animated GIF: every frame decoded once (gdk-pixbuf) with its delay,
// shown in turn on a toolkit timer.
#pragma once

#include "platform/dui/UIControl.h"

#include <vector>

namespace DuiLib {

class CGifAnimUI : public CControlUI
{
public:
    CGifAnimUI() = default;
    ~CGifAnimUI() override;

    LPCTSTR GetClass() const override;
    LPVOID GetInterface(LPCTSTR pstrName) override;
    void DoInit() override;
    void DoEvent(TEventUI& event) override;
    void SetAttribute(LPCTSTR pstrName, LPCTSTR pstrValue) override;
    void PaintBkImage(HDC hDC) override;
    void SetVisible(bool bVisible = true) override;

    void SetBkImage(LPCTSTR pStrImage);
    void SetAutoPlay(bool bIsAuto = true) { m_bAutoPlay = bIsAuto; }
    bool IsAutoPlay() const { return m_bAutoPlay; }
    void PlayGif();
    void PauseGif();
    void StopGif();

    int GetFrameCount() const { return static_cast<int>(m_frames.size()); }
    // Milliseconds the frame stays (at least 10, as browsers show GIFs).
    UINT GetFrameDelay(int frame) const;
    int GetCurrentFrame() const { return m_nFrame; }
    bool IsPlaying() const { return m_bPlaying; }

protected:
    // Decodes the frames once; false without a picture.
    bool Load();
    void Free();

    struct Frame
    {
        cairo_surface_t* surface;
        UINT delayMs;
    };
    std::vector<Frame> m_frames;
    int m_nFrame = 0;
    bool m_bAutoPlay = true;
    bool m_bPlaying = false;
    bool m_bLoaded = false;
};

} // namespace DuiLib
