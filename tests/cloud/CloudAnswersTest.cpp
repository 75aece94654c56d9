// Answer records, the sign-in password encoding and the text helpers.
#include "cloud/service/CloudAnswers.h"
#include "common/HolliskEncrypt.h"
#include "cloud/service/UlverinHelpers.h"
#include "cloud/NodeRecordText.h"
#include "peers/cloud/CloudPeer.h"

#include <gtest/gtest.h>
#include <json/value.h>
#include <json/writer.h>

#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace {

// Feeds hand-written answer texts to the readers of cloud answers and compares the records that
// come out. For listings the reference is the tree road: the text is parsed to a Json::Value and
// the records are read from that, and the direct reader and its wrappers must give the same
// records. The password test sends encoded text through CloudPeer's decoder, and the last test
// covers the text, number, GUID and time helpers. The listing comparison needs MAIL_SOURCE_DIR in
// the environment, and the time check changes TZ for a while.
TEST(CloudAnswers, NodeRecordsFromFixtureAnswers)
{
    struct Case
    {
        const char* json;
        int acl, flags;
        size_t rights;
    } cases[] = {
        // No "attributes": 0, not -1.
        {R"({"id":"d-1","rh":["open","upload"]})", 0, kCloudFlagOpen | kCloudFlagUpload, 2},
        // "Open" is kept but sets nothing.
        {R"({"id":"d-1","rh":["Open"],"attributes":{"shareAcl":3}})", 3, 0, 1},
        // Not JSON: the fresh record stays.
        {R"({"id":)", -1, 0, 0},
    };
    for (const Case& c : cases) {
        // The record is new for each case, so the -1 expected for broken JSON is the starting
        // value and nothing left by the case before.
        CCloudFileInfo node;
        node.ParseJson(c.json);
        EXPECT_EQ(node.attributes.shareAcl, c.acl) << c.json;
        EXPECT_EQ(node.flags, c.flags) << c.json;
        EXPECT_EQ(node.rh.size(), c.rights) << c.json;
        CCloudFileInfo copy = node;
        EXPECT_EQ(copy.rh, node.rh);
    }
}

TEST(CloudAnswers, ListingsReadNodesAsTheirStyledTextWould)
{
    // The first rh mixes strings, an empty string, a number and an object, and createDate is
    // written as a floating-point number. The last two elements are no objects, yet the size check
    // below expects a record for them too, four in all.
    const char* answer = R"({"status":"1","data":[
        {"id":"d-1","name":"报告.doc","logicSize":12345678901,"createDate":1.7e12,"rh":["open","","a\"b",7,{"x":"y"},"报告","upload"]},
        {"id":"d-2","attributes":{"shareAcl":"3","shareExpire":2}},
        "not a node", 5]})";
    std::vector<CCloudFileInfo> list;
    ParseFileInfoList(answer, list);
    Json::Value root;
    ASSERT_TRUE(ParseJsonText(answer, root));
    // This has to stop the test, since the loop indexes list by positions taken from the tree.
    ASSERT_EQ(list.size(), root["data"].size());
    for (Json::ArrayIndex i = 0; i < root["data"].size(); ++i) {
        CCloudFileInfo restyled;
        // The expected record comes from writing one element back to text and parsing that text
        // alone, so no field values have to be listed by hand.
        restyled.ParseJson(StyledJsonText(root["data"][i]));
        EXPECT_EQ(list[i].id, restyled.id) << i;
        EXPECT_EQ(list[i].name, restyled.name) << i;
        EXPECT_EQ(list[i].logicSize, restyled.logicSize) << i;
        EXPECT_EQ(list[i].createDate, restyled.createDate) << i;
        EXPECT_EQ(list[i].rh, restyled.rh) << i;
        EXPECT_EQ(list[i].flags, restyled.flags) << i;
        EXPECT_EQ(list[i].attributes.shareAcl, restyled.attributes.shareAcl) << i;
        EXPECT_EQ(list[i].attributes.shareExpire, restyled.attributes.shareExpire) << i;
    }
}

