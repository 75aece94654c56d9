#include "common/CommonFunction.h"
#include "common/HttpRequest.h"
#include "peers/cloud/CloudPeer.h"
#include "peers/cloud/CloudPeerProcess.h"
#include "platform/grellin/Grellin.h"
#include "platform/grellin/Md5Pair.h"

#include <gtest/gtest.h>
#include <json/writer.h>
#include <openssl/evp.h>
#include <openssl/rand.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>
#include <sys/resource.h>
#include <csignal>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

const char* kUser = "alice@example.com";

std::string Random(size_t n)
{
    std::string s(n, '\0');
    if (n)
        RAND_bytes(reinterpret_cast<unsigned char*>(s.data()), static_cast<int>(n));
    return s;
}

std::string ReadFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream content;
    content << in.rdbuf();
    return content.str();
}

void WriteFile(const std::string& path, const std::string& data)
{
    std::ofstream(path, std::ios::binary) << data;
}

std::string ExeFolder()
{
    return fs::canonical("/proc/self/exe").parent_path().string() + "/";
}

// What the table callback was asked, with the packet's fields at that time.
struct TableLog
{
    struct Entry
    {
        int op;
        std::string md5, slice, fileId, taskType, completeTime;
        int percent;
    };
    std::mutex lock;
    std::vector<Entry> entries;
    // Called with each request, on the transfer's thread.
    std::function<void(const std::shared_ptr<CGrellinPacket>&, const Entry&)> hook;

    CGrellin::TableRequest Callback()
    {
        return [this](const std::shared_ptr<CGrellinDBPacket>& request) {
            const auto& p = request->m_sptrPacket;
            Entry e;
            {
                // Callbacks may take the packet's lock: the library does not hold it.
                std::lock_guard<CMYLock> hold(p->m_lock);
                e = Entry{request->m_nOperation, p->m_strFileMD5,  p->m_strFileSliceMD5,
                          p->m_strFileID,        p->m_strTaskType, p->m_strTaskCompleteTime,
                          p->m_nPercent};
            }
            {
                std::lock_guard<std::mutex> hold(lock);
                entries.push_back(e);
            }
            if (hook)
                hook(p, e);
        };
    }
};

class Transfer : public ::testing::Test
{
protected:
    void StartPeer(bool https, const std::string& store = std::string())
    {
        if (peer_)
            peer_->Stop();
        peer_ = std::make_unique<CloudPeer>(https, store);
        peer_->AddUser(kUser, "secret");
        ASSERT_TRUE(peer_->Start());
        https_ = https;
        if (https) {
            fs::create_directories(ExeFolder() + "vrelk");
            fs::copy_file(peer_->Http().Certificate().derPath, ExeFolder() + "vrelk/VantryServer.cer",
                          fs::copy_options::overwrite_existing);
        }
        httplib::Client* c = nullptr;
        std::unique_ptr<httplib::Client> plain;
        std::unique_ptr<httplib::SSLClient> tls;
        if (https) {
            tls = std::make_unique<httplib::SSLClient>("127.0.0.1", peer_->Http().Port());
            tls->enable_server_certificate_verification(false);
            auto res = tls->Post("/auth/login", "userName=alice%40example.com&password=secret",
                                 "application/x-www-form-urlencoded");
            ASSERT_TRUE(res);
        } else {
            plain = std::make_unique<httplib::Client>("127.0.0.1", peer_->Http().Port());
            c = plain.get();
            ASSERT_TRUE(c->Post("/auth/login", "userName=alice%40example.com&password=secret",
                                "application/x-www-form-urlencoded"));
        }
        std::string session = peer_->LastSession();
        cookie_ = L"Cookie:curdname=@example.com;SESSION=" + std::wstring(session.begin(), session.end());
    }
    void TearDown() override
    {
        if (peer_)
            peer_->Stop();
        fs::remove_all(folder_);
    }

