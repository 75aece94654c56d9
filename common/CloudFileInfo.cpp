#include "common/CloudFileInfo.h"

#include "common/JsonBase.h"

#include <json/value.h>

#include <algorithm>
#include <string_view>
#include <vector>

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

namespace {

enum class Field
{
    Text,
    Int,
    Int64,
    Rights,
    Attributes
};

struct Member
{
    std::string_view key;
    Field field;
    std::string CCloudFileInfo::*text = nullptr;
    int32_t CCloudFileInfo::*number = nullptr;
    int64_t CCloudFileInfo::*big = nullptr;
};

Member Text(std::string_view key, std::string CCloudFileInfo::*m)
{
    return Member{key, Field::Text, m};
}
Member Int(std::string_view key, int32_t CCloudFileInfo::*m)
{
    return Member{key, Field::Int, nullptr, m};
}
Member Big(std::string_view key, int64_t CCloudFileInfo::*m)
{
    return Member{key, Field::Int64, nullptr, nullptr, m};
}

// The record's keys, sorted for a binary search by each member's name: the
// node's members are visited once instead of looking up every key in them.
const std::vector<Member>& Members()
{
    static const std::vector<Member> members = [] {
        using I = CCloudFileInfo;
        std::vector<Member> m = {
            Text("id", &I::id), Text("name", &I::name), Text("parentid", &I::parentid), Text("type", &I::type),
            Text("ownerId", &I::ownerId), Text("owner", &I::owner), Int("version", &I::version),
            Int("fileVersion", &I::fileVersion), Text("creator", &I::creator), Big("createDate", &I::createDate),
            Text("createId", &I::createId), Big("operatorDate", &I::operatorDate),
            Text("operator", &I::operatorName), Text("operatorId", &I::operatorId),
            Int("recyleFlag", &I::recyleFlag), Text("delId", &I::delId), Big("delDate", &I::delDate),
            Big("logicSize", &I::logicSize), Big("physicalSize", &I::physicalSize),
            Text("viewSize", &I::viewSize), Text("path", &I::path), Text("remark", &I::remark),
            Int("isValid", &I::isValid), Int("browseNum", &I::browseNum), Int("downloadNum", &I::downloadNum),
            Int("shareNum", &I::shareNum), Text("shareOutUser", &I::shareOutUser), Int("totalNum", &I::totalNum),
            Int("subFolderNum", &I::subFolderNum), Int("subFileNum", &I::subFileNum), Text("rid", &I::rid),
            Text("iconTag", &I::iconTag), Member{"rh", Field::Rights}, Member{"attributes", Field::Attributes}};
        std::sort(m.begin(), m.end(), [](const Member& a, const Member& b) { return a.key < b.key; });
        return m;
    }();
    return members;
}

} // namespace

void CCloudFileInfo::ReadRights(const Json::Value& rights)
{
    if (!rights.isArray())
        return;
    for (const Json::Value& value : rights) {
        // Plain words read as they are; anything else by the part of its
        // styled text between the outer quotes, as the record always did.
        std::string word = value.isString() ? value.asString() : std::string();
        if (!value.isString() || !IsPlainWord(word)) {
            std::string styled = StyledJsonText(value);
            if (styled.size() <= 2)
                continue;
            size_t first = styled.find('"'), last = styled.rfind('"');
            if (first == std::string::npos || last <= first)
                continue;
            word = styled.substr(first + 1, last - first - 1);
        }
        if (word == "open")
            flags |= kCloudFlagOpen;
        else if (word == "createFolder")
            flags |= kCloudFlagCreateFolder;
        else if (word == "upload")
            flags |= kCloudFlagUpload;
        rh.push_back(std::move(word));
    }
}

void CCloudFileInfo::ReadJson(const Json::Value& parsed)
{
    const std::vector<Member>& members = Members();
    // An absent key reads as an empty text or 0.
    for (const Member& m : members) {
        if (m.text)
            (this->*m.text).clear();
        else if (m.number)
            this->*m.number = 0;
        else if (m.big)
            this->*m.big = 0;
    }
    attributes.shareAcl = attributes.shareCloseFlag = attributes.shareExpire = 0;
    furtherIntH = 0;
    if (!parsed.isObject())
        return;
    // The members come in key order like the table, so the search walks on
    // from the last match; a member out of order starts it again.
    auto at = members.begin();
    std::string_view previous;
    for (auto it = parsed.begin(), last = parsed.end(); it != last; ++it) {
        const char* end = nullptr;
        const char* name = it.memberName(&end);
        const std::string_view key(name, static_cast<size_t>(end - name));
        if (key < previous)
            at = members.begin();
        previous = key;
        int order = 1;
        while (at != members.end() && (order = at->key.compare(key)) < 0)
            ++at;
        if (order != 0)
            continue;
        const Json::Value& v = *it;
        switch (at->field) {
        case Field::Text:
            this->*at->text = JsonValueText(v);
            break;
        case Field::Int:
            this->*at->number = JsonValueInt(v);
            break;
        case Field::Int64:
            this->*at->big = JsonValueInt64(v);
            break;
        case Field::Rights:
            ReadRights(v);
            break;
        case Field::Attributes:
            if (v.isObject()) {
                attributes.shareAcl = JsonValueInt(v["shareAcl"]);
                attributes.shareCloseFlag = JsonValueInt(v["shareCloseFlag"]);
                attributes.shareExpire = JsonValueInt(v["shareExpire"]);
            }
            break;
        }
    }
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
    // Iterated, not indexed: an index is a look-up in the array's tree.
    list.reserve(list.size() + data.size());
    for (const Json::Value& node : data) {
        list.emplace_back();
        list.back().ReadJson(node);
    }
}