// A listing as the peer writes it: names escaped as \u sequences.
std::string PeerListing(int count)
{
    Json::Value root(Json::objectValue);
    root["status"] = "1", root["message"] = "", root["timeout"] = "", root["code"] = "";
    // The reference points into root, so the appends below fill the answer itself.
    Json::Value& data = root["data"] = Json::Value(Json::arrayValue);
    for (int i = 0; i < count; ++i) {
        Json::Value n(Json::objectValue);
        n["id"] = "d-" + std::to_string(i), n["name"] = "文件 " + std::to_string(i) + ".docx";
        n["parentid"] = "f-big", n["type"] = i % 3 ? "file" : "folder", n["owner"] = "ann@org.example";
        n["createDate"] = Json::Int64(1700000000000LL + i), n["logicSize"] = Json::Int64(1000 + i);
        n["path"] = "我的云盘/big", n["rh"].append("open"), n["rh"].append(i % 2 ? "upload" : "download");
        // The remainders vary the nodes: node 0 is a folder with download, shareAcl 0 and a remark
        // holding a line feed and quotes, while node 1 is a file with upload, shareAcl 1 and an
        // empty remark.
        n["attributes"]["shareAcl"] = i % 4, n["version"] = i, n["remark"] = i % 5 ? "" : "备注\n\"引\"";
        data.append(n);
    }
    Json::StreamWriterBuilder b;
    b["indentation"] = "";
    return Json::writeString(b, root);
}