    std::shared_ptr<CGrellinPacket> Base()
    {
        auto p = CGrellin::GetPacketTransfer();
        p->m_strServerName = https_ ? L"localhost" : L"127.0.0.1";
        p->m_nServerPort = static_cast<uint16_t>(peer_->Http().Port());
        p->m_bHttps = https_;
        p->m_strCookie = cookie_;
        p->m_strUserName = p->m_strAccountID = kUser;
        p->m_strTaskCreateTime = CommonFunction::GetLocalTimeStamp();
        return p;
    }
    std::shared_ptr<CGrellinPacket> UploadPacket(const std::string& path, const std::string& parent)
    {
        auto p = Base();
        p->m_nTaskType = 1;
        p->m_strTaskType = "文件上传";
        p->m_strFileParentID = parent;
        p->m_strFileUploadTouchURL = L"/file/uploadTouch";
        p->m_strURL = L"/file/uploadChunk";
        p->m_strFullFileName = path;
        p->m_strInheritSecurity = "false";
        p->m_nFileSize = fs::file_size(path);
        CommonFunction::GetFileTimeString(path, p->m_strFileTime);
        p->m_nChunkCount =
            static_cast<uint32_t>((p->m_nFileSize + kGrellinChunkSize - 1) / kGrellinChunkSize);
        return p;
    }
    std::shared_ptr<CGrellinPacket> DownloadPacket(const std::string& fileId, const std::string& path)
    {
        auto p = Base();
        p->m_nTaskType = 2;
        p->m_strTaskType = "文件下载";
        p->m_strURL = L"/cnode/rangeDownload";
        p->m_strFullFileName = path;
        p->m_nFileSize = peer_->FileContent(fileId).size();
        p->m_strFileID = p->m_strRID = fileId;
        p->m_strFileVersion = "-1";
        return p;
    }
    // A packet made again from what the task table keeps of it.
    std::shared_ptr<CGrellinPacket> Reloaded(const std::shared_ptr<CGrellinPacket>& o)
    {
        auto p = CGrellin::GetPacketTransfer();
        std::lock_guard<CMYLock> hold(o->m_lock);
        p->m_strFullFileName = o->m_strFullFileName;
        p->m_strFileID = o->m_strFileID;
        p->m_strFileParentID = o->m_strFileParentID;
        p->m_nFileSize = o->m_nFileSize;
        p->m_strFileTime = o->m_strFileTime;
        p->m_strFileVersion = o->m_strFileVersion;
        p->m_strFileMD5 = o->m_strFileMD5;
        p->m_strFileSliceMD5 = o->m_strFileSliceMD5;
        p->m_strTaskCreateTime = o->m_strTaskCreateTime;
        p->m_nPercent = o->m_nPercent;
        p->m_strTaskType = o->m_strTaskType;
        p->m_strRID = o->m_strRID;
        p->m_strURL = o->m_strURL;
        p->m_strFileUploadTouchURL = o->m_strFileUploadTouchURL;
        p->m_strServerName = o->m_strServerName;
        p->m_nServerPort = o->m_nServerPort;
        p->m_bHttps = o->m_bHttps;
        p->m_strUserName = o->m_strUserName;
        p->m_strAccountID = o->m_strAccountID;
        p->m_strInheritSecurity = o->m_strInheritSecurity;
        p->m_strCookie = o->m_strCookie;
        p->m_nTaskType = o->m_nTaskType;
        if (!p->m_strFileMD5.empty() && !p->m_strFileSliceMD5.empty())
            p->m_nChunkCount =
                static_cast<uint32_t>((p->m_strFileSliceMD5.size() + 1) / p->m_strFileMD5.size());
        return p;
    }
    // Writes data as folder_/name and uploads it into "f-mybox".
    std::shared_ptr<CGrellinPacket> Uploaded(const std::string& name, const std::string& data)
    {
        WriteFile(folder_ + "/" + name, data);
        auto up = UploadPacket(folder_ + "/" + name, "f-mybox");
        TableLog log;
        EXPECT_EQ(Run(up, log), PACKET_STATUS_SUCCESS);
        return up;
    }
    // Runs the packet; the final status, checking onFinished came once.
    int Run(std::shared_ptr<CGrellinPacket>& p, TableLog& log)
    {
        int finished = 0;
        CGrellin grellin;
        grellin.StartGrellinTask(p, log.Callback(), [&](const std::shared_ptr<CGrellinPacket>& q) {
            ++finished;
            std::lock_guard<CMYLock> hold(q->m_lock);
            EXPECT_NE(q->m_nPacketStatus, PACKET_STATUS_RUNNING);
        });
        EXPECT_EQ(finished, 1);
        std::lock_guard<CMYLock> hold(p->m_lock);
        return p->m_nPacketStatus;
    }
    int Code(const std::shared_ptr<CGrellinPacket>& p)
    {
        std::lock_guard<CMYLock> hold(p->m_lock);
        return p->m_nErrorCode;
    }
    std::vector<std::string> ChunkIndexes()
    {
        std::vector<std::string> out;
        for (const auto& r : peer_->Requests("/file/uploadChunk"))
            out.push_back(r.query.substr(r.query.find("index=")));
        return out;
    }

