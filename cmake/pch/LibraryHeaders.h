// The outside headers most of the libraries' sources parse: the standard
// library and the mail library. Precompiled once per build and put in front
// of every library source (mail_library_headers in MailTargets.cmake). Only
// outside headers go here, so that no source sees a name of ours it did not
// include.
#pragma once

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <filesystem>
#include <fstream>
#include <functional>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <vmime/vmime.hpp>
