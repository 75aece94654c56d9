// Values of the operator's deployment, read from "config/Deployment.xml" in
// the program folder. Each key has a built-in default that is used when the
// file or the key is missing, so an installation without the file behaves
// like one shipping the defaults. The file is read anew on every call.
//
// File format: a root element <Deployment> whose child elements are the keys,
// each holding its value as text:
//   <Deployment><DefaultCipherKey>...</DefaultCipherKey></Deployment>
#pragma once

#include <string>

class DeploymentSettings
{
public:
    // Key text of the stored-text cipher when a record has no key of its own
    // (24 characters). Values stored under it can only be read back with the
    // same value.
    static std::string DefaultCipherKey();
    // Key text from which the content keys of secure mails are made (40
    // decimal digits; the cipher uses the first 24).
    static std::string KeyGenerationKey();
    // Where a recipient of secure mail can read it; the link of the envelope
    // and of the SM9 body template when no published address is usable.
    static std::string SecureMailDownloadPage();
    // The security code of every share link the main program asks for.
    static std::string ShareSecurityCode();

    // Typed access to any key; the default when the file, the key or a
    // readable value is missing.
    static std::string GetString(const char* key, const std::string& defaultValue);
    static int GetInt(const char* key, int defaultValue);
    // "1", "true", "yes", "on" and "0", "false", "no", "off" (any case).
    static bool GetBool(const char* key, bool defaultValue);

    // The file read: <program folder>/config/Deployment.xml.
    static std::string FilePath();
    // Tests point the reader at another folder; an empty text restores the
    // program folder.
    static void SetBaseFolderForTesting(const std::string& folder);
    // Tests fix single keys for the whole process (the deployment libraries
    // included); a fixed key is read before the file.
    static void SetValueForTesting(const char* key, const std::string& value);
    static void ClearValuesForTesting();
};
