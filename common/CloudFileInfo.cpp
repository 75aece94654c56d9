#include "common/CloudFileInfo.h"

#include "common/JsonBase.h"

#include <json/value.h>
#include <sys/mman.h>

#include <algorithm>
#include <charconv>
#include <climits>
#include <cstdint>
#include <cstring>
#include <functional>
#include <iterator>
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

namespace {

// Reads a listing answer straight into the records, without the JSON
// library's tree, where the answer is plain JSON whose every value it can
// read as the tree reading does. Anything else makes it give up, and the
// caller reads the answer through the library: comments, fractions,
// exponents and integers of 19 digits or more (the library turns those into
// floating point or refuses them), surrogate escapes, rights entries that are
// not plain words, a second "data", deep nesting, text after the answer.
class DirectListingReader
{
public:
    DirectListingReader(const char* begin, const char* end) : m_p(begin), m_end(end) {}

    bool Read(RequestResult& envelope, std::vector<CCloudFileInfo>& nodes);
    // As Read, each node into the one record and handed to node().
    bool Visit(RequestResult& envelope, const std::function<void(const CCloudFileInfo&)>& node);

private:
    // atData(count) at the "data" array with its element count; next()
    // gives an empty record for each element, read() takes it once read.
    template <typename AtData, typename Next, typename Done>
    bool ReadAnswer(RequestResult& envelope, AtData atData, Next next, Done done);

    enum class Kind
    {
        String,
        Integer,
        True,
        False,
        Null,
        Array,
        Object
    };
    // A value read up to its end, or just inside the bracket of an array or
    // object.
    struct Value
    {
        Kind kind = Kind::Null;
        std::string_view text; // of a string: in the answer, or in m_text
        int64_t number = 0;    // of an integer
    };
    // The number of nested arrays and objects read before giving up.
    static constexpr int kMaxDepth = 64;

    void SkipSpaces()
    {
        while (m_p != m_end && (*m_p == ' ' || *m_p == '\n' || *m_p == '\r' || *m_p == '\t'))
            ++m_p;
    }
    bool Take(char c)
    {
        SkipSpaces();
        if (m_p == m_end || *m_p != c)
            return false;
        ++m_p;
        return true;
    }
    // At the opening quote; the text is in the answer or, when escaped, in
    // m_text.
    bool ReadString(std::string_view& text);
    bool ReadInteger(int64_t& value);
    bool ReadLiteral(std::string_view word);
    bool ReadValueStart(Value& value);
    // The rest of an array or object whose bracket was read.
    bool SkipRest(Kind kind);
    bool SkipValue();
    // Calls item() at every element or member up to the closing bracket.
    template <typename Item> bool ReadItems(char close, Item item);
    // Calls each(key) for every member, at its value; each reads the value.
    template <typename Each> bool ReadMembers(Each each);
    template <typename Each> bool ReadElements(Each each) { return ReadItems(']', each); }

    bool ReadText(std::string& out);
    // A whole value for a number field: what ends up there is the caller's.
    bool ReadNumber(Value& value) { return ReadValueStart(value) && SkipRest(value.kind); }
    bool ReadInt(int32_t& out);
    bool ReadInt64(int64_t& out);
    bool ReadRights(CCloudFileInfo& node);
    bool ReadAttributes(ShareAttributes& attributes);
    bool ReadNode(CCloudFileInfo& node);

