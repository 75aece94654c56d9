// The mail records are the suite's: records/MailRecords.h.
#pragma once

#include "records/MailRecords.h"
