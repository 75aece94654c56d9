#include "common/CloudFileInfo.h"

#include "common/JsonBase.h"

#include <json/value.h>

namespace {

// Text the styled writer copies unescaped.
bool IsPlainWord(const std::string& text)
{
    for (unsigned char c : text)
        if (c < 0x20 || c >= 0x7F || c == '"' || c == '\\')
            return false;
    return true;
}

} // namespace

void CCloudFileInfo::ParseJson(const std::string& text)
{
    Json::Value parsed;
    if (ParseJsonText(text, parsed))
        ReadJson(parsed);
}

void CCloudFileInfo::ReadJson(const Json::Value& parsed)
{
    const Json::Value none;
    const Json::Value& root = parsed.isObject() ? parsed : none;
    auto str = [&](const char* key) { return JsonValueText(root.isObject() ? root[key] : none); };
    auto num = [&](const char* key) { return JsonValueInt(root.isObject() ? root[key] : none); };
    auto big = [&](const char* key) { return JsonValueInt64(root.isObject() ? root[key] : none); };

    id = str("id");
    name = str("name");
    parentid = str("parentid");
    type = str("type");
    ownerId = str("ownerId");
    owner = str("owner");
    version = num("version");
    fileVersion = num("fileVersion");
    creator = str("creator");
    createDate = big("createDate");
    createId = str("createId");
    operatorDate = big("operatorDate");
    operatorName = str("operator");
    operatorId = str("operatorId");
    recyleFlag = num("recyleFlag");
    delId = str("delId");
    delDate = big("delDate");
    logicSize = big("logicSize");
    physicalSize = big("physicalSize");
    viewSize = str("viewSize");
    path = str("path");
    remark = str("remark");
    isValid = num("isValid");
    browseNum = num("browseNum");
    downloadNum = num("downloadNum");
    shareNum = num("shareNum");
    shareOutUser = str("shareOutUser");
    totalNum = num("totalNum");
    subFolderNum = num("subFolderNum");
    subFileNum = num("subFileNum");
    rid = str("rid");
    iconTag = str("iconTag");

    const Json::Value& rights = root.isObject() ? root["rh"] : none;
    if (rights.isArray()) {
        for (Json::ArrayIndex i = 0; i < rights.size(); ++i) {
            // Plain words read as they are; anything else by the part of its
            // styled text between the outer quotes, as the record always did.
            const Json::Value& value = rights[i];
            std::string word;
            if (value.isString() && IsPlainWord(value.asString())) {
                word = value.asString();
            } else {
                std::string styled = StyledJsonText(value);
                if (styled.size() <= 2)
                    continue;
                size_t first = styled.find('"'), last = styled.rfind('"');
                if (first == std::string::npos || last <= first)
                    continue;
                word = styled.substr(first + 1, last - first - 1);
            }
            rh.push_back(word);
            if (word == "open")
                flags |= kCloudFlagOpen;
            else if (word == "createFolder")
                flags |= kCloudFlagCreateFolder;
            else if (word == "upload")
                flags |= kCloudFlagUpload;
        }
    }
    const Json::Value& attrs = root.isObject() ? root["attributes"] : none;
    auto attr = [&](const char* key) { return JsonValueInt(attrs.isObject() ? attrs[key] : none); };
    attributes.shareAcl = attr("shareAcl");
    attributes.shareCloseFlag = attr("shareCloseFlag");
    attributes.shareExpire = attr("shareExpire");
    furtherIntH = 0;
}

void ParseFileInfoList(const std::string& answer, std::vector<CCloudFileInfo>& list)
{
    Json::Value root;
    if (ParseJsonText(answer, root))
        ReadFileInfoList(root, list);
}

void ReadFileInfoList(const Json::Value& root, std::vector<CCloudFileInfo>& list)
{
    if (!root.isObject())
        return;
    const Json::Value& data = root["data"];
    if (!data.isArray())
        return;
    for (Json::ArrayIndex i = 0; i < data.size(); ++i) {
        if (i == 0)
            list.reserve(list.size() + data.size());
        list.emplace_back();
        list.back().ReadJson(data[i]);
    }
}
