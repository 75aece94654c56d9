// One node (file or folder) of the cloud disk, as the web service describes
// it, shared by the main program and the cloud library.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace Json {
class Value;
}
class RequestResult;

struct ShareAttributes
{
    int32_t shareAcl = -1;
    int32_t shareCloseFlag = -1;
    int32_t shareExpire = -1;
    std::string text;
};

// Rights words that set flags bits.
enum CloudFileFlags
{
    kCloudFlagOpen = 0x1,
    kCloudFlagCreateFolder = 0x2,
    kCloudFlagUpload = 0x4,
};

class CCloudFileInfo
{
public:
    CCloudFileInfo() = default;
    CCloudFileInfo(const CCloudFileInfo&) = default;
    CCloudFileInfo& operator=(const CCloudFileInfo&) = default;
    CCloudFileInfo(CCloudFileInfo&&) = default;
    CCloudFileInfo& operator=(CCloudFileInfo&&) = default;
    virtual ~CCloudFileInfo() = default;

    // Fills the record from the JSON text of one node object; text that is
    // not JSON changes nothing.
    void ParseJson(const std::string& text);
    // The same from a parsed value (any value; only an object fills fields).
    void ReadJson(const Json::Value& value);

    std::string id;
    std::string name;
    std::string parentid;
    std::string type;
    std::string ownerId;
    std::string owner;
    std::string furtherTextA;
    std::string furtherTextB;
    int32_t version = 0;
    int32_t fileVersion = 0;
    std::string creator;
    int64_t createDate = 0;
    std::string createId;
    int64_t operatorDate = 0;
    std::string operatorName; // key "operator"
    std::string operatorId;
    int32_t recyleFlag = 0;
    std::string delId;
    int64_t delDate = 0;
    int32_t furtherIntA = 0;
    std::string furtherTextC;
    std::string furtherTextD;
    std::string furtherTextE;
    std::string furtherTextF;
    int64_t logicSize = 0;
    std::string furtherTextG;
    int64_t physicalSize = 0;
    std::string furtherTextH;
    int32_t furtherIntB = 0;
    int32_t furtherIntC = 0;
    int32_t furtherIntD = 0;
    int32_t furtherIntE = 0;
    int32_t furtherIntF = 0;
    std::string furtherTextI;
    int32_t furtherIntG = 0;
    std::string viewSize;
    std::string path;
    std::string remark;
    int32_t isValid = 0;
    int32_t browseNum = 0;
    int32_t downloadNum = 0;
    int32_t shareNum = 0;
    std::string shareOutUser;
    std::string furtherTextJ;
    int32_t totalNum = 0;
    int32_t subFolderNum = 0;
    int32_t subFileNum = 0;
    std::string furtherTextK;
    std::string furtherTextL;
    std::string iconTag;
    std::vector<std::string> rh;
    ShareAttributes attributes;
    std::string rid;
    std::string furtherTextM;
    std::string furtherTextN;
    int32_t furtherIntH = 0;
    int32_t flags = 0;
    // The NodeRights mask of the rights request; 0 until it is asked.
    int32_t nodeRights = 0;

private:
    void ReadRights(const Json::Value& rights);
};

// Appends one node per element of the answer's "data" array, in order.
void ParseFileInfoList(const std::string& answer, std::vector<CCloudFileInfo>& list);
// The same from an answer already parsed.
void ReadFileInfoList(const Json::Value& root, std::vector<CCloudFileInfo>& list);
// A listing answer read once: its envelope and, when it succeeded, its
// nodes appended to list. False when the answer is not JSON.
bool ParseListingAnswer(const std::string& answer, RequestResult& envelope, std::vector<CCloudFileInfo>& list);
// The reading of the two above without the JSON library's tree, for an
// answer in plain JSON: the envelope's texts and one node per "data" element
// appended to nodes, as the tree reading gives them. False, with nothing
// changed, for an answer it leaves to the library (comments, fractions,
// exponents, integers of 19 digits or more, surrogate escapes, rights
// entries that are not plain words, a second "data", deep nesting, text
// after the answer, or no JSON at all).
bool ReadListingDirectly(std::string_view answer, RequestResult& envelope, std::vector<CCloudFileInfo>& nodes);
// As ParseListingAnswer without holding the nodes: each is read into one
// record and handed to node() whether or not the envelope tells success.
// restart() means forget the nodes handed so far: the answer is read again
// by the library. False when the answer is not JSON.
bool VisitListingAnswer(std::string_view answer, RequestResult& envelope,
                        const std::function<void(const CCloudFileInfo&)>& node, const std::function<void()>& restart);
