#include "peers/cloud/CloudPeer.h"

#include "common/HolliskEncrypt.h"

#include <gtest/gtest.h>
#include <json/reader.h>
#include <openssl/evp.h>

#include <filesystem>
#include <memory>
#include <set>
#include <thread>

namespace {

const char* kEmptyMd5 = "d41d8cd98f00b204e9800998ecf8427e";
const char* kTenXMd5 = "336311a016184326ddbdd61edd4eeb52"; // of "xxxxxxxxxx"

std::string Bytes(const char* hex)
{
    std::string out;
    for (size_t i = 0; hex[i] && hex[i + 1]; i += 2)
        out += static_cast<char>(std::stoi(std::string(hex + i, 2), nullptr, 16));
    return out;
}

// "$CE" + Base64 (a line feed after every 72 characters) of AES-128-CBC over
// password + suffix, made here independently of the client's encoder.
std::string EncodedPassword(const std::string& password)
{
    std::string key = Bytes(kCloudLoginKeyDefault), iv = Bytes(kCloudLoginIvDefault);
    std::string plain = password + kCloudLoginSuffixDefault, cipher(plain.size() + 16, '\0');
    int n = 0, last = 0;
    EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
    EVP_EncryptInit_ex(ctx, EVP_aes_128_cbc(), nullptr, reinterpret_cast<const unsigned char*>(key.data()),
                       reinterpret_cast<const unsigned char*>(iv.data()));
    EVP_EncryptUpdate(ctx, reinterpret_cast<unsigned char*>(cipher.data()), &n,
                      reinterpret_cast<const unsigned char*>(plain.data()), static_cast<int>(plain.size()));
    EVP_EncryptFinal_ex(ctx, reinterpret_cast<unsigned char*>(cipher.data()) + n, &last);
    EVP_CIPHER_CTX_free(ctx);
    cipher.resize(static_cast<size_t>(n + last));
    std::string b64(cipher.size() * 2 + 4, '\0');
    b64.resize(static_cast<size_t>(EVP_EncodeBlock(reinterpret_cast<unsigned char*>(b64.data()),
                                                   reinterpret_cast<const unsigned char*>(cipher.data()),
                                                   static_cast<int>(cipher.size()))));
    std::string wrapped;
    for (size_t i = 0; i < b64.size(); i += 72)
        wrapped += b64.substr(i, 72) + "\n";
    return "$CE" + wrapped;
}

struct Reply
{
    int status = 0;
    Json::Value json;
    std::string setCookie;
};

class Peer : public ::testing::Test
{
protected:
    void SetUp() override { Start(); }
    void Start(const std::string& store = std::string())
    {
        if (peer_)
            peer_->Stop();
        peer_ = std::make_unique<CloudPeer>(false, store);
        peer_->AddUser("bob@org.example", "pw");
        ASSERT_TRUE(peer_->Start());
        client_ = std::make_unique<httplib::Client>("127.0.0.1", peer_->Http().Port());
    }
    Reply Post(const std::string& path, const std::string& form, const std::string& session,
               httplib::Headers headers = {})
    {
        if (!session.empty())
            headers.insert({"Cookie", "curdname=@org.example; SESSION=" + session + " "});
        auto res = client_->Post(path.c_str(), headers, form, "application/x-www-form-urlencoded");
        Reply r;
        if (!res)
            return r;
        r.status = res->status;
        r.setCookie = res->get_header_value("Set-Cookie");
        Json::CharReaderBuilder b;
        std::unique_ptr<Json::CharReader> reader(b.newCharReader());
        reader->parse(res->body.data(), res->body.data() + res->body.size(), &r.json, nullptr);
        return r;
    }
    std::string SignIn()
    {
        Reply r = Post("/auth/login", "userName=bob%40org.example&password=pw&clienttype=1", "");
        EXPECT_EQ(r.json["status"].asString(), "1");
        EXPECT_NE(r.setCookie.find("HttpOnly"), std::string::npos);
        return peer_->LastSession();
    }
    std::string TouchEmpty(const std::string& session, const std::string& name)
    {
        Reply r =
            Post("/file/uploadTouch",
                 "fileName=" + name + "&parentId=f-mybox&fileSize=0&fileMd5=" + kEmptyMd5 +
                     "&sliceMd5=&chunkSize=2097152&chunkCount=0&fileTime=t&inheritSecurity=false&fileId=",
                 session);
        EXPECT_EQ(r.json["data"]["exist"].asString(), "1");
        return r.json["data"]["fileId"].asString();
    }

