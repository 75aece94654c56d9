// The transfer library: one resumable upload or download of a cloud file,
// run on the caller's thread against the cloud service's transfer station.
//
// Wire format (all POST on m_strServerName:m_nServerPort, TLS by m_bHttps,
// m_strCookie as the "Cookie:" line when set, form values UTF-8 and
// percent-encoded; refusals are the JSON envelope with status "0", a code,
// and timeout "-1" for a refused session):
// - m_strFileUploadTouchURL ("/file/uploadTouch"), form fileName, parentId,
//   fileSize, fileMd5 (32 lower-case hex), sliceMd5 (the chunk MD5s
//   concatenated), chunkSize (2097152), chunkCount, fileTime,
//   inheritSecurity, fileId (empty on the first touch). Data: {"fileId",
//   "exist": "1"|"0", "received": "<comma-separated chunk indexes held>"};
//   "exist" "1" is an instant upload (the node exists at once).
// - m_strURL of uploads ("/file/uploadChunk?fileId=&index=&md5="), the
//   chunk's raw bytes as body. Data: {"received": n, "complete": "1"|"0"}.
//   Code "4002" refuses a chunk (sent again, at most three times); "4003" a
//   wrong whole-file MD5 (the upload session is dropped).
// - m_strURL of downloads ("/cnode/rangeDownload"), form fileId, version,
//   rid, shareCode, md5 (noted at the first answer), header
//   "Range: bytes=<offset>-". Answer 206 (200 from 0) with Content-Range,
//   X-File-Md5 and X-File-Size, streamed; 416 beyond the end; 412 (code
//   "4120") when md5 no longer matches, after which it starts again from 0.
//
// Stage 1 covers hashing and the touch, stage 2 starts with the first chunk.
// A download goes to a partial file beside the target, created fresh and
// renamed over the target once its size and MD5 are right; the resume offset
// is that file's own size. Error codes on FAILED: 3 local file, 4 the
// upload's file changed, 5 network, 6 refused by the server, 7 session
// refused, 1 anything else. The pinned certificate is
// "vrelk/VantryServer.cer" in the program folder, as for the client's own
// connections. Not done: proxies, client certificates.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#define GRELLIN_API __attribute__((visibility("default")))

// A recursive lock with critical-section semantics.
class GRELLIN_API CMYLock
{
public:
    void Lock() { m_mutex.lock(); }
    void Unlock() { m_mutex.unlock(); }
    void lock() { m_mutex.lock(); }
    void unlock() { m_mutex.unlock(); }

private:
    std::recursive_mutex m_mutex;
};

enum PACKET_STATUS
{
    PACKET_STATUS_INVALID = 0,
    PACKET_STATUS_WAITING = 1,
    PACKET_STATUS_RUNNING = 2,
    PACKET_STATUS_WAIT_PAUSE = 3,
    PACKET_STATUS_WAIT_ABORT = 4,
    PACKET_STATUS_PAUSED = 5,
    PACKET_STATUS_ABORTED = 6,
    PACKET_STATUS_SUCCESS = 7,
    PACKET_STATUS_FAILED = 8,
};

enum TableRequestOp
{
    TABLE_INSERT = 1,
    TABLE_UPDATE = 2,
    TABLE_DELETE = 3,
    TABLE_LOAD_ALL = 4,
    TABLE_INSERT_UNLESS_EXISTS = 5,
};

constexpr int TABLE_FIELD_FILEID = 0x10000;
constexpr int TABLE_FIELD_MD5 = 0x20000;
constexpr int TABLE_FIELD_PERCENT = 0x40000;
constexpr int TABLE_FIELD_TASKTYPE = 0x80000;
constexpr int TABLE_FIELD_COMPLETETIME = 0x100000;

constexpr uint64_t kGrellinChunkSize = 2097152;

class GRELLIN_API CGrellinPacket
{
public:
    virtual ~CGrellinPacket() = default;
    virtual void SetStatus(int status, bool flag);
    // Asks a running transfer to move to RUNNING, PAUSED or ABORTED.
    virtual void RequestStatus(int status);

    CMYLock m_lock;
    int m_nPacketStage = 1;
    int m_nPacketStatus = PACKET_STATUS_WAITING;
    int m_nErrorCode = 0;
    int m_nTaskType = 0;
    void* m_pOwnerWnd = nullptr;
    void* m_pObserverWnd = nullptr;
    void* m_pTile = nullptr;
    void* m_pTile2 = nullptr;
    void* m_pListRow = nullptr;
    std::string m_strFullFileName;
    std::string m_strCopyToPath;
    std::string m_strFileID;
    std::string m_strFileParentID;
    uint64_t m_nFileSize = 0;
    std::string m_strFileTime;
    std::string m_strFileVersion;
    std::string m_strFileMD5;
    std::string m_strFileSliceMD5;
    std::string m_strInheritSecurity;
    uint32_t m_nChunkCount = 0;
    std::string m_strShareCode;
    std::string m_strTaskCreateTime;
    int m_nPercent = 0;
    std::string m_strTaskCompleteTime;
    std::string m_strTaskType;
    std::string m_strSID;
    std::string m_strRID;
    std::wstring m_strURL;
    std::wstring m_strFileUploadTouchURL;
    std::wstring m_strServerName;
    uint16_t m_nServerPort = 0;
    int m_bHttps = 0;
    std::wstring m_strCookie;
    std::string m_strAccountID;
    std::string m_strUserName;

    // The library's own: the task table already has this packet's row.
    bool m_bRowInserted = false;

protected:
    friend class CGrellin;
    CGrellinPacket() = default;
};

class GRELLIN_API CGrellinDBPacket
{
public:
    virtual ~CGrellinDBPacket() = default;
    virtual void Discard();

    int m_nOperation = 0;
    std::shared_ptr<CGrellinPacket> m_sptrPacket;

protected:
    friend class CGrellin;
    CGrellinDBPacket() = default;
};

class GRELLIN_API CGrellin
{
public:
    using TableRequest = std::function<void(const std::shared_ptr<CGrellinDBPacket>&)>;
    using Finished = std::function<void(const std::shared_ptr<CGrellinPacket>&)>;

    CGrellin();
    virtual ~CGrellin();

    static std::shared_ptr<CGrellinPacket> GetPacketTransfer();
    static std::shared_ptr<CGrellinDBPacket> GetPacketDB();

    // Runs the whole transfer on the calling thread.
    bool StartGrellinTask(std::shared_ptr<CGrellinPacket>& packet, const TableRequest& onTableRequest,
                          const Finished& onFinished);
};
