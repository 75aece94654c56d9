// The user roads' read-only control query (RoadQuery.cpp), in test builds
// only (MAIL_ROAD_QUERY). The painting keeps a note of the texts it draws, by
// window and place, so that a road can read what a user sees where the text
// comes from a model rather than from a control (the mail list's cells).
#pragma once

#ifdef MAIL_ROAD_QUERY

#include "platform/win/WinTypes.h"

namespace DuiLib {

class CPaintManagerUI;

// A text drawn at rc (client coordinates of the manager's window).
void DuiRoadNoteText(CPaintManagerUI* pm, const RECT& rc, const wchar_t* text);
// Drops the notes of texts that lie inside rc: it is about to be painted again.
void DuiRoadForgetTexts(CPaintManagerUI* pm, const RECT& rc);
// Starts answering the query once; called when the user-interface thread is claimed.
void DuiStartRoadQuery();

} // namespace DuiLib

#endif