    // A file node holding "xxxxxxxxxx" under parent.
    std::string UploadTen(const std::string& session, const std::string& parent, const std::string& name)
    {
        Reply touch = Post("/file/uploadTouch",
                           "fileName=" + name + "&parentId=" + parent + "&fileSize=10&fileMd5=" + kTenXMd5 +
                               "&sliceMd5=" + kTenXMd5 +
                               "&chunkSize=2097152&chunkCount=1&fileTime=t&inheritSecurity=false&fileId=",
                           session);
        std::string id = touch.json["data"]["fileId"].asString();
        if (touch.json["data"]["exist"].asString() != "1")
            client_->Post(("/file/uploadChunk?fileId=" + id + "&index=0&md5=" + kTenXMd5).c_str(),
                          {{"Cookie", "SESSION=" + session}}, std::string(10, 'x'), "application/octet-stream");
        return id;
    }

    std::unique_ptr<CloudPeer> peer_;
    std::unique_ptr<httplib::Client> client_;
};

TEST_F(Peer, SessionsAreCheckedRefreshedEndedAndRotated)
{
    EXPECT_EQ(Post("/auth/login", "userName=bob%40org.example&password=no", "").json["status"].asString(),
              "0");
    std::string session = SignIn();
    EXPECT_NE(SignIn(), session); // each sign-in a new session

    struct Case
    {
        const char* name;
        std::string session;
        std::string code;
    };
    for (const Case& c :
         {Case{"none", "", "2000"}, Case{"unknown", "nope", "2003"}, Case{"valid", session, ""}}) {
        SCOPED_TRACE(c.name);
        Reply r = Post("/folder/getChildren?full=true", "folderId=f-root", c.session);
        EXPECT_EQ(r.json["code"].asString(), c.code);
        EXPECT_EQ(r.json["timeout"].asString(), c.code.empty() ? "" : "-1");
    }

    // Basic credentials must be right, and never replace the session.
    httplib::Headers wrong = {{"Authorization", "Basic Ym9iQG9yZy5leGFtcGxlOm5v"}}; // bob@org.example:no
    httplib::Headers right = {{"Authorization", "Basic Ym9iQG9yZy5leGFtcGxlOnB3"}}; // bob@org.example:pw
    EXPECT_EQ(Post("/folder/getChildren", "folderId=f-root", session, wrong).status, 401);
    EXPECT_EQ(Post("/folder/getChildren", "folderId=f-root", "", right).json["code"].asString(), "2000");

    peer_->RotateSessions("bob@org.example");
    Reply rotated = Post("/folder/getChildren", "folderId=f-root", session);
    ASSERT_NE(rotated.setCookie.find("SESSION=" + peer_->LastSession()), std::string::npos);
    EXPECT_NE(peer_->LastSession(), session);
    EXPECT_TRUE(Post("/folder/getChildren", "folderId=f-root", session).setCookie.empty());

    peer_->EndSessions("bob@org.example");
    EXPECT_EQ(Post("/folder/getChildren", "folderId=f-root", session).json["code"].asString(), "2003");
    std::string fresh = SignIn();
    peer_->SetSessionIdle(std::chrono::milliseconds(0));
    EXPECT_EQ(Post("/folder/getChildren", "folderId=f-root", fresh).json["code"].asString(), "2003");

    // The log says what the client sent.
    auto log = peer_->Requests("/folder/getChildren");
    ASSERT_GE(log.size(), 5u);
    EXPECT_TRUE(log[4].basic);
    EXPECT_EQ(log[2].session, session);
    EXPECT_EQ(log[2].account, "bob@org.example");
    EXPECT_TRUE(log[0].cookie.empty());
}

TEST_F(Peer, RootsListingsAndARestartOnTheSameStore)
{
    std::string session = SignIn();
    Reply roots = Post("/folder/getChildren?full=true", "folderId=f-root", session);
    std::vector<std::string> names;
    for (const Json::Value& n : roots.json["data"])
        names.push_back(n["id"].asString() + " " + n["name"].asString());
    EXPECT_EQ(names, (std::vector<std::string>{"f-mybox 我的云盘", "f-myshare 我的分享",
                                               "f-transferstation 邮件大附件", "f-recycle 回收站",
                                               "f-enterprisefolder org.example",
                                               "f-recycle-enterprise 企业回收站"}));

    std::vector<std::string> ids;
    for (int i = 0; i < 5; ++i)
        ids.push_back(TouchEmpty(session, "n" + std::to_string(i)));
    peer_->ScriptFault(CloudPeer::Fault::HostileNames);
    Reply hostile = Post("/folder/getChildren", "folderId=f-mybox", session);
    ASSERT_EQ(hostile.json["data"].size(), 9u);
    EXPECT_EQ(hostile.json["data"][0]["name"].asString(), "../../escape.txt");
    EXPECT_EQ(hostile.json["data"][3]["name"].asString().size(), 4000u);
    EXPECT_EQ(hostile.json["data"][4]["id"].asString(), ids[4]);
    Reply page = Post("/folder/getChildren", "folderId=f-mybox&start=1&limit=2", session);
    ASSERT_EQ(page.json["data"].size(), 2u);
    EXPECT_EQ(page.json["data"][0]["id"].asString(), ids[3]); // newest first
    EXPECT_EQ(page.json["data"][1]["id"].asString(), ids[2]);

    // An unfinished upload with one chunk held, then a restart.
    std::string chunk(10, 'x');
    std::string md5 = "336311a016184326ddbdd61edd4eeb52"; // of "xxxxxxxxxx"
    Reply touch = Post("/file/uploadTouch",
                       "fileName=part&parentId=f-mybox&fileSize=10&fileMd5=" + md5 + "&sliceMd5=" + md5 +
                           "&chunkSize=2097152&chunkCount=1&fileTime=t&inheritSecurity=false&fileId=",
                       session);
    std::string upload = touch.json["data"]["fileId"].asString();
    EXPECT_EQ(touch.json["data"]["exist"].asString(), "0");
    // A folder, a remark and a share link are kept too, and so is the session.
    std::string folder =
        Post("/folder/createFolder", "name=kept&pid=f-mybox", session).json["data"]["folderId"].asString();
    Post("/cnode/addRemark", "param=" + ids[0] + "&remark=note", session);
    Reply link = Post("/cnode/share", "nodeids=" + ids[1] + "&acls=open&expire=0", session);
    std::string code = link.json["data"]["objectId"].asString();
    std::string store = peer_->Store();
    Start(store);
    EXPECT_EQ(Post("/folder/getChildren", "folderId=f-mybox", session).json["data"].size(), 6u);
    EXPECT_EQ(peer_->NodeRemark(ids[0]), "note");
    Reply listed = Post("/folder/getChildren", "folderId=" + code, "");
    ASSERT_EQ(listed.json["data"].size(), 1u);
    EXPECT_EQ(listed.json["data"][0]["id"].asString(), ids[1]);
    EXPECT_EQ(Post("/folder/isFolderExsit", "folderid=f-mybox&name=kept", session).json["message"].asString(),
              folder);
    EXPECT_NE(Post("/cnode/share", "nodeids=" + ids[2], session).json["data"]["objectId"].asString(), code);
    session = SignIn();
    auto bad =
        client_->Post(("/file/uploadChunk?fileId=" + upload + "&index=0&md5=" + std::string(32, '0')).c_str(),
                      {{"Cookie", "SESSION=" + session}}, chunk, "application/octet-stream");
    ASSERT_TRUE(bad);
    EXPECT_NE(bad->body.find("4002"), std::string::npos);
    auto good = client_->Post(("/file/uploadChunk?fileId=" + upload + "&index=0&md5=" + md5).c_str(),
                              {{"Cookie", "SESSION=" + session}}, chunk, "application/octet-stream");
    ASSERT_TRUE(good);
    EXPECT_NE(good->body.find("\"complete\":\"1\""), std::string::npos);
    EXPECT_EQ(peer_->FileContent(upload), chunk);
}

TEST_F(Peer, TouchRefusesNamesAndSumsThatCouldReachThePeersFiles)
{
    std::string session = SignIn();
    struct Case
    {
        const char* what;
        std::string name, md5;
        bool taken;
    };
    const Case cases[] = {
        {"plain", "a.txt", kEmptyMd5, true},
        {"blank and Chinese", "报告 1.txt", kEmptyMd5, true},
        {"escaping name", "../../a.txt", kEmptyMd5, false},
        {"folder in name", "a/b.txt", kEmptyMd5, false},
        {"dot dot", "..", kEmptyMd5, false},
        {"line feed", "a\nb.txt", kEmptyMd5, false},
        {"delete char", "a\x7f.txt", kEmptyMd5, false},
        {"too long", std::string(256, 'n'), kEmptyMd5, false},
        {"escaping md5", "b.txt", "../../../../../../../../tmp/xxxx", false},
        {"upper-case md5", "c.txt", "D41D8CD98F00B204E9800998ECF8427E", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Reply r = Post("/file/uploadTouch",
                       "fileName=" + httplib::detail::encode_query_param(c.name) + "&parentId=f-mybox&fileSize=0&fileMd5=" +
                           httplib::detail::encode_query_param(c.md5) +
                           "&sliceMd5=&chunkSize=2097152&chunkCount=0&fileTime=t&inheritSecurity=false&fileId=",
                       session);
        EXPECT_EQ(r.json["code"].asString(), c.taken ? "" : "4001");
        if (c.taken) {
            EXPECT_EQ(peer_->FileName(r.json["data"]["fileId"].asString()), c.name);
        }
    }
    EXPECT_FALSE(std::filesystem::exists("/tmp/xxxx"));
}

TEST_F(Peer, BothPasswordFormsSignIn)
{
    struct Case
    {
        const char* what;
        std::string password;
        bool refuseEncoded;
        bool in;
    };
    const Case cases[] = {
        {"plain", "pw", false, true},
        {"encoded, line feeds", EncodedPassword("pw"), false, true},
        {"encoded wrong password", EncodedPassword("px"), false, false},
        {"encoded while only plain is taken", EncodedPassword("pw"), true, false},
        {"plain while only plain is taken", "pw", true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        peer_->RefuseEncodedPasswords(c.refuseEncoded);
        Reply r = Post("/auth/login",
                       "userName=bob%40org.example&password=" + httplib::detail::encode_query_param(c.password) +
                           "&clienttype=1",
                       "");
        EXPECT_EQ(r.json["status"].asString(), c.in ? "1" : "0");
        EXPECT_EQ(r.setCookie.find("SESSION=") == 0, c.in) << r.setCookie;
    }
}

// Requests from several clients at once: each is logged once, as it was
// sent (an entry once took another request's place).
TEST_F(Peer, TheLogKeepsEveryRequestOfConcurrentClients)
{
    constexpr int kClients = 6, kEach = 15;
    std::vector<std::thread> clients;
    for (int c = 0; c < kClients; ++c)
        clients.emplace_back([this, c] {
            httplib::Client client("127.0.0.1", peer_->Http().Port());
            for (int i = 0; i < kEach; ++i)
                client.Post("/auth/login", "userName=u" + std::to_string(c) + "&password=" + std::to_string(i),
                            "application/x-www-form-urlencoded");
        });
    for (std::thread& t : clients)
        t.join();
    std::set<std::string> seen;
    for (const CloudPeer::Request& r : peer_->Requests("/auth/login"))
        seen.insert(r.form.at("userName") + ":" + r.form.at("password"));
    EXPECT_EQ(seen.size(), size_t(kClients * kEach));
}

// A share link without a session lists and downloads only what its acls
// allow, while it is neither closed nor expired, and only its own files.
TEST_F(Peer, AnonymousShareAccessFollowsAclsExpiryAndClosing)
{
    std::string session = SignIn();
    std::string file = UploadTen(session, "f-mybox", "a.txt");
    std::string other = UploadTen(session, "f-mybox", "other.txt");
    std::string folder = peer_->AddFolder("f-mybox", "dir");
    std::string inside = UploadTen(session, folder, "in.txt");
    auto share = [&](const std::string& nodes, const std::string& acls, const std::string& expire) {
        Reply r = Post("/cnode/share",
                       "sid=&nodeids=" + nodes + "&securityCode=7391&shareid=&acls=" +
                           httplib::detail::encode_query_param(acls) + "&expire=" + expire,
                       session);
        EXPECT_EQ(r.json["data"]["path"].asString(), "/s/" + r.json["data"]["objectId"].asString());
        return r.json["data"]["objectId"].asString();
    };
    struct Case
    {
        const char* what;
        std::string code, fileId;
        bool lists, downloads;
    };
    std::string full = share(file, "open,download", "0");
    std::string look = share(file, "open", "0");
    std::string closed = share(file, "open,download", "0");
    std::string expired = share(file, "open,download", "7");
    std::string dir = share(folder, "open,download", "0");
    std::string later = share(file, "open,download", "30");
    peer_->CloseShare(closed);
    peer_->ExpireShare(expired);
    const Case cases[] = {
        {"open and download", full, file, true, true},
        {"open only", look, file, true, false},
        {"closed", closed, file, false, false},
        {"expired", expired, file, false, false},
        {"not yet expired", later, file, true, true},
        {"a file the link does not name", full, other, true, false},
        {"a file below a shared folder", dir, inside, true, true},
        {"unknown code", "share-999", file, false, false},
    };
    httplib::Headers anonymous = {{"Range", "bytes=2-"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Reply list = Post("/folder/getChildren?full=true", "folderId=" + c.code, "");
        EXPECT_EQ(list.json["status"].asString(), c.lists ? "1" : "0");
        auto res = client_->Post("/cnode/rangeDownload", anonymous,
                                 "fileId=" + c.fileId + "&version=-1&rid=&shareCode=" + c.code + "&md5=",
                                 "application/x-www-form-urlencoded");
        ASSERT_TRUE(res);
        EXPECT_EQ(res->status, c.downloads ? 206 : 200);
        EXPECT_EQ(res->body, c.downloads ? std::string(8, 'x') : res->body);
        if (!c.downloads) {
            EXPECT_NE(res->body.find("\"timeout\":\"-1\""), std::string::npos) << res->body;
        }
    }
    // The share code opens no other route.
    Reply touch = Post("/file/uploadTouch", "fileName=z&parentId=f-mybox&shareCode=" + full, "");
    EXPECT_EQ(touch.json["code"].asString(), "2000");
}

// Every route of the transfer station takes scripted answers, delays and a
// closed connection.
TEST_F(Peer, TransferRoutesFollowTheScript)
{
    std::string session = SignIn();
    std::string id = TouchEmpty(session, "e.txt");
    httplib::Headers cookie = {{"Cookie", "SESSION=" + session}};
    struct Route
    {
        std::string path, target, body;
    };
    const Route routes[] = {
        {"/file/uploadTouch", "/file/uploadTouch", "fileName=x"},
        {"/file/uploadChunk", "/file/uploadChunk?fileId=" + id + "&index=0&md5=" + kEmptyMd5, "abc"},
        {"/cnode/rangeDownload", "/cnode/rangeDownload", "fileId=" + id},
    };
    for (const Route& r : routes) {
        SCOPED_TRACE(r.path);
        peer_->Script(r.path, 503, "{\"status\":\"0\",\"code\":\"5030\"}");
        auto res = client_->Post(r.target.c_str(), cookie, r.body, "application/octet-stream");
        ASSERT_TRUE(res);
        EXPECT_EQ(res->status, 503);
        EXPECT_NE(res->body.find("5030"), std::string::npos) << res->body;

        peer_->Script(r.path, CloudPeer::kNoAnswer, "");
        EXPECT_FALSE(client_->Post(r.target.c_str(), cookie, r.body, "application/octet-stream"));

        // A delayed answer is the normal one.
        peer_->ScriptDelay(r.path, std::chrono::milliseconds(200));
        res = client_->Post(r.target.c_str(), cookie, r.body, "application/octet-stream");
        ASSERT_TRUE(res);
        EXPECT_EQ(res->status, 200);
        EXPECT_EQ(res->body.find("5030"), std::string::npos);
    }
}

} // namespace
