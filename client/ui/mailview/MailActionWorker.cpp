// The mail action worker: not built yet, so a started command only frees its
// record.
#include "client/ui/mailview/MailAction.h"

unsigned MailActionThreadProc(MailActionRecord* record)
{
    delete record;
    return 1;
}
