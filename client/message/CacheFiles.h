// The files of one mail's cache folder, as a parse into the cache writes them.
#pragma once

#include <sys/types.h>

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

// A parse into the cache holds a folder's files until the mail is read, then
// makes the folder and writes them one after another: calls into the file
// system cost more with the parse's own work between them. Past kHeldBytes
// they go out at once, so that a large mail is not held in memory twice
// over. Without a folder to make, each is written as it comes.
//
// A new folder and its first, required file can instead be started ahead
// (StartAhead), on a thread of their own, while the caller's thread parses
// the mail; whatever asks after the folder waits for that first.
class CacheFiles
{
public:
    // Told whether the file was opened and whether it was written whole.
    using Done = std::function<void(bool opened, bool written)>;

    CacheFiles();
    explicit CacheFiles(std::wstring folder);
    ~CacheFiles();
    CacheFiles(const CacheFiles&) = delete;
    CacheFiles& operator=(const CacheFiles&) = delete;

    // A file without which the folder is not kept: when it fails, nothing
    // after it is written. Its bytes stay where they are until then.
    void AddRequired(std::string native, std::string_view data);
    // Bytes from ExtractData: borrowed where they are a view that outlives
    // the writing, else taken over from storage.
    void AddData(std::string native, std::string_view data, std::string& storage, bool unlock = false,
                 mode_t mode = 0, Done done = {});

    // Makes the folder and writes the one required file held so far on the
    // folder thread. Nothing else may be held yet; without that thread the
    // work waits for Flush as before.
    void StartAhead();

    // False when the folder could not be made or a required file failed.
    bool Flush();
    bool FolderMade();

    // Ends the folder thread once the work queued on it is done; folders
    // started ahead later are made on the caller's thread. For the
    // program's end, after the engine.
    static void EndFolderThread();

    // Opaque here; the folder thread reads both.
    struct File;
    struct Ahead;

private:
    static constexpr size_t kHeldBytes = 4 << 20;

    void Hold(File f);
    void Write(const File& f);
    void FinishAhead();

    std::wstring m_folder;
    bool m_hold = false;
    bool m_made = false;
    bool m_failed = false;
    std::vector<File> m_held;
    size_t m_heldBytes = 0;
    std::unique_ptr<Ahead> m_ahead;
};