    std::string folder_ = peers::MakeTempFolder("transfer-test");
    std::unique_ptr<CloudPeer> peer_;
    bool https_ = false;
    std::wstring cookie_;
};

TEST_F(Transfer, FilesOfEverySizeGoUpAndComeBackByteIdentical)
{
    const std::vector<size_t> sizes = {0, 1, 2097152, 2097153, 11 * 1024 * 1024 + 5};
    for (bool https : {false, true}) {
        StartPeer(https);
        for (const char* parent : {"f-mybox", "f-transferstation"}) {
            for (size_t size : sizes) {
                SCOPED_TRACE(std::string(https ? "https " : "http ") + parent + " " + std::to_string(size));
                std::string data = Random(size);
                std::string name = "file-" + std::to_string(size) + ".bin";
                std::string path = folder_ + "/" + name;
                WriteFile(path, data);
                auto up = UploadPacket(path, parent);
                TableLog log;
                ASSERT_EQ(Run(up, log), PACKET_STATUS_SUCCESS) << Code(up);
                EXPECT_EQ(up->m_nPacketStage, 2);
                std::string id = peer_->FindFile(parent, name);
                ASSERT_FALSE(id.empty());
                EXPECT_EQ(up->m_strFileID, id);
                EXPECT_EQ(peer_->FileContent(id), data);
                EXPECT_EQ(up->m_nChunkCount, (up->m_strFileSliceMD5.size() + 1) / up->m_strFileMD5.size());
                EXPECT_EQ(up->m_strTaskType, "上传完成");
                EXPECT_EQ(up->m_nPercent, 100);

                // One insert, MD5s, then the file id, then rising percentages,
                // then the completion.
                ASSERT_GE(log.entries.size(), 4u);
                EXPECT_EQ(log.entries.front().op, TABLE_INSERT);
                EXPECT_EQ(log.entries[1].op, TABLE_UPDATE | TABLE_FIELD_MD5);
                EXPECT_EQ(log.entries[1].md5.size(), 32u);
                EXPECT_EQ(log.entries[2].op, TABLE_UPDATE | TABLE_FIELD_FILEID);
                EXPECT_EQ(log.entries[2].fileId, id);
                int last = -1;
                for (size_t i = 3; i + 1 < log.entries.size(); ++i) {
                    EXPECT_EQ(log.entries[i].op, TABLE_UPDATE | TABLE_FIELD_PERCENT);
                    EXPECT_GT(log.entries[i].percent, last);
                    last = log.entries[i].percent;
                }
                const auto& end = log.entries.back();
                EXPECT_EQ(end.op, TABLE_UPDATE | TABLE_FIELD_PERCENT | TABLE_FIELD_TASKTYPE |
                                      TABLE_FIELD_COMPLETETIME);
                EXPECT_EQ(end.taskType, "上传完成");
                EXPECT_FALSE(end.completeTime.empty());

                std::string back = folder_ + "/back-" + name;
                auto down = DownloadPacket(id, back);
                TableLog downLog;
                ASSERT_EQ(Run(down, downLog), PACKET_STATUS_SUCCESS) << Code(down);
                EXPECT_EQ(ReadFile(back), data);
                EXPECT_EQ(fs::status(back).permissions() & fs::perms::owner_exec, fs::perms::none);
                EXPECT_FALSE(fs::exists(back + ".part"));
                EXPECT_EQ(downLog.entries.front().op, TABLE_INSERT);
                EXPECT_EQ(downLog.entries.back().taskType, "下载完成");

                // The same content again: an instant upload, no chunk sent.
                peer_->ClearLog();
                WriteFile(folder_ + "/again-" + name, data);
                auto again = UploadPacket(folder_ + "/again-" + name, parent);
                TableLog againLog;
                ASSERT_EQ(Run(again, againLog), PACKET_STATUS_SUCCESS);
                EXPECT_EQ(again->m_nPacketStage, 2);
                EXPECT_TRUE(peer_->Requests("/file/uploadChunk").empty());
            }
        }
    }
}

