// Files of distinct binary content to attach, written into a folder.
#pragma once

#include <filesystem>
#include <fstream>
#include <map>
#include <string>

namespace compose_test {

// "<prefix><i>.bin" for i below count, each of another size; name to bytes.
inline std::map<std::string, std::string> WriteBinaryFiles(const std::filesystem::path& dir,
                                                           const std::string& prefix, int count)
{
    std::filesystem::create_directories(dir);
    std::map<std::string, std::string> files;
    for (int i = 0; i < count; ++i) {
        std::string data(2000 + i * 700, '\0');
        for (size_t k = 0; k < data.size(); ++k)
            data[k] = static_cast<char>(k * (i + 3) + i);
        const std::string name = prefix + std::to_string(i) + ".bin";
        std::ofstream(dir / name, std::ios::binary) << data;
        files[name] = data;
    }
    return files;
}

} // namespace compose_test
