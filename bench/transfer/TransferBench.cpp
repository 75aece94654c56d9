// transfer_bench [MiB]   (default 1024)
// Uploads and downloads one file of random bytes through the transfer
// library against cloud_peer (its own process, a fresh store each time), over
// plain HTTP and HTTPS, and prints "name: value unit" lines: the library's
// phases and, measured in the same run, a bare libcurl client on one kept
// connection posting the same 2 MiB chunks to /file/uploadChunk and getting
// the whole file in one GET into a file (as a command-line download writes
// it), and OpenSSL's MD5 rate over the same file. A download cannot pass the
// MD5 rate: every byte is checked against the server's MD5 before the file is
// given its name. Each download also prints the processor seconds of client
// and peer: on a machine with no idle processor the rate follows their sum,
// the MD5's share included, more than the slowest thread.
#include "common/CommonFunction.h"
#include "peers/cloud/CloudPeerProcess.h"
#include "platform/grellin/Grellin.h"

#include <curl/curl.h>
#include <openssl/evp.h>
#include <openssl/rand.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sys/resource.h>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

const char* kUser = "bench@example.com";
const char* kPassword = "bench";

double Seconds(Clock::time_point a, Clock::time_point b)
{
    return std::chrono::duration<double>(b - a).count();
}

std::string Hex(const unsigned char* d, unsigned n)
{
    std::string out;
    for (unsigned i = 0; i < n; ++i)
        out += "0123456789abcdef"[d[i] >> 4], out += "0123456789abcdef"[d[i] & 15];
    return out;
}

std::string Md5Of(const char* data, size_t n)
{
    unsigned char d[16];
    unsigned len = 0;
    EVP_Digest(data, n, d, &len, EVP_md5(), nullptr);
    return Hex(d, len);
}

// Whole-file MD5 in 1 MiB reads; the seconds it took.
double Md5Rate(const std::string& path, std::string& md5)
{
    auto start = Clock::now();
    EVP_MD_CTX* ctx = EVP_MD_CTX_new();
    EVP_DigestInit_ex(ctx, EVP_md5(), nullptr);
    std::ifstream in(path, std::ios::binary);
    std::vector<char> buf(1 << 20);
    while (in.read(buf.data(), static_cast<std::streamsize>(buf.size())) || in.gcount() > 0)
        EVP_DigestUpdate(ctx, buf.data(), static_cast<size_t>(in.gcount()));
    unsigned char d[16];
    unsigned len = 0;
    EVP_DigestFinal_ex(ctx, d, &len);
    EVP_MD_CTX_free(ctx);
    md5 = Hex(d, len);
    return Seconds(start, Clock::now());
}

long StatusKb(const char* key)
{
    std::ifstream in("/proc/self/status");
    std::string line;
    while (std::getline(in, line))
        if (line.rfind(key, 0) == 0)
            return std::strtol(line.c_str() + strlen(key), nullptr, 10);
    return 0;
}

// Processor seconds (user and system) of this process and of the peer's.
struct Cpu
{
    double client = 0, clientSys = 0, peer = 0;
    static double Of(const timeval& t) { return static_cast<double>(t.tv_sec) + t.tv_usec / 1e6; }
    static Cpu Now(pid_t peerPid)
    {
        Cpu c;
        rusage u;
        getrusage(RUSAGE_SELF, &u);
        c.clientSys = Of(u.ru_stime);
        c.client = Of(u.ru_utime) + c.clientSys;
        std::ifstream in("/proc/" + std::to_string(peerPid) + "/stat");
        std::string text((std::istreambuf_iterator<char>(in)), {});
        // Fields 14 and 15 (utime, stime), counted after the command's ")".
        unsigned long long user = 0, sys = 0;
        const size_t close = text.rfind(')');
        if (close != std::string::npos &&
            sscanf(text.c_str() + close + 2, "%*c %*d %*d %*d %*d %*d %*u %*u %*u %*u %*u %llu %llu", &user,
                   &sys) == 2)
            c.peer = static_cast<double>(user + sys) / static_cast<double>(sysconf(_SC_CLK_TCK));
        return c;
    }
};