TEST_F(Transfer, PausedTransfersResumeWithoutRepeatingWork)
{
    StartPeer(false);
    std::string data = Random(11 * 1024 * 1024);
    std::string path = folder_ + "/big.bin";
    WriteFile(path, data);
    auto up = UploadPacket(path, "f-mybox");
    TableLog log;
    // Paused from another thread that holds the packet's lock meanwhile.
    log.hook = [](const std::shared_ptr<CGrellinPacket>& p, const TableLog::Entry& e) {
        if (e.op == (TABLE_UPDATE | TABLE_FIELD_PERCENT) && e.percent >= 30)
            std::thread([p] {
                std::lock_guard<CMYLock> hold(p->m_lock);
                p->RequestStatus(PACKET_STATUS_PAUSED);
            }).join();
    };
    ASSERT_EQ(Run(up, log), PACKET_STATUS_PAUSED);
    size_t sent = peer_->Requests("/file/uploadChunk").size();
    EXPECT_GT(sent, 0u);
    EXPECT_LT(sent, 6u);
    // As after a restart: only what the table keeps, and the peer restarted
    // on the same store.
    StartPeer(false, peer_->Store());
    auto again = Reloaded(up);
    again->m_strCookie = cookie_;
    again->m_nServerPort = static_cast<uint16_t>(peer_->Http().Port());
    TableLog log2;
    ASSERT_EQ(Run(again, log2), PACKET_STATUS_SUCCESS) << Code(again);
    EXPECT_EQ(log2.entries.front().op & 0xFFFF, TABLE_UPDATE); // not inserted again
    EXPECT_EQ(ChunkIndexes().size(), 6u - sent);
    std::string id = peer_->FindFile("f-mybox", "big.bin");
    EXPECT_EQ(id, up->m_strFileID);
    EXPECT_EQ(peer_->FileContent(id), data);

    // A download paused at a third and resumed asks only for the rest.
    std::string back = folder_ + "/big-back.bin";
    auto down = DownloadPacket(id, back);
    TableLog dlog;
    dlog.hook = [](const std::shared_ptr<CGrellinPacket>& p, const TableLog::Entry& e) {
        if (e.op == (TABLE_UPDATE | TABLE_FIELD_PERCENT) && e.percent >= 33)
            p->RequestStatus(PACKET_STATUS_PAUSED);
    };
    peer_->ClearLog();
    ASSERT_EQ(Run(down, dlog), PACKET_STATUS_PAUSED);
    EXPECT_FALSE(fs::exists(back));
    uint64_t have = fs::file_size(back + ".part");
    EXPECT_LT(have, data.size());
    auto down2 = Reloaded(down);
    TableLog dlog2;
    ASSERT_EQ(Run(down2, dlog2), PACKET_STATUS_SUCCESS) << Code(down2);
    auto reqs = peer_->Requests("/cnode/rangeDownload");
    ASSERT_EQ(reqs.size(), 2u);
    EXPECT_EQ(reqs[1].range, "bytes=" + std::to_string(have) + "-");
    EXPECT_EQ(reqs[1].form["md5"], down->m_strFileMD5);
    EXPECT_EQ(ReadFile(back), data);
}

