/*
 * Checks how the client reads the program version from Update/VersionInfo.xml and how it fills its
 * client info: terminal id, user, system and version. The fixture points the library's data folder
 * at a new temporary folder and resets the client info around each test, so that no test sees
 * values kept from an earlier one.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "peers/common/HttpPeer.h"
#include "security_client/ClientInfo.h"
#include "security_client/WardhollowCrypto.h"
#include "security_client/WardhollowSettings.h"

namespace {

class ClientInfoTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        dir_ = peers::MakeTempFolder("wh_clientinfo_");
        std::filesystem::create_directories(dir_ / "Update");
        WardhollowSettings s;
        s.dataFolder = dir_.string() + "/";
        SetWardhollowSettings(s);
        ResetClientInfo();
    }
    void TearDown() override
    {
        std::filesystem::remove_all(dir_);
        ResetClientInfo();
    }
    void WriteVersionInfo(const std::string& xml)
    {
        std::ofstream(dir_ / "Update" / "VersionInfo.xml") << xml;
    }
    std::filesystem::path dir_;
};

TEST_F(ClientInfoTest, ProgramVersionNeedsTheUpdateServerAddress)
{
    // Both elements have to be present, though they may be empty: the second row succeeds with an
    // empty version, while a version without the address, or an address without a version, fails
    // and leaves the string empty.
    struct
    {
        const char* xml;
        bool ok;
        const char* version;
    } cases[] = {
        {"<Info><UpdateServerAddress>u</UpdateServerAddress><AppVer>2.1.0</AppVer></Info>", true, "2.1.0"},
        {"<Info><UpdateServerAddress/><AppVer/></Info>", true, ""},
        {"<Info><AppVer>2.1.0</AppVer></Info>", false, ""},
        {"<Info><UpdateServerAddress>u</UpdateServerAddress></Info>", false, ""},
        {"not xml", false, ""},
    };
    for (const auto& c : cases) {
        WriteVersionInfo(c.xml);
        std::string version;
        EXPECT_EQ(ReadProgramVersion(version), c.ok) << c.xml;
        EXPECT_EQ(version, c.version) << c.xml;
    }
}

TEST_F(ClientInfoTest, TerminalIdentityIsTheDigestOfAStableMachineText)
{
    std::string text;
    ASSERT_TRUE(ReadDiskIdText(text));
    EXPECT_FALSE(text.empty());
    std::ifstream id("/etc/machine-id");
    std::string machineId;
    // Where /etc/machine-id has a non-empty first line, the text must be that line; elsewhere it
    // only has to be non-empty.
    if (std::getline(id, machineId) && !machineId.empty()) {
        EXPECT_EQ(text, machineId);
    }
    ClientInfoCache first = FillClientInfo(true);
    EXPECT_EQ(first.TerminalId, Md5Hex(text));
    EXPECT_EQ(first.TerminalId.size(), 32u);
    ResetClientInfo();
    EXPECT_EQ(FillClientInfo(true).TerminalId, first.TerminalId);
    EXPECT_FALSE(first.userName.empty());
    EXPECT_FALSE(first.osName.empty());
    EXPECT_FALSE(first.osBuild.empty());
}

TEST_F(ClientInfoTest, VersionIsReadAgainWhileEmpty)
{
    // The new folder holds no version file yet, so this fill finds no version, and the next one
    // has to look at the file again.
    FillClientInfo(true);
    WriteVersionInfo("<Info><UpdateServerAddress>u</UpdateServerAddress><AppVer>3.0</AppVer></Info>");
    EXPECT_EQ(FillClientInfo(true).programVersion, "3.0");
    EXPECT_EQ(FillClientInfo(false).programVersion, "3.0");
}

} // namespace