void PrintCpu(const char* scheme, const char* name, const Cpu& a, const Cpu& b)
{
    printf("%s %s_cpu: client %.3f s (system %.3f s), peer %.3f s\n", scheme, name, b.client - a.client,
           b.clientSys - a.clientSys, b.peer - a.peer);
}

void ResetPeakRss()
{
    std::ofstream("/proc/self/clear_refs") << "5";
}

// Before each timed phase: what earlier phases left to write back is
// written now, so no phase pays for another's.
void Settle()
{
    sync();
}

struct Peer
{
    CloudPeerProcess process;
    std::string store;
    std::wstring cookie;
    bool https;
    bool Start(bool tls)
    {
        https = tls;
        store = peers::MakeTempFolder("transfer-bench-store");
        if (!process.Start(CLOUD_PEER, store, tls, std::string(kUser) + ":" + kPassword))
            return false;
        cookie = CloudSignIn(process.Port(), tls, kUser, kPassword);
        if (tls) {
            std::string folder = fs::canonical("/proc/self/exe").parent_path().string() + "/vrelk";
            fs::create_directories(folder);
            fs::copy_file(process.Certificate(), folder + "/VantryServer.cer", fs::copy_options::overwrite_existing);
        }
        return !cookie.empty();
    }
    ~Peer()
    {
        process.Kill();
        std::error_code ec;
        fs::remove_all(store, ec);
    }
    std::string Url(const std::string& path) const
    {
        return (https ? "https://127.0.0.1:" : "http://127.0.0.1:") + std::to_string(process.Port()) + path;
    }
    std::string CookieValue() const
    {
        std::string line(cookie.begin(), cookie.end());
        return line.substr(strlen("Cookie:"));
    }
};

std::shared_ptr<CGrellinPacket> Packet(const Peer& peer)
{
    auto p = CGrellin::GetPacketTransfer();
    p->m_strServerName = peer.https ? L"localhost" : L"127.0.0.1";
    p->m_nServerPort = static_cast<uint16_t>(peer.process.Port());
    p->m_bHttps = peer.https;
    p->m_strCookie = peer.cookie;
    p->m_strUserName = p->m_strAccountID = kUser;
    p->m_strTaskCreateTime = CommonFunction::GetLocalTimeStamp();
    return p;
}

struct Run
{
    Clock::time_point md5Noted, idNoted;
    int pauseAt = 0;
    int status = 0;
    void Go(std::shared_ptr<CGrellinPacket>& p)
    {
        CGrellin grellin;
        grellin.StartGrellinTask(
            p,
            [this](const std::shared_ptr<CGrellinDBPacket>& r) {
                if (r->m_nOperation == (TABLE_UPDATE | TABLE_FIELD_MD5))
                    md5Noted = Clock::now();
                if (r->m_nOperation == (TABLE_UPDATE | TABLE_FIELD_FILEID))
                    idNoted = Clock::now();
                if (pauseAt && (r->m_nOperation & TABLE_FIELD_PERCENT)) {
                    std::lock_guard<CMYLock> hold(r->m_sptrPacket->m_lock);
                    if (r->m_sptrPacket->m_nPercent >= pauseAt)
                        r->m_sptrPacket->RequestStatus(PACKET_STATUS_PAUSED);
                }
            },
            [this](const std::shared_ptr<CGrellinPacket>& q) {
                std::lock_guard<CMYLock> hold(q->m_lock);
                status = q->m_nPacketStatus;
            });
    }
};

size_t Discard(char*, size_t size, size_t n, void*)
{
    return size * n;
}

size_t ToFile(char* data, size_t size, size_t n, void* file)
{
    return fwrite(data, size, n, static_cast<FILE*>(file)) * size;
}