    const char* m_p;
    const char* m_end;
    std::string m_text;
    int m_depth = 0;
};

bool DirectListingReader::ReadString(std::string_view& text)
{
    const char* start = ++m_p;
    const char* quote = static_cast<const char*>(memchr(start, '"', static_cast<size_t>(m_end - start)));
    if (!quote)
        return false;
    const char* slash = static_cast<const char*>(memchr(start, '\\', static_cast<size_t>(quote - start)));
    if (!slash) {
        text = std::string_view(start, static_cast<size_t>(quote - start));
        m_p = quote + 1;
        return true;
    }
    m_text.assign(start, slash);
    const char* p = slash;
    for (;;) {
        if (p == m_end)
            return false;
        char c = *p++;
        if (c == '"')
            break;
        if (c != '\\') {
            m_text += c;
            continue;
        }
        if (p == m_end)
            return false;
        switch (*p++) {
        case '"': m_text += '"'; break;
        case '\\': m_text += '\\'; break;
        case '/': m_text += '/'; break;
        case 'b': m_text += '\b'; break;
        case 'f': m_text += '\f'; break;
        case 'n': m_text += '\n'; break;
        case 'r': m_text += '\r'; break;
        case 't': m_text += '\t'; break;
        case 'u': {
            if (m_end - p < 4)
                return false;
            unsigned code = 0;
            for (int i = 0; i < 4; ++i) {
                char h = *p++;
                unsigned digit;
                if (h >= '0' && h <= '9')
                    digit = static_cast<unsigned>(h - '0');
                else if (h >= 'a' && h <= 'f')
                    digit = static_cast<unsigned>(h - 'a' + 10);
                else if (h >= 'A' && h <= 'F')
                    digit = static_cast<unsigned>(h - 'A' + 10);
                else
                    return false;
                code = code * 16 + digit;
            }
            if (code >= 0xD800 && code <= 0xDFFF)
                return false;
            if (code < 0x80) {
                m_text += static_cast<char>(code);
            } else if (code < 0x800) {
                m_text += static_cast<char>(0xC0 | (code >> 6));
                m_text += static_cast<char>(0x80 | (code & 0x3F));
            } else {
                m_text += static_cast<char>(0xE0 | (code >> 12));
                m_text += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
                m_text += static_cast<char>(0x80 | (code & 0x3F));
            }
            break;
        }
        default:
            return false;
        }
    }
    m_p = p;
    text = m_text;
    return true;
}

bool DirectListingReader::ReadInteger(int64_t& value)
{
    const char* p = m_p;
    bool negative = p != m_end && *p == '-';
    if (negative)
        ++p;
    const char* digits = p;
    uint64_t magnitude = 0;
    while (p != m_end && *p >= '0' && *p <= '9')
        magnitude = magnitude * 10 + static_cast<unsigned>(*p++ - '0');
    const size_t count = static_cast<size_t>(p - digits);
    if (count == 0 || count > 18 || (*digits == '0' && count > 1))
        return false;
    if (p != m_end && (*p == '.' || *p == 'e' || *p == 'E'))
        return false;
    value = negative ? -static_cast<int64_t>(magnitude) : static_cast<int64_t>(magnitude);
    m_p = p;
    return true;
}

bool DirectListingReader::ReadLiteral(std::string_view word)
{
    if (static_cast<size_t>(m_end - m_p) < word.size() || std::string_view(m_p, word.size()) != word)
        return false;
    m_p += word.size();
    return true;
}

bool DirectListingReader::ReadValueStart(Value& value)
{
    SkipSpaces();
    if (m_p == m_end)
        return false;
    switch (*m_p) {
    case '"':
        value.kind = Kind::String;
        return ReadString(value.text);
    case '[':
        value.kind = Kind::Array;
        ++m_p;
        return true;
    case '{':
        value.kind = Kind::Object;
        ++m_p;
        return true;
    case 't':
        value.kind = Kind::True;
        return ReadLiteral("true");
    case 'f':
        value.kind = Kind::False;
        return ReadLiteral("false");
    case 'n':
        value.kind = Kind::Null;
        return ReadLiteral("null");
    default:
        value.kind = Kind::Integer;
        return ReadInteger(value.number);
    }
}

template <typename Item> bool DirectListingReader::ReadItems(char close, Item item)
{
    if (++m_depth > kMaxDepth)
        return false;
    if (!Take(close)) {
        do {
            if (!item())
                return false;
        } while (Take(','));
        if (!Take(close))
            return false;
    }
    --m_depth;
    return true;
}

template <typename Each> bool DirectListingReader::ReadMembers(Each each)
{
    return ReadItems('}', [&] {
        SkipSpaces();
        std::string_view key;
        return m_p != m_end && *m_p == '"' && ReadString(key) && Take(':') && each(key);
    });
}

bool DirectListingReader::SkipRest(Kind kind)
{
    if (kind == Kind::Array)
        return ReadElements([&] { return SkipValue(); });
    if (kind == Kind::Object)
        return ReadMembers([&](std::string_view) { return SkipValue(); });
    return true;
}

bool DirectListingReader::SkipValue()
{
    Value value;
    return ReadValueStart(value) && SkipRest(value.kind);
}

bool DirectListingReader::ReadText(std::string& out)
{
    Value value;
    if (!ReadValueStart(value))
        return false;
    switch (value.kind) {
    case Kind::String:
        out.assign(value.text);
        return true;
    case Kind::Integer: {
        char digits[24];
        out.assign(digits, std::to_chars(digits, digits + sizeof digits, value.number).ptr);
        return true;
    }
    case Kind::True:
        out = "true";
        return true;
    case Kind::False:
        out = "false";
        return true;
    default:
        out.clear();
        return SkipRest(value.kind);
    }
}

bool DirectListingReader::ReadInt(int32_t& out)
{
    Value value;
    if (!ReadNumber(value))
        return false;
    const bool fits = value.kind == Kind::Integer && value.number >= INT32_MIN && value.number <= INT32_MAX;
    out = fits ? static_cast<int32_t>(value.number) : value.kind == Kind::True;
    return true;
}

bool DirectListingReader::ReadInt64(int64_t& out)
{
    Value value;
    if (!ReadNumber(value))
        return false;
    // The tree reading goes through a double, which rounds above 2^53.
    out = value.kind == Kind::Integer ? static_cast<int64_t>(static_cast<double>(value.number))
                                      : value.kind == Kind::True;
    return true;
}

bool DirectListingReader::ReadRights(CCloudFileInfo& node)
{
    Value value;
    if (!ReadValueStart(value))
        return false;
    // Only the last "rh" of a node counts.
    node.rh.clear();
    node.flags = 0;
    if (value.kind != Kind::Array)
        return SkipRest(value.kind);
    return ReadElements([&] {
        Value entry;
        if (!ReadValueStart(entry))
            return false;
        // Numbers, booleans and null have no text in quotes: skipped.
        if (entry.kind != Kind::String)
            return entry.kind != Kind::Array && entry.kind != Kind::Object;
        const std::string_view word = entry.text;
        for (unsigned char c : word)
            if (c < 0x20 || c >= 0x7F || c == '"' || c == '\\')
                return false;
        if (word == "open")
            node.flags |= kCloudFlagOpen;
        else if (word == "createFolder")
            node.flags |= kCloudFlagCreateFolder;
        else if (word == "upload")
            node.flags |= kCloudFlagUpload;
        node.rh.emplace_back(word);
        return true;
    });
}

bool DirectListingReader::ReadAttributes(ShareAttributes& attributes)
{
    Value value;
    if (!ReadValueStart(value))
        return false;
    attributes.shareAcl = attributes.shareCloseFlag = attributes.shareExpire = 0;
    if (value.kind != Kind::Object)
        return SkipRest(value.kind);
    return ReadMembers([&](std::string_view key) {
        if (key == "shareAcl")
            return ReadInt(attributes.shareAcl);
        if (key == "shareCloseFlag")
            return ReadInt(attributes.shareCloseFlag);
        if (key == "shareExpire")
            return ReadInt(attributes.shareExpire);
        return SkipValue();
    });
}

bool DirectListingReader::ReadNode(CCloudFileInfo& node)
{
    Value value;
    if (!ReadValueStart(value))
        return false;
    // As the tree reading leaves any element, an object or not.
    node.attributes.shareAcl = node.attributes.shareCloseFlag = node.attributes.shareExpire = 0;
    if (value.kind != Kind::Object)
        return SkipRest(value.kind);
    const std::vector<Member>& members = Members();
    return ReadMembers([&](std::string_view key) {
        auto at = std::lower_bound(members.begin(), members.end(), key,
                                   [](const Member& m, std::string_view k) { return m.key < k; });
        if (at == members.end() || at->key != key)
            return SkipValue();
        switch (at->field) {
        case Field::Text:
            return ReadText(node.*at->text);
        case Field::Int:
            return ReadInt(node.*at->number);
        case Field::Int64:
            return ReadInt64(node.*at->big);
        case Field::Rights:
            return ReadRights(node);
        case Field::Attributes:
            return ReadAttributes(node.attributes);
        }
        return false;
    });
}

// A large listing's records (65,535 nodes take 80 MB) are written once, in
// order, right after they are reserved: in 2 MiB pages the kernel faults
// them in 512 times less often, and first touching 4 KiB pages was most of
// the listing's time. Only blocks the allocator maps apart from its heap
// (32 MiB and more), so that the hint goes with them when they are freed.
void AskForHugePages(void* begin, size_t bytes)
{
    constexpr uintptr_t kHugePage = uintptr_t(2) << 20;
    if (bytes < (size_t(32) << 20))
        return;
    const uintptr_t first = (reinterpret_cast<uintptr_t>(begin) + kHugePage - 1) & ~(kHugePage - 1);
    const uintptr_t last = (reinterpret_cast<uintptr_t>(begin) + bytes) & ~(kHugePage - 1);
    if (last > first)
        madvise(reinterpret_cast<void*>(first), last - first, MADV_HUGEPAGE);
}

// The number of elements of the array whose bracket ends before begin, by
// its commas outside strings and nested values; only a size to reserve, so
// text that is no JSON gives some count and no harm.
size_t CountElements(const char* p, const char* end)
{
    size_t commas = 0;
    int depth = 0;
    while (p != end) {
        switch (*p++) {
        case '"':
            // To the closing quote: one after an even run of backslashes.
            for (;;) {
                const char* quote = static_cast<const char*>(memchr(p, '"', static_cast<size_t>(end - p)));
                if (!quote)
                    return commas + 1;
                const char* back = quote;
                while (back != p && back[-1] == '\\')
                    --back;
                p = quote + 1;
                if ((quote - back) % 2 == 0)
                    break;
            }
            break;
        case '[':
        case '{':
            ++depth;
            break;
        case ']':
        case '}':
            if (depth-- == 0)
                return commas + 1;
            break;
        case ',':
            if (depth == 0)
                ++commas;
            break;
        default:
            break;
        }
    }
    return commas + 1;
}

bool DirectListingReader::Read(RequestResult& envelope, std::vector<CCloudFileInfo>& nodes)
{
    return ReadAnswer(
        envelope,
        [&](size_t count) {
            // Room for every node at once: growing a vector of 65,535 records
            // of over a kilobyte moved and faulted in twice their memory. At
            // most the largest listing asked for, as the count of a damaged
            // answer may be anything.
            nodes.reserve(std::min<size_t>(count, 65535));
            AskForHugePages(nodes.data(), nodes.capacity() * sizeof(CCloudFileInfo));
        },
        [&]() -> CCloudFileInfo& { return nodes.emplace_back(); }, [](const CCloudFileInfo&) {});
}

bool DirectListingReader::Visit(RequestResult& envelope, const std::function<void(const CCloudFileInfo&)>& node)
{
    CCloudFileInfo record;
    return ReadAnswer(
        envelope, [](size_t) {},
        [&]() -> CCloudFileInfo& {
            record = CCloudFileInfo();
            return record;
        },
        node);
}

template <typename AtData, typename Next, typename Done>
bool DirectListingReader::ReadAnswer(RequestResult& envelope, AtData atData, Next next, Done done)
{
    if (!Take('{'))
        return false;
    std::string status, message, timeout, code;
    bool data = false;
    bool ok = ReadMembers([&](std::string_view key) {
        if (key == "status")
            return ReadText(status);
        if (key == "message")
            return ReadText(message);
        if (key == "timeout")
            return ReadText(timeout);
        if (key == "code")
            return ReadText(code);
        if (key != "data")
            return SkipValue();
        if (data)
            return false;
        data = true;
        Value value;
        if (!ReadValueStart(value))
            return false;
        if (value.kind != Kind::Array)
            return SkipRest(value.kind);
        atData(CountElements(m_p, m_end));
        return ReadElements([&] {
            CCloudFileInfo& node = next();
            if (!ReadNode(node))
                return false;
            done(node);
            return true;
        });
    });
    SkipSpaces();
    if (!ok || m_p != m_end)
        return false;
    envelope.status = std::move(status);
    envelope.message = std::move(message);
    envelope.timeout = std::move(timeout);
    envelope.code = std::move(code);
    return true;
}

void Append(std::vector<CCloudFileInfo>& list, std::vector<CCloudFileInfo>&& nodes)
{
    if (list.empty()) {
        list = std::move(nodes);
        return;
    }
    list.reserve(list.size() + nodes.size());
    std::move(nodes.begin(), nodes.end(), std::back_inserter(list));
}

} // namespace