TEST(CloudAnswers, ListingsReadWithoutTheTreeGiveTheTreesRecords)
{
    // The outcome expected of ReadListingDirectly: Direct wants true and Library wants false.
    // Either leaves the choice open and checks only that the results agree.
    enum Road
    {
        Library, // left to the JSON library
        Direct,  // read without the tree
        Either,
    };
    struct Case
    {
        std::string answer;
        Road road;
    } cases[] = {
        {PeerListing(40), Direct},
        {R"({"status":"1","data":[{"id":"d-1","name":"\u62a5\u544a\"q\"\\\/\b\f\n\r\t\u0000x\u00e9",)"
         R"("rh":["open","createFolder","upload","",7,true,null,-3],)"
         R"("attributes":{"shareAcl":"3","shareExpire":2,"shareCloseFlag":true,"shareAcl":4,"x":[{}]}}]})",
         Direct},
        // Scalars of every type in text and number fields; rounding above 2^53.
        {R"({"status":1,"message":true,"timeout":-1,"code":null,"data":[{"version":2147483648,)"
         R"("fileVersion":-2147483648,"recyleFlag":true,"isValid":false,"createDate":9007199254740993,)"
         R"("delDate":-0,"logicSize":999999999999999999,"physicalSize":"5","id":12,"name":-0,"type":false,)"
         R"("path":{"a":[1,{"b":null}]},"remark":[],"operator":"op","unknown":{"id":"no"}}]})",
         Direct},
        // A repeated key counts by its last value, also where it is no array
        // or object.
        {R"({"data":[{"id":"a","id":"b","rh":["open"],"rh":"x","attributes":{"shareAcl":1},"attributes":5},)"
         R"({"rh":"x","rh":["upload"]}],"status":"0","status":"1"})",
         Direct},
        {R"({"status":"1","data":["not a node",5,[],{},null,true]})", Direct},
        {R"({"st\u0061tus":"1","data":[{"i\u0064":"x","name\u0000":"hidden","\u0072h":["open"]}]})", Direct},
        {" \r\n\t{ \"status\" : \"1\" , \"data\" : [ ] } \n", Direct},
        {R"({"status":"1","data":{"id":"a"}})", Direct},
        {R"({"status":"0","timeout":"-1","code":"2003"})", Direct},
        {"{\"data\":[{\"name\":\"raw\x01\xff\xfe\"}]}", Direct},
        {R"({"status":"1","data":[{"createDate":1.7e12,"logicSize":12.5}]})", Library},
        {R"({"data":[{"logicSize":1234567890123456789}]})", Library},
        {R"({"data":[{"logicSize":1e999}]})", Library},
        {R"({"data":[{"name":"\ud83d\ude00"}]})", Library},
        {R"({"data":[{"rh":["a\"b"]}]})", Library},
        {R"({"data":[{"rh":["报告"]}]})", Library},
        {R"({"data":[{"rh":[{"x":"y"}]}]})", Library},
        {R"({"status":"1", /* c */ "data":[]})", Library},
        {R"({"data":[{"id":"a"},]})", Library},
        {R"({"status":"1","data":[{"id":"a"}]} tail)", Library},
        {R"({"data":[{"id":"a"}],"data":[{"id":"b"}]})", Library},
        {R"({"data":[{"version":007}]})", Library},
        {R"({"data":[{"name":"\x"}]})", Library},
        {"\xEF\xBB\xBF{\"status\":\"1\",\"data\":[{\"id\":\"a\"}]}", Library},
        {R"([{"id":"a"}])", Library},
        {R"({"id":)", Library},
        {"<html>", Library},
        {"", Library},
        {"{\"status\":\"1\",\"data\":[{\"x\":" + std::string(100, '[') + std::string(100, ']') + "}]}", Library},
        // Deeper than the JSON library reads: no answer, and no throw.
        {"{\"status\":\"1\",\"data\":" + std::string(5000, '[') + std::string(5000, ']') + "}", Library},
    };
    // The fuzz target's seeds, the peer's listing among them.
    std::vector<Case> all(std::begin(cases), std::end(cases));
    // Without the variable the test stops here, before a path is built from a null pointer.
    const char* source = getenv("MAIL_SOURCE_DIR");
    ASSERT_TRUE(source);
    for (const auto& file :
         std::filesystem::directory_iterator(std::filesystem::path(source) / "tests/fuzz/cloud_answers/corpus")) {
        std::ifstream in(file.path(), std::ios::binary);
        // The bytes go in unchanged, and an empty seed becomes an empty answer. Only listing.json
        // must take the direct road, because the other seeds state no expectation.
        all.push_back({(std::ostringstream() << in.rdbuf()).str(),
                       file.path().filename() == "listing.json" ? Direct : Either});
    }
    // An emptied corpus folder would otherwise go unnoticed, as the loop would simply run over the
    // table alone.
    ASSERT_GT(all.size(), std::size(cases) + 5);

    for (const Case& c : all) {
        // The trace is cut to 300 characters because one answer holds 10000 brackets.
        SCOPED_TRACE(c.answer.substr(0, 300));
        Json::Value root;
        RequestResult treeEnvelope;
        std::vector<CCloudFileInfo> treeNodes;
        // When the text is no JSON, treeEnvelope and treeNodes stay fresh, and the other readers
        // are then compared with those fresh values.
        const bool json = ParseJsonText(c.answer, root);
        if (json) {
            treeEnvelope.ReadMembers(root);
            ReadFileInfoList(root, treeNodes);
        }
        const std::string tree = ListingText(treeEnvelope, treeNodes);

        RequestResult envelope;
        // One record is in the list beforehand. It shows that a successful read appends behind
        // what is there, and that a read which gives up leaves the list as it was.
        std::vector<CCloudFileInfo> nodes(1);
        const bool direct = ReadListingDirectly(c.answer, envelope, nodes);
        if (c.road != Either) {
            EXPECT_EQ(direct, c.road == Direct);
        }
        if (direct) {
            // The direct reader may not accept a text the library refuses, or the result would
            // depend on the road taken.
            EXPECT_TRUE(json);
            ASSERT_FALSE(nodes.empty());
            // The record put in beforehand goes, so that only the nodes read are compared with the
            // tree's.
            nodes.erase(nodes.begin());
            EXPECT_EQ(ListingText(envelope, nodes), tree);
        } else {
            // Giving up halfway must leave no trace: the list still has its one record and the
            // envelope equals a new one. The caller can then start over with the library on the
            // same objects.
            EXPECT_EQ(nodes.size(), 1u);
            EXPECT_EQ(ListingText(envelope, {}), ListingText(RequestResult(), {}));
        }

        // Both roads behind the two readers of the answer.
        std::vector<CCloudFileInfo> listed;
        // This reader hands out no envelope, so a fresh one stands on both sides. It gives the
        // nodes whatever the status says.
        ParseFileInfoList(c.answer, listed);
        EXPECT_EQ(ListingText(RequestResult(), listed), ListingText(RequestResult(), treeNodes));
        RequestResult taken;
        std::vector<CCloudFileInfo> takenNodes;
        // The return value tells only whether the text was JSON. Unlike the reader above, this one
        // hands over nodes only when the envelope succeeded, so an answer without a successful
        // status gives true and an empty list.
        EXPECT_EQ(ParseListingAnswer(c.answer, taken, takenNodes), json);
        EXPECT_EQ(ListingText(taken, takenNodes),
                  ListingText(treeEnvelope, treeEnvelope.Succeeded() ? treeNodes : std::vector<CCloudFileInfo>()));
        // One node at a time: after a restart the nodes handed are the tree's.
        RequestResult visited;
        std::vector<CCloudFileInfo> visitedNodes;
        // The second callback is the restart: nodes may already have been handed over when the
        // direct reader gives up, and the tree then delivers them from the beginning. Without the
        // clear those early nodes would stay in the list as extras. Nodes are visited here even if
        // the status is no success.
        EXPECT_EQ(VisitListingAnswer(
                      c.answer, visited, [&](const CCloudFileInfo& node) { visitedNodes.push_back(node); },
                      [&] { visitedNodes.clear(); }),
                  json);
        EXPECT_EQ(ListingText(visited, visitedNodes), ListingText(treeEnvelope, json ? treeNodes : std::vector<CCloudFileInfo>()));
    }
}