TEST_F(Transfer, PeerFaultsEndAsStatedAndNeverLeaveAWrongFile)
{
    StartPeer(false);
    std::string data = Random(5 * 1024 * 1024);
    auto up = Uploaded("src.bin", data);
    std::string id = up->m_strFileID;

    struct Case
    {
        const char* name;
        CloudPeer::Fault fault;
        uint64_t value;
        int status, code;
        bool partialKept;
    };
    const Case cases[] = {
        {"cut", CloudPeer::Fault::CutDownloadAfter, 3000000, PACKET_STATUS_FAILED, 5, true},
        {"other start", CloudPeer::Fault::OtherStart, 100, PACKET_STATUS_FAILED, 6, true},
        {"other total", CloudPeer::Fault::OtherTotal, 7, PACKET_STATUS_FAILED, 6, true},
        {"longer body", CloudPeer::Fault::LongerBody, 10, PACKET_STATUS_FAILED, 6, false},
        {"wrong md5", CloudPeer::Fault::WrongMd5, 0, PACKET_STATUS_FAILED, 6, false},
        {"whole file", CloudPeer::Fault::WholeInsteadOfRange, 0, PACKET_STATUS_SUCCESS, 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string back = folder_ + "/fault.bin";
        fs::remove(back);
        fs::remove(back + ".part");
        peer_->ScriptFault(c.fault, c.value);
        auto down = DownloadPacket(id, back);
        TableLog log;
        EXPECT_EQ(Run(down, log), c.status);
        EXPECT_EQ(Code(down), c.code);
        if (c.status == PACKET_STATUS_SUCCESS)
            EXPECT_EQ(ReadFile(back), data);
        else
            EXPECT_FALSE(fs::exists(back));
        EXPECT_EQ(fs::exists(back + ".part"), c.partialKept);
        if (c.partialKept) {
            // Resumed from the partial file's own size, the file comes out whole.
            uint64_t have = fs::file_size(back + ".part");
            peer_->ClearLog();
            auto again = Reloaded(down);
            EXPECT_EQ(Run(again, log), PACKET_STATUS_SUCCESS);
            EXPECT_EQ(ReadFile(back), data);
            EXPECT_EQ(peer_->Requests("/cnode/rangeDownload").at(0).range,
                      "bytes=" + std::to_string(have) + "-");
        }
    }

    // Upload faults: a cut chunk goes again alone, a refused chunk is sent
    // again at most three times, early completion is not believed.
    struct UpCase
    {
        const char* name;
        CloudPeer::Fault fault;
        uint64_t value;
        int times, status, code;
    };
    const UpCase upCases[] = {
        {"cut chunk", CloudPeer::Fault::CutChunkAfter, 1000000, 1, PACKET_STATUS_FAILED, 5},
        {"refused once", CloudPeer::Fault::ChunkRefused, 0, 1, PACKET_STATUS_SUCCESS, 0},
        {"refused thrice", CloudPeer::Fault::ChunkRefused, 0, 3, PACKET_STATUS_FAILED, 6},
        {"complete early", CloudPeer::Fault::CompleteEarly, 0, 1, PACKET_STATUS_FAILED, 6},
    };
    int n = 0;
    for (const UpCase& c : upCases) {
        SCOPED_TRACE(c.name);
        std::string path = folder_ + "/up-" + std::to_string(n++) + ".bin";
        WriteFile(path, Random(5 * 1024 * 1024));
        peer_->ScriptFault(c.fault, c.value, c.times);
        auto p = UploadPacket(path, "f-mybox");
        TableLog log;
        EXPECT_EQ(Run(p, log), c.status);
        EXPECT_EQ(Code(p), c.code);
        if (c.code == 5) {
            peer_->ClearLog();
            auto again = Reloaded(p);
            EXPECT_EQ(Run(again, log), PACKET_STATUS_SUCCESS);
            // The cut first chunk and the two never sent, each once.
            std::vector<std::string> sent = ChunkIndexes();
            ASSERT_EQ(sent.size(), 3u);
            for (int i = 0; i < 3; ++i)
                EXPECT_EQ(sent[i].rfind("index=" + std::to_string(i) + "&", 0), 0u);
            EXPECT_EQ(peer_->FileContent(again->m_strFileID), ReadFile(path));
        }
    }
}

TEST_F(Transfer, StatusRequestsSessionsAndLocalChecks)
{
    StartPeer(false);
    std::string data = Random(3 * 1024 * 1024);
    auto up = Uploaded("a.bin", data);

    // Already paused or aborted: reported once, nothing sent.
    for (int status : {PACKET_STATUS_PAUSED, PACKET_STATUS_ABORTED}) {
        peer_->ClearLog();
        auto p = DownloadPacket(up->m_strFileID, folder_ + "/never.bin");
        p->SetStatus(status, true);
        TableLog l;
        EXPECT_EQ(Run(p, l), status);
        EXPECT_TRUE(peer_->Requests().empty());
        EXPECT_TRUE(l.entries.empty());
    }
    // Aborted while running: the partial download goes.
    {
        auto p = DownloadPacket(up->m_strFileID, folder_ + "/aborted.bin");
        TableLog l;
        l.hook = [](const std::shared_ptr<CGrellinPacket>& q, const TableLog::Entry& e) {
            if (e.op == (TABLE_UPDATE | TABLE_FIELD_PERCENT) && e.percent > 10) {
                q->RequestStatus(PACKET_STATUS_PAUSED);
                q->RequestStatus(PACKET_STATUS_RUNNING); // keeps running
            }
            if (e.op == (TABLE_UPDATE | TABLE_FIELD_PERCENT) && e.percent > 50)
                q->RequestStatus(PACKET_STATUS_ABORTED);
        };
        EXPECT_EQ(Run(p, l), PACKET_STATUS_ABORTED);
        EXPECT_GT(l.entries.back().percent, 50);
        EXPECT_FALSE(fs::exists(folder_ + "/aborted.bin"));
        EXPECT_FALSE(fs::exists(folder_ + "/aborted.bin.part"));
    }
    // A new session in a transfer answer replaces the packet's cookie.
    {
        peer_->RotateSessions(kUser);
        auto p = DownloadPacket(up->m_strFileID, folder_ + "/rotated.bin");
        TableLog l;
        EXPECT_EQ(Run(p, l), PACKET_STATUS_SUCCESS);
        std::string fresh = peer_->LastSession();
        EXPECT_EQ(p->m_strCookie,
                  L"Cookie:curdname=@example.com;SESSION=" + std::wstring(fresh.begin(), fresh.end()));
    }
    // A refused session, a changed source, a missing source.
    {
        auto p = UploadPacket(folder_ + "/a.bin", "f-mybox");
        p->m_strCookie = L"Cookie:curdname=@example.com;SESSION=stale";
        TableLog l;
        EXPECT_EQ(Run(p, l), PACKET_STATUS_FAILED);
        EXPECT_EQ(Code(p), 7);
        auto q = UploadPacket(folder_ + "/a.bin", "f-mybox");
        q->m_nFileSize += 1;
        EXPECT_EQ(Run(q, l), PACKET_STATUS_FAILED);
        EXPECT_EQ(Code(q), 4);
        auto r = UploadPacket(folder_ + "/a.bin", "f-mybox");
        r->m_strFullFileName = folder_ + "/missing.bin";
        EXPECT_EQ(Run(r, l), PACKET_STATUS_FAILED);
        EXPECT_EQ(Code(r), 3);
        EXPECT_EQ(fs::file_size(folder_ + "/a.bin"), data.size());
    }
    // A server certificate that is neither trusted nor pinned: nothing sent.
    {
        StartPeer(true);
        fs::remove(ExeFolder() + "vrelk/VantryServer.cer");
        peer_->ClearLog();
        auto p = UploadPacket(folder_ + "/a.bin", "f-mybox");
        TableLog l;
        EXPECT_EQ(Run(p, l), PACKET_STATUS_FAILED);
        EXPECT_EQ(Code(p), 5);
        EXPECT_TRUE(peer_->Requests().empty());
    }
}

TEST_F(Transfer, ScriptedAnswersOfEveryRouteGiveTheirCodes)
{
    StartPeer(false);
    std::string data = Random(3 * 1024 * 1024);
    auto up = Uploaded("s.bin", data);
    const std::string refused = R"({"status":"0","message":"no","timeout":"","code":"5000"})";
    const std::string session = R"({"status":"0","message":"no","timeout":"-1","code":"2000"})";
    struct Case
    {
        const char* path;
        int status;
        std::string body;
        int code; // 0: the transfer succeeds
    };
    const Case cases[] = {
        {"/file/uploadTouch", 200, refused, 6},
        {"/file/uploadTouch", 200, session, 7},
        {"/file/uploadTouch", 500, "", 6},
        {"/file/uploadTouch", CloudPeer::kNoAnswer, "", 5},
        {"/file/uploadTouch", -1, "", 0},
        {"/file/uploadChunk", 200, refused, 6},
        {"/file/uploadChunk", 200, session, 7},
        {"/file/uploadChunk", 503, "", 6},
        {"/file/uploadChunk", CloudPeer::kNoAnswer, "", 5},
        {"/file/uploadChunk", -1, "", 0},
        {"/cnode/rangeDownload", 200, refused, 6},
        {"/cnode/rangeDownload", 200, session, 7},
        {"/cnode/rangeDownload", 404, "", 6},
        {"/cnode/rangeDownload", CloudPeer::kNoAnswer, "", 5},
        {"/cnode/rangeDownload", -1, "", 0},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.path) + " " + std::to_string(c.status) + " " + c.body);
        if (c.status < 0)
            peer_->ScriptDelay(c.path, std::chrono::milliseconds(300));
        else
            peer_->Script(c.path, c.status, c.body);
        std::shared_ptr<CGrellinPacket> p;
        std::string target = folder_ + "/d-" + std::to_string(n) + ".bin";
        if (std::string(c.path) == "/cnode/rangeDownload") {
            p = DownloadPacket(up->m_strFileID, target);
        } else {
            // New content each time, so that no upload is instant.
            std::string path = folder_ + "/u-" + std::to_string(n) + ".bin";
            WriteFile(path, Random(2 * 1024 * 1024 + 100));
            p = UploadPacket(path, "f-mybox");
        }
        ++n;
        TableLog log;
        EXPECT_EQ(Run(p, log), c.code ? PACKET_STATUS_FAILED : PACKET_STATUS_SUCCESS);
        EXPECT_EQ(Code(p), c.code);
        if (c.code) {
            EXPECT_FALSE(fs::exists(target));
        } else if (std::string(c.path) == "/cnode/rangeDownload") {
            EXPECT_EQ(ReadFile(target), data);
        }
    }
}

