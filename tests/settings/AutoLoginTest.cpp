/*
 * Exercises reading and writing of AutoLogin.xml: single values by key, and six flags by position.
 * A test creates a SettingsFolder, usually installs a fixture in it, and then calls functions that
 * take just the file name or no path at all, so the folder has to be set up first. Results are
 * read back through the same functions or by loading the file with TinyXML. A failed read leaves
 * the caller's value alone, and a write changes an existing file but does not create one.
 */
#include "settings/SettingsFolder.h"

#include <tinyxml.h>

#include <map>

namespace {

// One lookup and its outcome. value is null when found is false, since the output must then keep
// its earlier text.
struct ReadCase
{
    const char* fixture;
    const wchar_t* key;
    bool found;
    const wchar_t* value;
};

// Every element directly under the root with its text, for comparisons of a
// file before and after a write.
std::map<std::string, std::string> Elements(const std::string& path)
{
    std::map<std::string, std::string> out;
    TiXmlDocument doc;
    EXPECT_TRUE(doc.LoadFile(path)) << path;
    TiXmlElement* root = doc.RootElement();
    // A document without a root skips the loop and gives an empty map.
    for (TiXmlElement* e = root ? root->FirstChildElement() : nullptr; e; e = e->NextSiblingElement()) {
        // A new printer is needed for each element because its text accumulates. The printed form
        // includes attributes and children, so a change at any depth shows up.
        TiXmlPrinter printer;
        e->Accept(&printer);
        // Elements that share a tag are told apart by their name attribute: a tag Item with name
        // "x" is stored under "Item:x". Otherwise the later one would overwrite the earlier in the
        // map.
        out[e->ValueStr() + (e->Attribute("name") ? std::string(":") + e->Attribute("name") : "")] =
            printer.Str();
    }
    return out;
}

} // namespace

TEST(AutoLogin, ReadsKeysFromFixtures)
{
    const ReadCase cases[] = {
        {"", L"iSkin", false, nullptr},                          // missing file
        {"broken.xml", L"iSkin", false, nullptr},                // parse error
        {"rootless.xml", L"iSkin", false, nullptr},              // no root
        {"autologin_full.xml", L"iSkin", true, L"2"},            //
        {"autologin_sparse.xml", L"iSkin", false, nullptr},      // missing element
        {"autologin_sparse.xml", L"iLanguage", false, nullptr},  // case-sensitive
        {"autologin_full.xml", L"Hollisk", true, L""},           // empty text
        {"autologin_full.xml", L"Nested", true, L""},            // children, no text
        {"autologin_full.xml", L"AutoLogin", true, L"安全用户"}, // non-ASCII
        {"autologin_full.xml", L"Ealice.example.com", true, L"32778"},
        {"autologin_full.xml", L"E张三.例子.中国", true, L"32790"}, // element form of older files
    };
    for (const ReadCase& c : cases) {
        SettingsFolder folder;
        folder.Install(c.fixture, "AutoLogin.xml");
        // The marker separates a key that was not found, which leaves it in place, from one found
        // with empty text, which replaces it with an empty string.
        std::wstring value = L"untouched";
        EXPECT_EQ(ReadConfigValue("\\AutoLogin.xml", c.key, value), c.found) << c.fixture;
        EXPECT_EQ(value, c.found ? c.value : L"untouched") << c.fixture;
    }
}

