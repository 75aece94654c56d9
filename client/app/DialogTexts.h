// The texts client_app shows, by text-table id (10308 caption, 10319 and
// 10320 the update prompt, 10376 to 10378 the dialog messages, 10091 and
// 10093 to 10096 the tray menu). The text table lives above this library:
// the program installs it as the source at start; until then, and for an
// entry the table leaves empty, the English text answers.
#pragma once

#include <string>

using UITextSource = std::wstring (*)(unsigned id);

// Null goes back to the English texts.
void SetUITextSource(UITextSource source);
std::wstring DialogText(unsigned id);