TEST_F(Transfer, HostileNamesStayOnTheWire)
{
    StartPeer(false);
    // Local names the peer cannot keep are refused; others arrive as they are.
    struct Local
    {
        std::string name;
        bool taken;
    };
    const Local locals[] = {
        {"报告 final.bin", true}, {"-dash.bin", true},   {"a;b&c=d%20e+f.bin", true},
        {std::string(255, 'n'), true}, {"line\nfeed.bin", false}, {"tab\there.bin", false},
        {"esc\x1b[31m.bin", false},
    };
    for (const Local& l : locals) {
        SCOPED_TRACE(l.name);
        std::string path = folder_ + "/" + l.name;
        WriteFile(path, Random(1000));
        auto p = UploadPacket(path, "f-mybox");
        TableLog log;
        EXPECT_EQ(Run(p, log), l.taken ? PACKET_STATUS_SUCCESS : PACKET_STATUS_FAILED);
        EXPECT_EQ(peer_->FindFile("f-mybox", l.name).empty(), !l.taken);
        fs::remove(path);
    }

    // File ids in a touch answer are never a path here: sent percent-encoded
    // or refused, and nothing appears beside the source.
    const std::string ids[] = {"../../escape", "a/b", "d-1\r\nX-Injected: 1", std::string(4000, 'x')};
    WriteFile(folder_ + "/src.bin", Random(1000));
    for (const std::string& id : ids) {
        SCOPED_TRACE(id.substr(0, 20));
        Json::Value data;
        data["fileId"] = id;
        data["exist"] = "0";
        data["received"] = "";
        Json::Value answer;
        answer["status"] = "1";
        answer["data"] = data;
        peer_->Script("/file/uploadTouch", 200, Json::FastWriter().write(answer));
        peer_->ClearLog();
        auto p = UploadPacket(folder_ + "/src.bin", "f-mybox");
        TableLog log;
        EXPECT_EQ(Run(p, log), PACKET_STATUS_FAILED);
        EXPECT_EQ(Code(p), 6);
        for (const auto& r : peer_->Requests("/file/uploadChunk"))
            EXPECT_EQ(r.query.substr(0, r.query.find('&')), "fileId=" + UrlEncode(id));
        std::vector<std::string> left;
        for (const auto& e : fs::directory_iterator(folder_))
            left.push_back(e.path().filename().string());
        EXPECT_EQ(left, std::vector<std::string>{"src.bin"});
    }
}

