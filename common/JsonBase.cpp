/*
 * Turns JSON answers of the web service into plain fields. A record registers each field as key,
 * address and type; ParseJson parses the text and ReadMembers walks that table, writing through
 * the stored addresses. ParseCreateNodeResult uses the same converters without a table. A missing
 * or mistyped value becomes 0 or empty text and does not stop the read.
 */
#include "common/JsonBase.h"

#include <json/reader.h>
#include <json/value.h>
#include <json/writer.h>

#include <cmath>
#include <exception>
#include <limits>
#include <memory>
#include <sstream>

std::string JsonValueText(const Json::Value& value)
{
    switch (value.type()) {
    case Json::stringValue:
    case Json::intValue:
    case Json::uintValue:
    case Json::realValue:
    case Json::booleanValue:
        return value.asString();
    default:
        return std::string();
    }
}

namespace {

// Strings and null are kept out, so a quoted "12" reads as 0; true passes and reads as 1.
bool IsNumber(const Json::Value& v)
{
    return v.isInt64() || v.isUInt64() || v.isDouble() || v.isBool();
}

} // namespace

int32_t JsonValueInt(const Json::Value& value)
{
    // asInt throws outside its range, so the range is tested first: 3000000000 gives 0 here but
    // its full value from JsonValueUInt, and 2.7 is cut to 2.
    return IsNumber(value) && value.isConvertibleTo(Json::intValue) ? value.asInt() : 0;
}

uint32_t JsonValueUInt(const Json::Value& value)
{
    return IsNumber(value) && value.isConvertibleTo(Json::uintValue) ? value.asUInt() : 0;
}

int64_t JsonValueInt64(const Json::Value& value)
{
    if (!IsNumber(value))
        return 0;
    double d = value.asDouble();
    // Both limits lie just inside the int64_t range of about 9.22e18; casting a double from beyond
    // that range is undefined.
    if (!std::isfinite(d) || d >= 9.2e18 || d <= -9.2e18)
        return 0;
    return static_cast<int64_t>(d);
}

bool ParseJsonText(const std::string& text, Json::Value& root)
{
    Json::CharReaderBuilder builder;
    builder["collectComments"] = true;
    std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
    std::string errors;
    root = Json::Value();
    // The reader throws past its nesting limit (1,000 levels): such text
    // is no answer either.
    try {
        return reader->parse(text.data(), text.data() + text.size(), &root, &errors);
    } catch (const std::exception&) {
        root = Json::Value();
        return false;
    }
}

std::string StyledJsonText(const Json::Value& value)
{
    return Json::StyledWriter().write(value);
}

void CJsonBase::Register(const std::string& key, void* member, JsonMemberType type)
{
    // The three lists share one index. The type must match the real field, since ReadMembers casts
    // the bare pointer by it.
    m_keys.push_back(key);
    m_members.push_back(member);
    m_types.push_back(type);
}

bool CJsonBase::ParseJson(const std::string& text)
{
    Json::Value root;
    if (!ParseJsonText(text, root))
        return false;
    ReadMembers(root);
    return true;
}

void CJsonBase::ReadMembers(const Json::Value& root)
{
    // Used for every key when root is, say, an array: such valid JSON resets the fields to 0 or
    // "", just as an absent key does.
    const Json::Value none;
    for (size_t i = 0; i < m_keys.size(); ++i) {
        const Json::Value& v = root.isObject() ? root[m_keys[i]] : none;
        switch (m_types[i]) {
        case kJsonInt:
            *static_cast<int32_t*>(m_members[i]) = JsonValueInt(v);
            break;
        case kJsonUInt:
            *static_cast<uint32_t*>(m_members[i]) = JsonValueUInt(v);
            break;
        case kJsonString:
            *static_cast<std::string*>(m_members[i]) = JsonValueText(v);
            break;
        case kJsonInt64:
        case kJsonInt64B:
            *static_cast<int64_t*>(m_members[i]) = JsonValueInt64(v);
            break;
        }
    }
}

RequestResult::RequestResult(const RequestResult& other)
    : CJsonBase(other), status(other.status), message(other.message), timeout(other.timeout), code(other.code)
{
    // The base copy starts with an empty table, so the new object registers its own addresses;
    // copied ones would write into the source.
    RegisterMembers();
}

RequestResult& RequestResult::operator=(const RequestResult& other)
{
    status = other.status;
    message = other.message;
    timeout = other.timeout;
    code = other.code;
    return *this;
}

void RequestResult::RegisterMembers()
{
    Register("status", &status, kJsonString);
    Register("message", &message, kJsonString);
    Register("timeout", &timeout, kJsonString);
    Register("code", &code, kJsonString);
}

void ParseCreateNodeResult(const std::string& text, CreateNodeResult& result)
{
    // Cleared first so that a reused result keeps nothing from an earlier answer.
    result = CreateNodeResult();
    Json::Value root;
    if (!ParseJsonText(text, root) || !root.isObject())
        return;
    result.status = JsonValueText(root["status"]);
    result.message = JsonValueText(root["message"]);
    // A numeric 1 passes too, since JsonValueText turns it into "1".
    if (result.status != "1")
        return;
    const Json::Value& data = root["data"];
    if (!data.isObject())
        return;
    result.path = JsonValueText(data["path"]);
    result.folderName = JsonValueText(data["folderName"]);
    result.objectId = JsonValueText(data["objectId"]);
}