TEST(CloudAnswers, RightsPropertyFolderVersionAndTreeAnswers)
{
    // Rights names count exactly as spelled here: "cancleshare" sets kRightCancelShare, and
    // "cancelshare" sets nothing. Unknown names and numbers are passed over without spoiling the
    // rest.
    struct Case
    {
        const char* json;
        int rights;
    } rights[] = {
        {R"({"status":"1","data":["Open","cancleshare"]})", kRightOpen | kRightCancelShare},
        {R"({"status":"1","data":["cancelshare","nonsense",7]})", 0},
        {R"({"status":"1","data":["download","upload","shiftdelete"]})",
         kRightDownload | kRightUpload | kRightShiftDelete},
        {"not json", 0},
    };
    for (const Case& c : rights) {
        ButtonsResult b;
        b.ParseJson(c.json);
        EXPECT_EQ(b.m_nRights, c.rights) << c.json;
    }

    // The same object reads both answers. With status "0" the node stays empty although data is
    // present, and the later successful answer still fills it.
    NodePropertyResult property;
    property.ParseJson(R"({"status":"0","timeout":"","data":{"id":"d-9","name":"x"}})");
    EXPECT_EQ(property.m_node.id, "");
    property.ParseJson(R"({"status":"1","data":{"id":"d-9","name":"x"}})");
    EXPECT_EQ(property.m_node.name, "x");

    // An empty string in place of the data object still counts as success and leaves the folder
    // empty.
    CCloudFolderProperty folder;
    folder.ParseJson(R"({"status":"1","data":""})");
    EXPECT_TRUE(folder.Succeeded());
    EXPECT_EQ(folder.m_folder.folderId, "");
    folder.ParseJson(R"({"status":"1","data":{"folderId":"f-3","createDate":1700000000123}})");
    EXPECT_EQ(folder.m_folder.folderId, "f-3");
    EXPECT_EQ(folder.m_folder.createDate, 1700000000123);

    // The version list is filled even when the status is "0". The envelope's timeout is passed
    // down to the records: the second entry has none of its own and still shows "-1".
    FileVersionListResult versions;
    versions.ParseJson(
        R"({"status":"0","timeout":"-1","data":[{"version":2,"operator":"a"},{"version":1}]})");
    ASSERT_EQ(versions.m_versions.size(), 2u);
    EXPECT_EQ(versions.m_versions[0].version, 2);
    EXPECT_EQ(versions.m_versions[1].timeout, "-1");
    // Parsing into the copy must leave the record in the list alone, so the two may share no
    // state.
    CCloudFileVersion copy = versions.m_versions[0];
    copy.ParseJson(R"({"operator":"b"})");
    EXPECT_EQ(copy.operatorName, "b");
    EXPECT_EQ(versions.m_versions[0].operatorName, "a");

    HistoryListResult history;
    history.ParseJson(R"({"status":"1","data":[{"event":"rename","eventDate":5,"eventResultFlag":1}]})");
    ASSERT_EQ(history.m_nodes.size(), 1u);
    EXPECT_EQ(history.m_nodes[0].event, "rename");
    EXPECT_EQ(history.m_nodes[0].eventDate, 5);

    // A tree answer is a bare array. An object in its place, such as this refusal, gives an empty
    // list.
    EXPECT_TRUE(ParseOrgTree(R"({"status":"0","timeout":"-1"})").empty());
    auto tree = ParseOrgTree(R"([{"id":"dep1","text":"Sales","state":"closed"},{"id":"u"}])");
    ASSERT_EQ(tree.size(), 2u);
    EXPECT_EQ(tree[0].state, "closed");
}