// A download on a full disk (a file-size limit while it runs) fails with
// code 3 and leaves no target; with room again it resumes.
TEST_F(Transfer, FullDiskFailsWithCodeThreeAndResumesLater)
{
    StartPeer(false);
    std::string data = Random(5 * 1024 * 1024);
    auto up = Uploaded("f.bin", data);
    std::string target = folder_ + "/full.bin";
    auto down = DownloadPacket(up->m_strFileID, target);
    // Only the download writes files meanwhile: the peer reads its blob.
    rlimit room{};
    getrlimit(RLIMIT_FSIZE, &room);
    const rlimit full{1 << 20, room.rlim_max};
    auto handler = signal(SIGXFSZ, SIG_IGN);
    setrlimit(RLIMIT_FSIZE, &full);
    TableLog first;
    const int status = Run(down, first);
    setrlimit(RLIMIT_FSIZE, &room);
    signal(SIGXFSZ, handler);
    EXPECT_EQ(status, PACKET_STATUS_FAILED);
    EXPECT_EQ(Code(down), 3);
    EXPECT_FALSE(fs::exists(target));
    EXPECT_LE(fs::file_size(target + ".part"), 1u << 20);
    TableLog log;
    EXPECT_EQ(Run(down, log), PACKET_STATUS_SUCCESS);
    EXPECT_EQ(ReadFile(target), data);
}

