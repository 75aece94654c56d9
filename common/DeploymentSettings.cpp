/*
 * Looks up deployment values by key and hands them out as text, number or truth value. The getters
 * go through ReadValue, which asks the values fixed by tests first and then parses the XML file,
 * so an edited file takes effect at the next call. When no usable value comes back, the getter
 * returns its caller's default. gFolderLock guards the folder and values set by tests and is not
 * held while the file is parsed.
 */
#include "common/DeploymentSettings.h"

#include "platform/win/Module.h"

#include <tinyxml.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <map>
#include <mutex>

namespace {

// These apply only when ReadValue finds no element for the key. An element that is present but
// empty gives an empty text, not the built-in one.
const char kDefaultCipherKey[] = "Brannock-StoredText-Key1";
const char kKeyGenerationKey[] = "3141592653589793238462643383279502884197";
const char kSecureMailDownloadPage[] = "https://secure-mail.example.org/download";
const char kShareSecurityCode[] = "7391";

std::mutex gFolderLock;
std::string gBaseFolder;
std::map<std::string, std::string> gFixedValues;

std::string BaseFolder()
{
    std::lock_guard<std::mutex> hold(gFolderLock);
    return gBaseFolder.empty() ? winport::ProgramFolderUtf8() : gBaseFolder;
}

// The text of the key's element; false when the file or the key is missing.
bool ReadValue(const char* key, std::string& value)
{
    {
        // The lock must end with this block: FilePath below takes the same mutex through
        // BaseFolder, and a std::mutex cannot be locked twice by one thread.
        std::lock_guard<std::mutex> hold(gFolderLock);
        auto fixed = gFixedValues.find(key);
        if (fixed != gFixedValues.end()) {
            value = fixed->second;
            return true;
        }
    }
    TiXmlDocument doc;
    if (!doc.LoadFile(DeploymentSettings::FilePath().c_str(), TIXML_ENCODING_UTF8))
        return false;
    TiXmlElement* root = doc.RootElement();
    if (root == nullptr || std::string(root->Value()) != "Deployment")
        return false;
    TiXmlElement* item = root->FirstChildElement(key);
    if (item == nullptr)
        return false;
    const char* text = item->GetText();
    // GetText gives null for an element without text, from which no std::string may be made. The
    // key still counts as found, with an empty value.
    value = text != nullptr ? text : "";
    return true;
}

std::string Trimmed(const std::string& s)
{
    size_t b = s.find_first_not_of(" \t\r\n");
    if (b == std::string::npos)
        return std::string();
    size_t e = s.find_last_not_of(" \t\r\n");
    return s.substr(b, e - b + 1);
}

} // namespace

std::string DeploymentSettings::FilePath()
{
    return BaseFolder() + "/config/Deployment.xml";
}

void DeploymentSettings::SetBaseFolderForTesting(const std::string& folder)
{
    std::lock_guard<std::mutex> hold(gFolderLock);
    gBaseFolder = folder;
}

void DeploymentSettings::SetValueForTesting(const char* key, const std::string& value)
{
    std::lock_guard<std::mutex> hold(gFolderLock);
    gFixedValues[key] = value;
}

void DeploymentSettings::ClearValuesForTesting()
{
    std::lock_guard<std::mutex> hold(gFolderLock);
    gFixedValues.clear();
}

std::string DeploymentSettings::GetString(const char* key, const std::string& defaultValue)
{
    std::string value;
    if (!ReadValue(key, value))
        return defaultValue;
    return value;
}

int DeploymentSettings::GetInt(const char* key, int defaultValue)
{
    std::string value;
    if (!ReadValue(key, value))
        return defaultValue;
    value = Trimmed(value);
    if (value.empty())
        return defaultValue;
    errno = 0;
    char* end = nullptr;
    // Base 0 lets the prefix choose the base: "0x1F" gives 31, "010" gives 8. The whole text must
    // be used up, so "12px" gives the default. errno is cleared first because strtol sets it on
    // overflow but does not reset it.
    long n = std::strtol(value.c_str(), &end, 0);
    if (errno != 0 || *end != '\0' || n < INT_MIN || n > INT_MAX)
        return defaultValue;
    return static_cast<int>(n);
}

bool DeploymentSettings::GetBool(const char* key, bool defaultValue)
{
    std::string value;
    if (!ReadValue(key, value))
        return defaultValue;
    value = Trimmed(value);
    // The parameter is unsigned char because tolower is undefined for negative values, which a
    // plain char above 127 can have.
    std::transform(value.begin(), value.end(), value.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    if (value == "1" || value == "true" || value == "yes" || value == "on")
        return true;
    if (value == "0" || value == "false" || value == "no" || value == "off")
        return false;
    return defaultValue;
}

std::string DeploymentSettings::DefaultCipherKey()
{
    return GetString("DefaultCipherKey", kDefaultCipherKey);
}

std::string DeploymentSettings::KeyGenerationKey()
{
    return GetString("KeyGenerationKey", kKeyGenerationKey);
}

std::string DeploymentSettings::SecureMailDownloadPage()
{
    return GetString("SecureMailDownloadPage", kSecureMailDownloadPage);
}

std::string DeploymentSettings::ShareSecurityCode()
{
    return GetString("ShareSecurityCode", kShareSecurityCode);
}
