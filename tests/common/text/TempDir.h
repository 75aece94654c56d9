// A fresh folder under the system's temp folder, removed with its content.
#pragma once

#include <filesystem>
#include <fstream>
#include <string>

class TempDir
{
public:
    TempDir()
    {
        // mkdtemp writes the final name over the six X characters, so it needs a string that can
        // be changed. If it fails, m_path stays empty.
        std::string pattern = (std::filesystem::temp_directory_path() / "mailtext-XXXXXX").string();
        char* made = mkdtemp(pattern.data());
        if (made)
            m_path = made;
    }
    ~TempDir()
    {
        // The error-code forms keep exceptions out of the destructor. Links are skipped because
        // changing permissions follows a link and would alter its target; remove_all then deletes
        // the link itself.
        std::error_code ec;
        // Read-only entries left by a test must not stop the clean-up.
        for (auto it = std::filesystem::recursive_directory_iterator(m_path, ec);
             !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec))
            if (!it->is_symlink())
                std::filesystem::permissions(it->path(), std::filesystem::perms::owner_all,
                                             std::filesystem::perm_options::add, ec);
        std::filesystem::remove_all(m_path, ec);
    }
    const std::filesystem::path& path() const { return m_path; }
    std::wstring wide() const { return m_path.wstring(); }

    static void WriteFile(const std::filesystem::path& p, const std::string& content)
    {
        // Missing parent folders are made first, so a test can write a nested file in one call.
        std::filesystem::create_directories(p.parent_path());
        // The temporary stream closes at the end of the statement, so the content can be read
        // right afterwards.
        std::ofstream(p, std::ios::binary) << content;
    }
    static std::string ReadFile(const std::filesystem::path& p)
    {
        std::ifstream in(p, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }

private:
    std::filesystem::path m_path;
};