// The peer as its own process, killed mid-transfer and started again on the
// same store: both directions finish with the right bytes. The download's
// peer holds back its second half: the whole body would fit in the socket
// buffers, and a kill after it was sent would not cut the transfer.
TEST_F(Transfer, PeerKilledMidTransferThenResumed)
{
    std::string store = peers::MakeTempFolder("cloud-store");
    CloudPeerProcess process;
    ASSERT_TRUE(process.Start(ExeFolder() + "cloud_peer", store, false, std::string(kUser) + ":secret"));
    auto point = [&](std::shared_ptr<CGrellinPacket>& p) {
        p->m_strServerName = L"127.0.0.1";
        p->m_nServerPort = static_cast<uint16_t>(process.Port());
        p->m_bHttps = 0;
        p->m_strCookie = CloudSignIn(process.Port(), false, kUser, "secret");
    };
    auto killAt = [&](TableLog& log) {
        log.hook = [&](const std::shared_ptr<CGrellinPacket>&, const TableLog::Entry& e) {
            if (e.op == (TABLE_UPDATE | TABLE_FIELD_PERCENT) && e.percent >= 30 && process.Pid() > 0)
                process.Kill();
        };
    };
    std::string data = Random(11 * 1024 * 1024);
    WriteFile(folder_ + "/k.bin", data);
    peer_ = std::make_unique<CloudPeer>(false); // only for the packet's defaults
    auto up = UploadPacket(folder_ + "/k.bin", "f-mybox");
    point(up);
    TableLog log;
    killAt(log);
    EXPECT_EQ(Run(up, log), PACKET_STATUS_FAILED);
    EXPECT_EQ(Code(up), 5);
    ASSERT_TRUE(process.Start(ExeFolder() + "cloud_peer", store, false, std::string(kUser) + ":secret", 900,
                              {"--hold-download-after", std::to_string(data.size() / 2)}));
    auto again = Reloaded(up);
    point(again);
    TableLog log2;
    ASSERT_EQ(Run(again, log2), PACKET_STATUS_SUCCESS) << Code(again);
    EXPECT_EQ(again->m_strFileID, up->m_strFileID);

    std::string target = folder_ + "/k-back.bin";
    auto down = Base();
    down->m_strURL = L"/cnode/rangeDownload";
    down->m_strFullFileName = target;
    down->m_nFileSize = data.size();
    down->m_strFileID = up->m_strFileID;
    down->m_strFileVersion = "-1";
    point(down);
    TableLog dlog;
    killAt(dlog);
    EXPECT_EQ(Run(down, dlog), PACKET_STATUS_FAILED);
    EXPECT_EQ(Code(down), 5);
    EXPECT_FALSE(fs::exists(target));
    ASSERT_TRUE(process.Start(ExeFolder() + "cloud_peer", store, false, std::string(kUser) + ":secret"));
    auto down2 = Reloaded(down);
    point(down2);
    TableLog dlog2;
    ASSERT_EQ(Run(down2, dlog2), PACKET_STATUS_SUCCESS) << Code(down2);
    EXPECT_EQ(ReadFile(target), data);
    process.Kill();
    fs::remove_all(store);
}

} // namespace

// The hashing pass against OpenSSL: lengths at the padding's edges, chunks of
// several sizes and bytes handed over in uneven pieces.
TEST(Md5Pair, AgreesWithOpenSslOnWholeAndChunkDigests)
{
    auto reference = [](const std::string& s) {
        unsigned char d[16];
        unsigned n = 0;
        EVP_Digest(s.data(), s.size(), d, &n, EVP_md5(), nullptr);
        std::string hex;
        for (unsigned i = 0; i < n; ++i)
            hex += "0123456789abcdef"[d[i] >> 4], hex += "0123456789abcdef"[d[i] & 15];
        return hex;
    };
    const std::string data = Random(70000);
    for (size_t size : {0, 1, 55, 56, 63, 64, 65, 119, 120, 128, 4159, 70000})
        for (size_t chunk : {64, 192, 4096}) {
            Md5Pair sums;
            std::string slices, want;
            for (size_t at = 0; at < size; at += chunk) {
                const size_t n = std::min(chunk, size - at);
                for (size_t fed = 0, piece = 1; fed < n; fed += piece, piece = piece * 3 % 97 + 1)
                    sums.Add(data.data() + at + fed, std::min(piece, n - fed));
                slices += sums.ChunkHex();
                want += reference(data.substr(at, n));
            }
            EXPECT_EQ(slices, want) << size << " in chunks of " << chunk;
            EXPECT_EQ(sums.WholeHex(), reference(data.substr(0, size))) << size << " in chunks of " << chunk;
        }
}