CURL* Curl(const Peer& peer)
{
    CURL* c = curl_easy_init();
    curl_easy_setopt(c, CURLOPT_SSL_VERIFYPEER, 0L);
    curl_easy_setopt(c, CURLOPT_SSL_VERIFYHOST, 0L);
    curl_easy_setopt(c, CURLOPT_COOKIE, peer.CookieValue().c_str());
    curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, Discard);
    return c;
}

// The bare client's upload: the touch (not timed), then the chunks one after
// the other on one connection. The seconds of the chunks, or -1.
double CurlUpload(const Peer& peer, const std::string& path, uint64_t size, const std::string& md5,
                  const std::string& slices)
{
    CURL* c = Curl(peer);
    uint64_t chunks = (size + kGrellinChunkSize - 1) / kGrellinChunkSize;
    std::string form = "fileName=curl.bin&parentId=f-mybox&fileSize=" + std::to_string(size) + "&fileMd5=" + md5 +
                       "&sliceMd5=" + slices + "&chunkSize=2097152&chunkCount=" + std::to_string(chunks) +
                       "&fileTime=t&inheritSecurity=false&fileId=";
    std::string answer;
    curl_easy_setopt(c, CURLOPT_URL, peer.Url("/file/uploadTouch").c_str());
    curl_easy_setopt(c, CURLOPT_POSTFIELDS, form.c_str());
    curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, +[](char* d, size_t s, size_t n, void* out) {
        static_cast<std::string*>(out)->append(d, s * n);
        return s * n;
    });
    curl_easy_setopt(c, CURLOPT_WRITEDATA, &answer);
    if (curl_easy_perform(c) != CURLE_OK) {
        curl_easy_cleanup(c);
        return -1;
    }
    size_t at = answer.find("\"fileId\":\"");
    std::string id = at == std::string::npos ? "" : answer.substr(at + 10, answer.find('"', at + 10) - at - 10);
    curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, Discard);
    curl_slist* headers = curl_slist_append(nullptr, "Content-Type: application/octet-stream");
    curl_easy_setopt(c, CURLOPT_HTTPHEADER, headers);
    std::ifstream in(path, std::ios::binary);
    std::vector<char> chunk(kGrellinChunkSize);
    bool ok = !id.empty();
    Settle();
    auto start = Clock::now();
    for (uint64_t i = 0; ok && i < chunks; ++i) {
        in.read(chunk.data(), static_cast<std::streamsize>(chunk.size()));
        size_t n = static_cast<size_t>(in.gcount());
        std::string url = peer.Url("/file/uploadChunk?fileId=" + id + "&index=" + std::to_string(i) +
                                   "&md5=" + slices.substr(i * 32, 32));
        curl_easy_setopt(c, CURLOPT_URL, url.c_str());
        curl_easy_setopt(c, CURLOPT_POSTFIELDS, chunk.data());
        curl_easy_setopt(c, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(n));
        ok = curl_easy_perform(c) == CURLE_OK;
    }
    double seconds = Seconds(start, Clock::now());
    curl_slist_free_all(headers);
    curl_easy_cleanup(c);
    return ok ? seconds : -1;
}

// The bare client's download of the whole file into a file.
double CurlDownload(const Peer& peer, const std::string& fileId, const std::string& target, Cpu& before,
                    Cpu& after)
{
    CURL* c = Curl(peer);
    FILE* out = fopen(target.c_str(), "wb");
    curl_easy_setopt(c, CURLOPT_URL, peer.Url("/_peer/blob?fileId=" + fileId).c_str());
    curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, ToFile);
    curl_easy_setopt(c, CURLOPT_WRITEDATA, out);
    Settle();
    before = Cpu::Now(peer.process.Pid());
    auto start = Clock::now();
    bool ok = curl_easy_perform(c) == CURLE_OK;
    fclose(out);
    double seconds = Seconds(start, Clock::now());
    after = Cpu::Now(peer.process.Pid());
    curl_easy_cleanup(c);
    return ok ? seconds : -1;
}

