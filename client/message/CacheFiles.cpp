#include "client/message/CacheFiles.h"

#include "common/MailCache.h"

#include <fcntl.h>
#include <pthread.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <system_error>
#include <thread>

namespace {

class FolderThread;

// One open, the writes and a close: no stream buffer, which costs a status
// call per file. With bUnlock, a file left read-only by an earlier store of
// the mail is made writable, only when it refuses the open. A new file is
// made with its final mode; one that was there gets it through the open
// file, sparing a second walk of the path.
bool WriteNativeFile(const std::string& native, std::string_view data, bool bUnlock = false,
                     bool* opened = nullptr, mode_t finalMode = 0)
{
    int fd = -1;
    if (finalMode) {
        fd = open(native.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, finalMode);
        if (fd >= 0)
            finalMode = 0;
    }
    if (fd < 0)
        fd = open(native.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd < 0 && bUnlock && errno == EACCES && chmod(native.c_str(), 0600) == 0)
        fd = open(native.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (opened)
        *opened = fd >= 0;
    if (fd < 0)
        return false;
    bool ok = true;
    for (size_t done = 0; ok && done < data.size();) {
        const ssize_t n = write(fd, data.data() + done, data.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        ok = n > 0;
        done += ok ? static_cast<size_t>(n) : 0;
    }
    if (finalMode)
        fchmod(fd, finalMode);
    return close(fd) == 0 && ok;
}

// A required file (the mail's .eml) appears under its name only whole: it is
// written beside it and renamed over it, so a reader that finds it (a
// decryption, a body check) never reads it half written or truncated.
bool WriteWholeNativeFile(const std::string& native, std::string_view data, bool bUnlock = false,
                          bool* opened = nullptr, mode_t finalMode = 0)
{
    const std::string writing = native + ".part";
    if (!WriteNativeFile(writing, data, bUnlock, opened, finalMode)) {
        unlink(writing.c_str());
        return false;
    }
    if (rename(writing.c_str(), native.c_str()) == 0)
        return true;
    unlink(writing.c_str());
    return false;
}

} // namespace

struct CacheFiles::File
{
    std::string native;
    std::string owned;
    std::string_view borrowed;
    bool isBorrowed;
    bool unlock;
    mode_t mode;
    Done done;
    bool required;
    std::string_view Data() const { return isBorrowed ? borrowed : std::string_view(owned); }
};

// A folder and its first file on the folder thread. The caller keeps it
// until the thread has marked it finished.
struct CacheFiles::Ahead
{
    FolderThread* thread = nullptr;
    std::wstring folder;
    const File* file = nullptr;
    bool made = false;
    bool written = false;
    std::atomic<bool> finished{false};
};

namespace {

// The one thread that makes folders ahead, for every caller in the process.
// Its work for a caller is always awaited before the caller's parse returns,
// so it holds nothing past that. It is stopped and joined as the process's
// statics go; a caller still parsing then (an engine thread that has not
// ended yet) has its folders made on its own thread. The object itself stays,
// since such a caller may still reach it.
class FolderThread
{
public:
    using Job = CacheFiles::Ahead;

    // Null when no thread could be started. A child made by fork has none of
    // its parent's threads: it starts its own.
    static FolderThread* Get()
    {
        static const bool registered = [] {
            pthread_atfork(nullptr, nullptr, [] {
                // The parent's stays reachable, not leaked, in the child.
                if (s_instance) {
                    s_instance->m_earlier = s_abandoned;
                    s_abandoned = s_instance;
                    s_instance = nullptr;
                }
            });
            return true;
        }();
        (void)registered;
        std::lock_guard<std::mutex> hold(s_startLock);
        if (!s_instance && !s_failed) {
            static FolderThreadEnd end;
            auto* made = new FolderThread;
            try {
                made->m_thread = std::thread([made] { made->Run(); });
                s_instance = made;
            } catch (const std::system_error&) {
                delete made;
                s_failed = true;
            }
        }
        return s_instance;
    }

    void Submit(Job* job)
    {
        {
            std::lock_guard<std::mutex> hold(m_lock);
            if (!m_stopping) {
                m_jobs.push_back(job);
                m_queued.store(true, std::memory_order_relaxed);
                job = nullptr;
            }
        }
        if (job)
            Work(*job);
        else
            m_wake.notify_one();
    }

    static void EndRunning()
    {
        std::lock_guard<std::mutex> hold(s_startLock);
        if (s_instance)
            s_instance->Stop();
    }

    void Wait(const Job* job)
    {
        if (SpinUntil([job] { return job->finished.load(std::memory_order_acquire); }))
            return;
        std::unique_lock<std::mutex> hold(m_lock);
        m_finished.wait(hold, [job] { return job->finished.load(std::memory_order_relaxed); });
    }

private:
    // Ends the thread once the jobs queued before are done.
    void Stop()
    {
        {
            std::lock_guard<std::mutex> hold(m_lock);
            m_stopping = true;
            m_queued.store(true, std::memory_order_relaxed);
        }
        m_wake.notify_one();
        if (m_thread.joinable())
            m_thread.join();
    }

private:
    struct FolderThreadEnd
    {
        ~FolderThreadEnd() { EndRunning(); }
    };

    void Work(Job& job)
    {
        job.made = MakeMailStoreFolder(job.folder);
        if (job.made)
            job.written = WriteWholeNativeFile(job.file->native, job.file->Data(), job.file->unlock, nullptr,
                                               job.file->mode);
        {
            std::lock_guard<std::mutex> hold(m_lock);
            job.finished.store(true, std::memory_order_release);
        }
        m_finished.notify_all();
    }

    void Run()
    {
        for (;;) {
            // Mails mostly come one after another: the next is looked for a
            // while before the thread sleeps, which spares both threads the
            // wake-up.
            SpinUntil([this] { return m_queued.load(std::memory_order_relaxed); });
            Job* job;
            {
                std::unique_lock<std::mutex> hold(m_lock);
                m_wake.wait(hold, [this] { return !m_jobs.empty() || m_stopping; });
                if (m_jobs.empty())
                    return;
                job = m_jobs.front();
                m_jobs.pop_front();
                m_queued.store(!m_jobs.empty() || m_stopping, std::memory_order_relaxed);
            }
            Work(*job);
        }
    }

    // About a tenth of a millisecond of looking before a sleep.
    template <typename Ready>
    static bool SpinUntil(Ready ready)
    {
        const auto until = std::chrono::steady_clock::now() + std::chrono::microseconds(100);
        for (unsigned i = 1;; ++i) {
            if (ready())
                return true;
#if defined(__x86_64__) || defined(__i386__)
            __builtin_ia32_pause();
#endif
            if (i % 32 == 0 && std::chrono::steady_clock::now() >= until)
                return ready();
        }
    }

    static inline std::mutex s_startLock;
    static inline FolderThread* s_instance = nullptr;
    static inline FolderThread* s_abandoned = nullptr;
    static inline bool s_failed = false;

    std::mutex m_lock;
    std::condition_variable m_wake;
    std::condition_variable m_finished;
    std::deque<Job*> m_jobs;
    std::atomic<bool> m_queued{false};
    bool m_stopping = false;
    std::thread m_thread;
    FolderThread* m_earlier = nullptr;
};

} // namespace

void CacheFiles::EndFolderThread()
{
    FolderThread::EndRunning();
}

CacheFiles::CacheFiles() = default;

CacheFiles::CacheFiles(std::wstring folder) : m_folder(std::move(folder)), m_hold(true) {}

CacheFiles::~CacheFiles()
{
    // The thread may still be reading the held file.
    FinishAhead();
}

void CacheFiles::AddRequired(std::string native, std::string_view data)
{
    Hold({std::move(native), {}, data, true, false, 0, {}, true});
}

void CacheFiles::AddData(std::string native, std::string_view data, std::string& storage, bool unlock,
                         mode_t mode, Done done)
{
    if (data.data() == storage.data())
        Hold({std::move(native), std::move(storage), {}, false, unlock, mode, std::move(done), false});
    else
        Hold({std::move(native), {}, data, true, unlock, mode, std::move(done), false});
}

void CacheFiles::StartAhead()
{
    if (!m_hold || m_made || m_failed || m_ahead || m_held.size() != 1 || !m_held.front().required)
        return;
    FolderThread* thread = FolderThread::Get();
    if (!thread)
        return;
    // Room for the attachments, so that the first file stays where it is.
    m_held.reserve(8);
    m_ahead = std::make_unique<Ahead>();
    m_ahead->thread = thread;
    m_ahead->folder = m_folder;
    m_ahead->file = &m_held.front();
    thread->Submit(m_ahead.get());
}

void CacheFiles::FinishAhead()
{
    if (!m_ahead)
        return;
    m_ahead->thread->Wait(m_ahead.get());
    m_made = m_ahead->made;
    m_failed = !m_ahead->made || !m_ahead->written;
    m_held.erase(m_held.begin());
    m_ahead.reset();
}

bool CacheFiles::Flush()
{
    FinishAhead();
    if (!m_failed && !m_made && !m_held.empty()) {
        m_made = MakeMailStoreFolder(m_folder);
        m_failed = !m_made;
    }
    for (File& f : m_held) {
        if (m_failed)
            break;
        Write(f);
    }
    m_held.clear();
    m_heldBytes = 0;
    return !m_failed;
}

bool CacheFiles::FolderMade()
{
    FinishAhead();
    return m_made;
}

void CacheFiles::Hold(File f)
{
    if (!m_hold) {
        Write(f);
        return;
    }
    // The first file's place must not move while the folder thread reads it.
    if (m_ahead && m_held.size() == m_held.capacity())
        FinishAhead();
    if (m_failed)
        return;
    m_heldBytes += f.Data().size();
    m_held.push_back(std::move(f));
    if (m_heldBytes > kHeldBytes)
        Flush();
}

void CacheFiles::Write(const File& f)
{
    bool opened = false;
    const bool written = f.required ? WriteWholeNativeFile(f.native, f.Data(), f.unlock, &opened, f.mode)
                                    : WriteNativeFile(f.native, f.Data(), f.unlock, &opened, f.mode);
    if (f.done)
        f.done(opened, written);
    if (f.required && !written)
        m_failed = true;
}
