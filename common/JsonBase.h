// JSON answer records of the cloud-disk web service, shared by the main
// program and the cloud library: the member-table base, the common answer
// envelope and the share-link answer.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace Json {
class Value;
}

enum JsonMemberType
{
    kJsonInt = 1,
    kJsonUInt = 2,
    kJsonString = 3,
    kJsonInt64 = 4,
    kJsonInt64B = 5,
};

// A value read as text from JSON: strings as they are, numbers as decimal
// text, booleans "true"/"false"; null, objects and arrays give "".
std::string JsonValueText(const Json::Value& value);
// Numbers from JSON; a value of another type reads as 0.
int32_t JsonValueInt(const Json::Value& value);
uint32_t JsonValueUInt(const Json::Value& value);
int64_t JsonValueInt64(const Json::Value& value);
// Parses text (comments collected); false when it is not JSON or nests
// deeper than the JSON library reads.
bool ParseJsonText(const std::string& text, Json::Value& root);
// The styled text of a sub-value, as re-read by the record parsers.
std::string StyledJsonText(const Json::Value& value);

// Base of records filled through a table of registered members. Copies
// never take the source's table: each record registers its own fields.
class CJsonBase
{
public:
    CJsonBase() = default;
    CJsonBase(const CJsonBase&) {}
    CJsonBase& operator=(const CJsonBase&) { return *this; }
    virtual ~CJsonBase() = default;

    virtual void RegisterMembers() = 0;

    void Register(const std::string& key, void* member, JsonMemberType type);
    void RegisterMember(const std::string& key, JsonMemberType type, void* member)
    {
        Register(key, member, type);
    }
    // Reads every registered key from the root object; text that is not
    // JSON leaves every member as it was.
    bool ParseJson(const std::string& text);
    void ReadMembers(const Json::Value& root);

private:
    std::vector<std::string> m_keys;
    std::vector<void*> m_members;
    std::vector<JsonMemberType> m_types;
};

// The envelope of the service's answers; a success has status "1".
class RequestResult : public CJsonBase
{
public:
    RequestResult() { RegisterMembers(); }
    RequestResult(const RequestResult& other);
    RequestResult& operator=(const RequestResult& other);
    ~RequestResult() override = default;

    void RegisterMembers() override;
    bool Succeeded() const { return status == "1"; }

    std::string status;
    std::string message;
    std::string timeout;
    std::string code;
};

// The answer of the share-link request.
struct CreateNodeResult
{
    std::string status;
    std::string message;
    std::string path;
    std::string objectId;
    std::string folderName;
};

// Texts that are not JSON leave every field empty; path, folderName and
// objectId are read from "data" only when status is "1".
void ParseCreateNodeResult(const std::string& text, CreateNodeResult& result);
