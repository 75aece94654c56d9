// A picture of the desktop's icon theme, saved as PNG: the file lists of the
// cloud-disk view and the file box show files by their type's icon.
#pragma once

#include <gio/gio.h>
#include <string>

// The theme's picture of icon at size, written to target; false without a
// display or an icon.
bool SaveThemeIcon(GIcon* icon, int size, const std::string& target);