std::string PeerText(const Peer& peer, const char* path)
{
    CURL* c = Curl(peer);
    std::string answer;
    curl_easy_setopt(c, CURLOPT_URL, peer.Url(path).c_str());
    curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, +[](char* d, size_t s, size_t n, void* out) {
        static_cast<std::string*>(out)->append(d, s * n);
        return s * n;
    });
    curl_easy_setopt(c, CURLOPT_WRITEDATA, &answer);
    curl_easy_perform(c);
    curl_easy_cleanup(c);
    return answer;
}

uint64_t PeerDownloaded(const Peer& peer)
{
    return std::strtoull(PeerText(peer, "/_peer/downloaded").c_str(), nullptr, 10);
}

// Where the last download asked to start ("Range: bytes=<start>-").
uint64_t LastRangeStart(const Peer& peer)
{
    std::string ranges = PeerText(peer, "/_peer/ranges");
    if (!ranges.empty() && ranges.back() == '\n')
        ranges.pop_back();
    const std::string last = ranges.substr(ranges.rfind('\n') + 1);
    unsigned long long start = 0;
    return sscanf(last.c_str(), "bytes=%llu-", &start) == 1 ? start : 0;
}

void Rate(const char* scheme, const char* name, double seconds, double mib)
{
    printf("%s %s: %.3f s (%.1f MiB/s)\n", scheme, name, seconds, seconds > 0 ? mib / seconds : 0.0);
}

bool Scheme(bool https, const std::string& folder, const std::string& source, uint64_t size,
            const std::string& md5, const std::string& slices)
{
    const char* scheme = https ? "https" : "http";
    double mib = static_cast<double>(size) / (1 << 20);
    long rssBefore = StatusKb("VmRSS:");
    ResetPeakRss();

    Peer peer;
    if (!peer.Start(https))
        return false;
    auto up = Packet(peer);
    up->m_nTaskType = 1;
    up->m_strTaskType = "文件上传";
    up->m_strFileParentID = "f-mybox";
    up->m_strFileUploadTouchURL = L"/file/uploadTouch";
    up->m_strURL = L"/file/uploadChunk";
    up->m_strFullFileName = source;
    up->m_strInheritSecurity = "false";
    up->m_nFileSize = size;
    CommonFunction::GetFileTimeString(source, up->m_strFileTime);
    up->m_nChunkCount = static_cast<uint32_t>((size + kGrellinChunkSize - 1) / kGrellinChunkSize);
    Run upload;
    Settle();
    auto start = Clock::now();
    upload.Go(up);
    auto end = Clock::now();
    if (upload.status != PACKET_STATUS_SUCCESS)
        return false;
    Rate(scheme, "upload_hash_phase", Seconds(start, upload.md5Noted), mib);
    Rate(scheme, "upload_transfer_phase", Seconds(upload.idNoted, end), mib);
    Rate(scheme, "upload_total", Seconds(start, end), mib);

    auto down = Packet(peer);
    down->m_nTaskType = 2;
    down->m_strTaskType = "文件下载";
    down->m_strURL = L"/cnode/rangeDownload";
    down->m_strFullFileName = folder + "/down.bin";
    down->m_nFileSize = size;
    down->m_strFileID = up->m_strFileID;
    down->m_strFileVersion = "-1";
    Run download;
    Settle();
    Cpu before = Cpu::Now(peer.process.Pid());
    start = Clock::now();
    download.Go(down);
    end = Clock::now();
    Cpu after = Cpu::Now(peer.process.Pid());
    if (download.status != PACKET_STATUS_SUCCESS)
        return false;
    Rate(scheme, "download", Seconds(start, end), mib);
    PrintCpu(scheme, "download", before, after);
    fs::remove(folder + "/down.bin");
    Cpu curlBefore, curlAfter;
    Rate(scheme, "baseline_curl_download",
         CurlDownload(peer, up->m_strFileID, folder + "/curl.bin", curlBefore, curlAfter), mib);
    PrintCpu(scheme, "baseline_curl_download", curlBefore, curlAfter);
    fs::remove(folder + "/curl.bin");

    // Paused at half and resumed: the bytes the peer sent beyond the file's
    // size. These are bytes still in flight in the sockets' buffers when the
    // client paused, or read and dropped by the client: an upper bound.
    uint64_t sentBefore = PeerDownloaded(peer);
    down->m_strFileMD5.clear();
    down->SetStatus(PACKET_STATUS_WAITING, true);
    Run half;
    half.pauseAt = 50;
    half.Go(down);
    std::error_code ec;
    uint64_t kept = fs::file_size(folder + "/down.bin.part", ec);
    down->SetStatus(PACKET_STATUS_WAITING, true);
    Run rest;
    rest.Go(down);
    if (half.status != PACKET_STATUS_PAUSED || rest.status != PACKET_STATUS_SUCCESS) {
        fprintf(stderr, "resume: %d then %d (code %d)\n", half.status, rest.status, down->m_nErrorCode);
        return false;
    }
    // Fetched again: what the resumed request asked for of the bytes the
    // partial file already held.
    const uint64_t resumedAt = LastRangeStart(peer);
    printf("%s download_resume_refetched: %llu bytes (paused at %llu, resumed at %llu)\n", scheme,
           static_cast<unsigned long long>(kept > resumedAt ? kept - resumedAt : 0),
           static_cast<unsigned long long>(kept), static_cast<unsigned long long>(resumedAt));
    // Sent by the peer but never asked for twice: bytes in the sockets'
    // buffers when the client paused, read and dropped.
    printf("%s download_resume_in_flight: %llu bytes\n", scheme,
           static_cast<unsigned long long>(PeerDownloaded(peer) - sentBefore - size));
    fs::remove(folder + "/down.bin");
    printf("%s client_peak_rss_growth: %.1f MiB\n", scheme, (StatusKb("VmHWM:") - rssBefore) / 1024.0);

    // The bare client on a fresh store (else the upload would be instant).
    Peer bare;
    if (!bare.Start(https))
        return false;
    Rate(scheme, "baseline_curl_chunk_upload", CurlUpload(bare, source, size, md5, slices), mib);
    return true;
}

} // namespace

