// The list row counts on their own, so that reading them (the main window
// does on every message) does not bring in the lists and the task centre.
#include "client/transfer/GrellinList.h"

int g_nUploadRowCount = -1;
int g_nDownloadRowCount = 0;
