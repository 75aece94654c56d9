// The toolkit in one include.
#pragma once

#include "platform/dui/WinUser.h"
#include "platform/dui/UIBase.h"
#include "platform/dui/UIManager.h"
#include "platform/dui/UIRender.h"
#include "platform/dui/UIControl.h"
#include "platform/dui/UIContainer.h"
#include "platform/dui/UIScrollBar.h"
#include "platform/dui/UILabel.h"
#include "platform/dui/UIEdit.h"
#include "platform/dui/UIList.h"
#include "platform/dui/UIDlgBuilder.h"
#include "platform/dui/WindowImplBase.h"
#include "platform/dui/Backend.h"
