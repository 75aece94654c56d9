// The encrypted volume on real gocryptfs: create, mount, write, unmount and
// mount again; a mount with the wrong password fails and leaves the mount
// point untouched.
#include "TempFolder.h"
#include "client/secure/EncryptVolume.h"
#include "common/DeploymentSettings.h"
#include "common/VolumeLetter.h"
#include "platform/volume/VolumeTools.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <dirent.h>
#include <fstream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace {

std::string MakeTemp()
{
    return test_temp::MakeFolder("secure-volume-");
}

bool Exists(const std::string& p)
{
    struct stat st
    {
    };
    return ::stat(p.c_str(), &st) == 0;
}

int CountEntries(const std::string& folder)
{
    int n = 0;
    if (DIR* d = ::opendir(folder.c_str())) {
        while (dirent* e = ::readdir(d))
            if (std::string(e->d_name) != "." && std::string(e->d_name) != "..")
                ++n;
        ::closedir(d);
    }
    return n;
}

void WriteDeployment(const std::string& folder, const std::string& passphraseSource)
{
    ::mkdir((folder + "/config").c_str(), 0700);
    std::ofstream(folder + "/config/Deployment.xml")
        << "<Deployment><VolumePassphraseSource>" << passphraseSource
        << "</VolumePassphraseSource></Deployment>";
    DeploymentSettings::SetBaseFolderForTesting(folder);
}

bool FuseUsable()
{
    return ::access("/dev/fuse", R_OK | W_OK) == 0 && !volume::GocryptfsPath().empty() &&
           !volume::FusermountPath().empty();
}

class EncryptVolumeTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (!FuseUsable())
            GTEST_SKIP() << "FUSE mounts are impossible here: /dev/fuse, gocryptfs or fusermount3 missing";
        m_root = MakeTemp();
        ASSERT_FALSE(m_root.empty());
        ::setenv("XDG_CONFIG_HOME", (m_root + "/config-home").c_str(), 1);
        WriteDeployment(m_root, "volume-test-source-0001");
        CEncryptVolume::SetRootFolder(m_root + "/vol");
    }
    void TearDown() override
    {
        if (m_root.empty())
            return;
        volume::UnmountContainer(g_strVolumeLetter);
        DeploymentSettings::SetBaseFolderForTesting("");
        CEncryptVolume::SetRootFolder("");
        g_strVolumeLetter.clear();
        g_wstrVolumeLetter.clear();
    }
    std::string m_root;
};

TEST_F(EncryptVolumeTest, DataSurvivesUnmountAndRemount)
{
    EXPECT_EQ(ChooseVolumeDriveLetter(), "Y");
    ASSERT_EQ(g_strVolumeLetter, m_root + "/vol/drives/Y/");
    ASSERT_TRUE(CEncryptVolume::MountVolume());
    EXPECT_TRUE(volume::IsMountPoint(g_strVolumeLetter));
    EXPECT_TRUE(Exists(g_strVolumeLetter + "whoami"));
    EXPECT_TRUE(Exists(g_strVolumeLetter + "Temp"));

    std::string container;
    ASSERT_TRUE(CEncryptVolume::GetVolumeRegValue(container, 1));
    EXPECT_EQ(container, "Y");
    ASSERT_TRUE(CEncryptVolume::GetVolumeRegValue(container, 0));
    EXPECT_EQ(container, m_root + "/vol/Hollisk/HolliskVolume");

    const std::string secret = "cached message body \xE4\xB8\xAD\n";
    std::ofstream(g_strVolumeLetter + "DazeroVevor.txt") << secret;

    ASSERT_TRUE(CEncryptVolume::UnMountVolume());
    EXPECT_FALSE(volume::IsMountPoint(g_strVolumeLetter));
    EXPECT_EQ(CountEntries(g_strVolumeLetter), 0) << "the bare mount point holds nothing";

    // The next start finds the letter and the recorded container again.
    EXPECT_EQ(ChooseVolumeDriveLetter(), "Y");
    ASSERT_TRUE(CEncryptVolume::MountVolume());
    std::ifstream in(g_strVolumeLetter + "DazeroVevor.txt");
    std::string back((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(back, secret);
    // A second mount attempt while mounted reports the volume as there.
    EXPECT_TRUE(CEncryptVolume::MountVolume());
}

TEST_F(EncryptVolumeTest, WrongPasswordFailsAndWritesNothingToMountPoint)
{
    ChooseVolumeDriveLetter();
    ASSERT_TRUE(CEncryptVolume::MountVolume());
    ASSERT_TRUE(CEncryptVolume::UnMountVolume());

    WriteDeployment(m_root, "another-source");
    EXPECT_FALSE(CEncryptVolume::MountVolume());
    EXPECT_FALSE(volume::IsMountPoint(g_strVolumeLetter));
    EXPECT_EQ(CountEntries(g_strVolumeLetter), 0);
    std::string container;
    ASSERT_TRUE(CEncryptVolume::GetVolumeRegValue(container, 0));
    EXPECT_TRUE(Exists(container + "/gocryptfs.conf")) << "a failed mount keeps the container";
}

TEST_F(EncryptVolumeTest, LetterWalksDownPastForeignFolders)
{
    // "Y" holds someone else's files, so "X" is chosen.
    std::string y = CEncryptVolume::MountPointOf('Y');
    ::mkdir((m_root + "/vol").c_str(), 0700);
    ::mkdir((m_root + "/vol/drives").c_str(), 0700);
    ::mkdir(y.c_str(), 0700);
    std::ofstream(y + "other") << "x";
    EXPECT_EQ(ChooseVolumeDriveLetter(), "X");
    EXPECT_EQ(g_strVolumeLetter, CEncryptVolume::MountPointOf('X'));
}

TEST(MakeUniqueFileNameTest, TakesFirstFreeNumber)
{
    std::string dir = MakeTemp();
    std::string base = dir + "/HolliskVolume";
    std::string p = base;
    MakeUniqueFileName(p);
    EXPECT_EQ(p, base) << "a free name stays";
    std::ofstream(base) << "";
    std::ofstream(base + "(1)") << "";
    p = base;
    MakeUniqueFileName(p);
    EXPECT_EQ(p, base + "(2)");
}

} // namespace
