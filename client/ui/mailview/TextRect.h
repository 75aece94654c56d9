// The text area helper is a shared control's: cloud/view/controls/TextRect.h.
#pragma once

#include "cloud/view/controls/TextRect.h"