TEST(AutoLogin, WriteReplacesOrAppendsAndKeepsTheRest)
{
    SettingsFolder folder;
    folder.Install("autologin_full.xml", "AutoLogin.xml");
    auto before = Elements(folder.Path("AutoLogin.xml"));

    // In the fixture this element holds children and no text; the write must leave it readable as
    // plain text.
    ASSERT_TRUE(WriteConfigValue("\\AutoLogin.xml", L"Nested", L"flat"));
    // The markup characters have to be escaped on saving, or the file could not be parsed again
    // below.
    ASSERT_TRUE(WriteConfigValue("\\AutoLogin.xml", L"AutoLogin", L"<张三 & \"李四\">"));
    ASSERT_TRUE(WriteConfigValue("\\AutoLogin.xml", L"NewKey", L"one"));
    ASSERT_TRUE(WriteConfigValue("\\AutoLogin.xml", L"NewKey", L"two"));

    auto after = Elements(folder.Path("AutoLogin.xml"));
    for (const auto& [name, xml] : before) {
        if (name != "Nested" && name != "AutoLogin") {
            EXPECT_EQ(after[name], xml) << name;
        }
    }
    // NewKey was written twice but adds one element: the first write appends it and the second
    // replaces its text.
    EXPECT_EQ(after.size(), before.size() + 1);

    TiXmlDocument doc;
    ASSERT_TRUE(doc.LoadFile(folder.Path("AutoLogin.xml")));
    // Walks to the final sibling to show that a new key goes after the existing elements.
    TiXmlElement* last = nullptr;
    for (TiXmlElement* e = doc.RootElement()->FirstChildElement(); e; e = e->NextSiblingElement())
        last = e;
    ASSERT_NE(last, nullptr);
    EXPECT_EQ(last->ValueStr(), "NewKey");

    std::wstring value;
    EXPECT_TRUE(ReadConfigValue("\\AutoLogin.xml", L"Nested", value));
    EXPECT_EQ(value, L"flat");
    EXPECT_TRUE(ReadConfigValue("\\AutoLogin.xml", L"AutoLogin", value));
    EXPECT_EQ(value, L"<张三 & \"李四\">");
    EXPECT_TRUE(ReadConfigValue("\\AutoLogin.xml", L"NewKey", value));
    EXPECT_EQ(value, L"two");
}

TEST(AutoLogin, WritesNeverCreateTheFile)
{
    SettingsFolder folder;
    // Nothing has been installed yet, so the file is missing and the write must fail without
    // leaving one behind.
    EXPECT_FALSE(WriteConfigValue("\\AutoLogin.xml", L"iSkin", L"2"));
    EXPECT_FALSE(std::filesystem::exists(folder.Path("AutoLogin.xml")));
    const int32_t flags[6] = {1, 1, 1, 1, 1, 1};
    WriteFrequentValue(flags);
    EXPECT_FALSE(std::filesystem::exists(folder.Path("AutoLogin.xml")));

    folder.Install("rootless.xml", "AutoLogin.xml");
    // Here the file exists but has no root element to hold the key.
    EXPECT_FALSE(WriteConfigValue("\\AutoLogin.xml", L"iSkin", L"2"));
}

TEST(AutoLogin, AccountAddressesOfAnyFormKeepTheFileReadable)
{
    // A plus sign, an ampersand, a space or angle brackets cannot stand in an XML element name, so
    // those keys need another form in the file. The leading digit does no harm, because the key
    // puts an E before it.
    const wchar_t* addresses[] = {L"plain.name@example.com", L"a+b@example.com",    L"tom&jerry@example.com",
                                  L"张三@例子.中国",         L"x y<z>@example.com", L"1digit@example.com"};
    SettingsFolder folder;
    folder.Install("autologin_full.xml", "AutoLogin.xml");
    // Each address gets its own number, 32769 to 32774. The counter restarts before the reading
    // loop, so two keys that were mixed up would give the wrong number.
    int n = 0;
    for (const wchar_t* a : addresses)
        ASSERT_TRUE(WriteConfigValue("\\AutoLogin.xml", AccountReceiveKey(a), std::to_wstring(32768 + ++n)));

    TiXmlDocument doc;
    ASSERT_TRUE(doc.LoadFile(folder.Path("AutoLogin.xml"))) << doc.ErrorDesc();
    // Addresses that are element names keep the element form.
    EXPECT_NE(doc.RootElement()->FirstChildElement("Eplain.name.example.com"), nullptr);

    n = 0;
    for (const wchar_t* a : addresses) {
        std::wstring value;
        EXPECT_TRUE(ReadConfigValue("\\AutoLogin.xml", AccountReceiveKey(a), value));
        EXPECT_EQ(value, std::to_wstring(32768 + ++n));
    }
    // Entries that were in the fixture beforehand must survive the six writes.
    std::wstring value;
    EXPECT_TRUE(ReadConfigValue("\\AutoLogin.xml", L"iSkin", value));
    EXPECT_EQ(value, L"2");
    EXPECT_TRUE(ReadConfigValue("\\AutoLogin.xml", L"Ealice.example.com", value));
    EXPECT_EQ(value, L"32778");
}

