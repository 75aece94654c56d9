// The security-center account record is the suite's: records/SecurityAccountInfo.h.
#pragma once

#include "records/SecurityAccountInfo.h"
