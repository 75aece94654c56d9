// Puts the small windows at the mail view's disposal: its receive-progress
// window and the calls the windows make of the view. The program calls it
// once before the main window is built.
#pragma once

void InstallSmallWindowsInMailView();