bool ReadListingDirectly(std::string_view answer, RequestResult& envelope, std::vector<CCloudFileInfo>& nodes)
{
    std::vector<CCloudFileInfo> read;
    if (!DirectListingReader(answer.data(), answer.data() + answer.size()).Read(envelope, read))
        return false;
    Append(nodes, std::move(read));
    return true;
}

void ParseFileInfoList(const std::string& answer, std::vector<CCloudFileInfo>& list)
{
    RequestResult envelope;
    if (ReadListingDirectly(answer, envelope, list))
        return;
    Json::Value root;
    if (ParseJsonText(answer, root))
        ReadFileInfoList(root, list);
}

bool ParseListingAnswer(const std::string& answer, RequestResult& envelope, std::vector<CCloudFileInfo>& list)
{
    std::vector<CCloudFileInfo> nodes;
    if (ReadListingDirectly(answer, envelope, nodes)) {
        if (envelope.Succeeded())
            Append(list, std::move(nodes));
        return true;
    }
    Json::Value root;
    if (!ParseJsonText(answer, root))
        return false;
    envelope.ReadMembers(root);
    if (envelope.Succeeded())
        ReadFileInfoList(root, list);
    return true;
}

bool VisitListingAnswer(std::string_view answer, RequestResult& envelope,
                        const std::function<void(const CCloudFileInfo&)>& node, const std::function<void()>& restart)
{
    if (DirectListingReader(answer.data(), answer.data() + answer.size()).Visit(envelope, node))
        return true;
    restart();
    Json::Value root;
    if (!ParseJsonText(std::string(answer), root))
        return false;
    envelope.ReadMembers(root);
    const Json::Value& data = root.isObject() ? root["data"] : Json::Value::nullSingleton();
    if (!data.isArray())
        return true;
    for (const Json::Value& value : data) {
        CCloudFileInfo record;
        record.ReadJson(value);
        node(record);
    }
    return true;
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