TEST(CloudAnswers, PasswordEncodingAndThePeersDecoder)
{
    // The peer is not started here; only its password check is used.
    CloudPeer peer;
    // The lengths follow whole blocks of 16 bytes: the 24 characters of the empty password hold 16
    // bytes, and the 44 of the eight-character one hold 32.
    struct Case
    {
        std::string password;
        size_t base64; // without line feeds
    } cases[] = {{"", 24}, {"12345678", 44}, {"pass+word/é", 44}, {std::string(60, 'x'), 108}};
    for (const Case& c : cases) {
        std::string text = HolliskEncrypt().Encrypt(c.password);
        // Searching backwards from position 0 can match only at the start, so this is a prefix
        // test. It must stop the test, as the three characters are cut off below.
        ASSERT_EQ(text.rfind("$CE", 0), 0u);
        ASSERT_EQ(text.back(), '\n');
        std::string body = text.substr(3), joined;
        for (size_t i = 0; i < body.size(); ++i) {
            // Lines hold 72 characters and a line feed, so feeds fall at 72, 145 and so on, and
            // one more ends the text. For 108 characters they are at 72 and 109, the latter being
            // the last position.
            if (body[i] == '\n')
                EXPECT_TRUE(i % 73 == 72 || i + 1 == body.size()) << c.password << " at " << i;
            else
                joined += body[i];
        }
        EXPECT_EQ(joined.size(), c.base64) << c.password;
        EXPECT_TRUE(peer.PasswordOkForTesting(c.password, text)) << c.password;
        // A password one character longer must fail, or a check that accepts everything would
        // pass.
        EXPECT_FALSE(peer.PasswordOkForTesting(c.password + "x", text)) << c.password;
    }
    // Known answers under the built-in deployment values (openssl enc).
    EXPECT_EQ(HolliskEncrypt().Encrypt("12345678"), "$CE6Ko+xVOsJEcn+Lnn1ocN88UGiwG2QeooFdWRi3b5r6Y=\n");
    // Fixed texts also catch a change made to the encoder and the peer alike, which the round trip
    // above would accept. They hold because the same password gives the same text each time.
    EXPECT_EQ(HolliskEncrypt().Encrypt(""), "$CEUs0N75JY2uHbCbIgQ5XUqg==\n");
}

TEST(CloudHelpers, TextNumberAndTimeHelpers)
{
    // Splitting ends at the first empty piece: "a||b" gives only "a", and "|a" gives nothing.
    // Callers lose whatever follows an empty field.
    struct Split
    {
        const char* text;
        std::vector<std::string> pieces;
    } splits[] = {{"a|b|c", {"a", "b", "c"}}, {"a||b", {"a"}}, {"|a", {}}, {"a|", {"a"}}, {"", {}}};
    for (const Split& s : splits)
        EXPECT_EQ(TokenizeString(s.text, '|'), s.pieces) << s.text;

    std::wstring guid = CreateGuidString();
    ASSERT_EQ(guid.size(), 36u);
    for (size_t i : {8u, 13u, 18u, 23u})
        EXPECT_EQ(guid[i], L'-');
    for (size_t i = 0; i < guid.size(); ++i)
        if (guid[i] != L'-' && !iswdigit(guid[i])) {
            // Letters in the fourth group, positions 14 to 17, are lower case and those elsewhere
            // upper case. Digits say nothing about case and are skipped.
            EXPECT_EQ(!!iswupper(guid[i]), i < 14 || i > 18) << i;
        }

    // Reading stops at the first character that is no digit, and a text without leading digits
    // gives 0.
    EXPECT_EQ(StringToInt("12ab"), 12);
    EXPECT_EQ(StringToInt("ab"), 0);
    // The value lies below the 32-bit range, so a detour through int would show.
    EXPECT_EQ(StringToInt64("-9000000000x"), -9000000000LL);
    EXPECT_EQ(Int64ToWString(-42), L"-42");
    EXPECT_EQ(Int64ToString(1234567890123LL), "1234567890123");

    const char* tz = getenv("TZ");
    // The value is copied because setenv may invalidate the text getenv returned. Afterwards the
    // pointer serves only to tell whether TZ was set.
    std::string saved = tz ? tz : "";
    setenv("TZ", "Asia/Shanghai", 1);
    tzset();
    EXPECT_EQ(FormatTime64(0), L"1970/01/01 08:00");
    // A variable that was not set is removed again, since an empty TZ is not the same as none.
    tz ? setenv("TZ", saved.c_str(), 1) : unsetenv("TZ");
    tzset();

    std::wstring path = L"a|b|c";
    // The text is changed in place, and the separator it puts in is a forward slash.
    PipesToBackslashes(path);
    EXPECT_EQ(path, L"a/b/c");
    // The closing slash lets callers append a file name directly.
    EXPECT_EQ(GetExeDirectory().back(), L'/');
}

} // namespace
