// Whole-file helpers of the secure-mail tests.
#pragma once

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace securetest {

// Reads and writes whole files in binary mode, so CR LF pairs and NUL bytes survive; a file that
// cannot be opened reads as empty.
inline std::string Read(const std::filesystem::path& p)
{
    std::ifstream in(p, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

inline void Write(const std::filesystem::path& p, const std::string& data)
{
    std::ofstream(p, std::ios::binary) << data;
}

} // namespace securetest
