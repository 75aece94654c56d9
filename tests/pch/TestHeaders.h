// The outside headers most test programs parse: GoogleTest, GoogleMock, the
// standard library, the mail library and the web peers' server library.
// Precompiled once per build and put in front of every test source, they
// halve a test file's compile time. Only outside headers go
// here, so that no test sees a name of ours it did not include.
#pragma once

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <httplib.h>
#include <vmime/vmime.hpp>
