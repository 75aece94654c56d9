// The picture area: one picture, loaded with gdk-pixbuf and drawn into the
// control's whole rectangle, scaled once per size with bilinear filtering.
#pragma once

#include "platform/dui/UIlib.h"

#include <string>

typedef struct _GdkPixbuf GdkPixbuf;

namespace reader {

class CPictureAreaUI : public DuiLib::CControlUI
{
public:
    ~CPictureAreaUI() override;
    LPCTSTR GetClass() const override;
    LPVOID GetInterface(LPCTSTR pstrName) override;

    // False when the file is no picture gdk-pixbuf can read (of an animation,
    // the first frame is kept).
    bool Load(const std::wstring& path);
    SIZE GetPictureSize() const;
    void PaintBkImage(HDC hDC) override;

private:
    GdkPixbuf* m_pPixbuf = nullptr;
    // The picture scaled to the last drawn size: filtering a large picture
    // down on every paint is what makes redraws slow.
    GdkPixbuf* m_pScaled = nullptr;
};

// Where a w×h picture goes in a W×H client area: scaled down only, centred.
RECT FitPicture(SIZE client, SIZE picture);

} // namespace reader