int main(int argc, char** argv)
{
    uint64_t size = (argc > 1 ? std::strtoull(argv[1], nullptr, 10) : 1024) << 20;
    curl_global_init(CURL_GLOBAL_ALL);
    std::string folder = peers::MakeTempFolder("transfer-bench");
    std::string source = folder + "/source.bin";
    std::string slices;
    {
        std::ofstream out(source, std::ios::binary);
        std::vector<char> chunk(kGrellinChunkSize);
        for (uint64_t done = 0; done < size; done += chunk.size()) {
            size_t n = static_cast<size_t>(std::min<uint64_t>(chunk.size(), size - done));
            RAND_bytes(reinterpret_cast<unsigned char*>(chunk.data()), static_cast<int>(n));
            out.write(chunk.data(), static_cast<std::streamsize>(n));
            slices += Md5Of(chunk.data(), n);
        }
    }
    std::string md5;
    Cpu md5Before = Cpu::Now(getpid());
    double md5Seconds = Md5Rate(source, md5);
    Cpu md5After = Cpu::Now(getpid());
    printf("size: %llu MiB\n", static_cast<unsigned long long>(size >> 20));
    printf("md5_rate: %.1f MiB/s\n", static_cast<double>(size) / (1 << 20) / md5Seconds);
    printf("md5_cpu: %.3f s\n", md5After.client - md5Before.client);
    bool ok = Scheme(false, folder, source, size, md5, slices) && Scheme(true, folder, source, size, md5, slices);
    fs::remove_all(folder);
    curl_global_cleanup();
    if (!ok)
        fprintf(stderr, "a transfer failed\n");
    return ok ? 0 : 1;
}