// The key is an E followed by the address with its first @ turned into a dot. A later @ stays, and
// an address without one just gains the prefix.
TEST(AutoLogin, AccountKeyReplacesOnlyTheFirstAt)
{
    EXPECT_EQ(AccountReceiveKey(L"a.b@c.com"), L"Ea.b.c.com");
    EXPECT_EQ(AccountReceiveKey(L"a@b@c.com"), L"Ea.b@c.com");
    EXPECT_EQ(AccountReceiveKey(L"noat"), L"Enoat");
}

TEST(AutoLogin, FrequentFlagsByPosition)
{
    struct Case
    {
        const char* fixture;
        int32_t expected[6];
    };
    const Case cases[] = {
        {"", {-1, -1, -1, -1, -1, -1}},
        {"autologin_full.xml", {1, 0, 1, 0, 0, 1}},           // empty text gives 0
        {"autologin_sparse.xml", {1, 1, 0, 1, -1, -1}},       // four children
        {"autologin_nofrequent.xml", {7, 8, -1, -1, -1, -1}}, // first element stands in
        {"rootless.xml", {-1, -1, -1, -1, -1, -1}},
    };
    for (const Case& c : cases) {
        SettingsFolder folder;
        folder.Install(c.fixture, "AutoLogin.xml");
        // -1 marks a position the read did not fill. The sparse fixture has four children, so
        // positions 5 and 6 keep it.
        int32_t flags[6] = {-1, -1, -1, -1, -1, -1};
        ReadFrequentValue(flags);
        for (int i = 0; i < 6; ++i)
            EXPECT_EQ(flags[i], c.expected[i]) << c.fixture << " position " << i + 1;
    }
}

TEST(AutoLogin, FrequentWriteChangesOnlyExistingChildren)
{
    SettingsFolder folder;
    folder.Install("autologin_sparse.xml", "AutoLogin.xml");
    // The last two flags are 1 but have no child to go to. Had the write added children for them,
    // the read below would give 1 instead of -1 and the count would be 6.
    const int32_t flags[6] = {0, 0, 1, 0, 1, 1};
    WriteFrequentValue(flags);
    int32_t back[6] = {-1, -1, -1, -1, -1, -1};
    ReadFrequentValue(back);
    EXPECT_EQ(std::vector<int32_t>(back, back + 6), (std::vector<int32_t>{0, 0, 1, 0, -1, -1}));
    TiXmlDocument doc;
    ASSERT_TRUE(doc.LoadFile(folder.Path("AutoLogin.xml")));
    int children = 0;
    for (TiXmlElement* e = doc.RootElement()->FirstChildElement("Frequent")->FirstChildElement(); e;
         e = e->NextSiblingElement())
        ++children;
    EXPECT_EQ(children, 4);
    std::wstring value;
    // A neighbouring element must come through the flag write unchanged. The key is spelled with a
    // small l, as in the fixture, because lookup is case-sensitive.
    EXPECT_TRUE(ReadConfigValue("\\AutoLogin.xml", L"ilanguage", value));
    EXPECT_EQ(value, L"0");
}

TEST(AutoLogin, ShippedFileHasSixFlags)
{
    SettingsFolder folder;
    folder.InstallShipped("AutoLogin.xml");
    int32_t flags[6] = {-1, -1, -1, -1, -1, -1};
    ReadFrequentValue(flags);
    // A missing child would leave -1 and fail here, so this checks the number of flags as well as
    // their values.
    for (int32_t f : flags)
        EXPECT_TRUE(f == 0 || f == 1);
    std::wstring value;
    // The element must be present even though its text is empty, because a missing one would make
    // the read return false.
    EXPECT_TRUE(ReadConfigValue("\\AutoLogin.xml", L"AutoLogin", value));
    EXPECT_EQ(value, L"");
}
