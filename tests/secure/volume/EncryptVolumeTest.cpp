// The encrypted volume on real gocryptfs: create, mount, write, unmount and
// mount again; a mount with the wrong password fails and leaves the mount
// point untouched.
#include "ProcessState.h"
#include "TempFolder.h"
#include "WaitUntil.h"
#include "client/secure/EncryptVolume.h"
#include "common/CommonFunction.h"
#include "common/DeploymentSettings.h"
#include "common/Drummage.h"
#include "common/VolumeLetter.h"
#include "platform/secret/SecretStore.h"
#include "platform/volume/VolumeTools.h"

#include <gtest/gtest.h>

#include <atomic>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <dirent.h>
#include <filesystem>
#include <fstream>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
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

// The start-up's mount runs on a thread of its own; an unmount asked for
// meanwhile (an exit at once) waits for it, so the volume does not stay
// mounted after it. The thread's end runs once the mount has ended.
TEST_F(EncryptVolumeTest, AnUnmountDuringTheStartUpMountWaitsForIt)
{
    EXPECT_EQ(ChooseVolumeDriveLetter(), "Y");
    std::atomic<bool> ended{false};
    std::atomic<bool> mountedAtEnd{false};
    StartEncryptVolumeMount([&] {
        mountedAtEnd = volume::IsMountPoint(g_strVolumeLetter);
        ended = true;
    });
    ASSERT_TRUE(CEncryptVolume::UnMountVolume());
    EXPECT_TRUE(ended) << "the unmount went ahead of the mount";
    EXPECT_TRUE(mountedAtEnd);
    EXPECT_FALSE(volume::IsMountPoint(g_strVolumeLetter));
    EXPECT_EQ(CountEntries(g_strVolumeLetter), 0) << "the bare mount point holds nothing";
    EXPECT_EQ(g_bVolumeStarted, 1);
    // Nothing runs any more: a wait returns at once.
    WaitEncryptVolumeMount();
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

// A file open on the volume (a library's database) makes fusermount -u
// fail: the unmount first closes what the libraries registered, and what is
// still open does not keep the volume in the tree.
TEST_F(EncryptVolumeTest, UnmountEndsTheMountThoughFilesAreOpen)
{
    static int registered = -1;
    static bool closerAdded = false;
    if (!closerAdded) {
        AddVolumeCloser([] {
            if (registered >= 0)
                ::close(registered);
            registered = -1;
        });
        closerAdded = true;
    }
    struct Case
    {
        const char* what;
        bool registeredWithCloser;
    };
    for (const Case& c : {Case{"a database its library closes", true}, Case{"a file nobody closes", false}}) {
        SCOPED_TRACE(c.what);
        ChooseVolumeDriveLetter();
        ASSERT_TRUE(CEncryptVolume::MountVolume());
        const std::string file = g_strVolumeLetter + "ContactsDB.sqlite";
        const int fd = ::open(file.c_str(), O_CREAT | O_RDWR, 0600);
        ASSERT_GE(fd, 0);
        if (c.registeredWithCloser)
            registered = fd;
        EXPECT_EQ(volume::OpenFilesUnder(g_strVolumeLetter), std::vector<std::string>{file});

        EXPECT_TRUE(CEncryptVolume::UnMountVolume());
        EXPECT_FALSE(volume::IsMountPoint(g_strVolumeLetter));
        EXPECT_EQ(CountEntries(g_strVolumeLetter), 0) << "nothing decrypted shows at the mount point";
        if (c.registeredWithCloser)
            EXPECT_EQ(registered, -1) << "the library's closer ran before the unmount";
        else
            ::close(fd);
    }
}

// A killed session can leave a mount whose daemon is gone: the next start
// takes the same letter and mounts the volume again.
TEST_F(EncryptVolumeTest, DeadMountOfAKilledRunIsReplaced)
{
    ChooseVolumeDriveLetter();
    ASSERT_TRUE(CEncryptVolume::MountVolume());
    std::ofstream(g_strVolumeLetter + "kept.txt") << "kept";
    std::string container;
    ASSERT_TRUE(CEncryptVolume::GetVolumeRegValue(container, 0));
    // The gocryptfs daemon of this container ends as in a killed session.
    bool killed = false;
    if (DIR* d = ::opendir("/proc")) {
        while (dirent* e = ::readdir(d)) {
            // A process that ends while it is read reads as none: it is none of ours.
            const std::string cmd = test_wait::ReadProcFile(std::string("/proc/") + e->d_name + "/cmdline");
            if (cmd.find("gocryptfs") != std::string::npos && cmd.find(container) != std::string::npos &&
                cmd.find(g_strVolumeLetter.substr(0, g_strVolumeLetter.size() - 1)) != std::string::npos)
                killed = ::kill(std::atoi(e->d_name), SIGKILL) == 0 || killed;
        }
        ::closedir(d);
    }
    ASSERT_TRUE(killed);
    ASSERT_TRUE(test_wait::WaitUntil([] { return volume::IsDeadMount(g_strVolumeLetter); },
                                     std::chrono::seconds(10)));

    EXPECT_EQ(ChooseVolumeDriveLetter(), "Y");
    ASSERT_TRUE(CEncryptVolume::MountVolume());
    std::ifstream in(g_strVolumeLetter + "kept.txt");
    std::string back((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(back, "kept");
}

// A run killed with SIGKILL cannot unmount: its guard detaches the volume.
TEST_F(EncryptVolumeTest, VolumeOfAKilledRunDoesNotStayMounted)
{
    ChooseVolumeDriveLetter();
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    const pid_t run = ::fork();
    if (run == 0) {
        ::close(ready[0]);
        const char ok = CEncryptVolume::MountVolume() ? 1 : 0;
        if (::write(ready[1], &ok, 1) != 1)
            ::_exit(1);
        for (;;)
            ::pause();
    }
    ASSERT_GT(run, 0);
    ::close(ready[1]);
    char ok = 0;
    ASSERT_EQ(::read(ready[0], &ok, 1), 1);
    ::close(ready[0]);
    EXPECT_EQ(ok, 1);
    EXPECT_TRUE(volume::IsMountPoint(g_strVolumeLetter));
    ::kill(run, SIGKILL);
    ::waitpid(run, nullptr, 0);
    EXPECT_TRUE(test_wait::WaitUntil([] { return !volume::IsMountPoint(g_strVolumeLetter); },
                                     std::chrono::seconds(10)));
    EXPECT_EQ(CountEntries(g_strVolumeLetter), 0);
}

// The daemon's messages go nowhere: no syslog noise on the program's stderr.
TEST_F(EncryptVolumeTest, MountWritesNothingToStderr)
{
    ChooseVolumeDriveLetter();
    ASSERT_TRUE(CEncryptVolume::MountVolume());
    ASSERT_TRUE(CEncryptVolume::UnMountVolume());
    const std::string errFile = m_root + "/stderr.txt";
    std::fflush(stderr);
    const int saved = ::dup(2);
    const int err = ::open(errFile.c_str(), O_CREAT | O_WRONLY | O_TRUNC, 0600);
    ASSERT_GE(err, 0);
    ::dup2(err, 2);
    ::close(err);
    const bool mounted = CEncryptVolume::MountVolume();
    ::dup2(saved, 2);
    ::close(saved);
    EXPECT_TRUE(mounted);
    std::ifstream in(errFile);
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(text.find("yslog"), std::string::npos) << text;
}

std::string ReadAll(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Every byte of every file under folder, to look for a key in.
std::string AllFileBytes(const std::string& folder)
{
    std::string all;
    std::error_code ec;
    for (auto it = std::filesystem::recursive_directory_iterator(folder, ec);
         it != std::filesystem::recursive_directory_iterator(); it.increment(ec))
        if (it->is_regular_file(ec))
            all += ReadAll(it->path().string());
    return all;
}

// Run in a private session with a keyring (secure_volume_keyring_tests).
class VolumeKeyTest : public EncryptVolumeTest
{
protected:
    void SetUp() override
    {
        if (!SecretStore::Available())
            GTEST_SKIP() << "no Secret Service on the session bus";
        EncryptVolumeTest::SetUp();
    }
    // A separate installation: its own data folder and settings.
    void Install(const std::string& name)
    {
        ::setenv("XDG_CONFIG_HOME", (m_root + "/" + name + "/config-home").c_str(), 1);
        CEncryptVolume::SetRootFolder(m_root + "/" + name + "/vol");
        ChooseVolumeDriveLetter();
    }
};

// Each new container gets its own random key, kept only in the Secret
// Service: a copy of the data folder does not open with the shipped
// pass-phrase or with another installation's key.
TEST_F(VolumeKeyTest, EachContainerHasItsOwnKey)
{
    std::string shipped;
    CDrummage::Md5Hex("volume-test-source-0001", shipped);
    struct Installation
    {
        std::string name, container, key;
    };
    std::vector<Installation> installs = {{"first"}, {"second"}};
    for (Installation& i : installs) {
        Install(i.name);
        ASSERT_TRUE(CEncryptVolume::MountVolume());
        std::ofstream(g_strVolumeLetter + "cached.eml") << "Subject: " << i.name;
        ASSERT_TRUE(CEncryptVolume::GetVolumeRegValue(i.container, 0));
        std::wstring key;
        ASSERT_TRUE(
            SecretStore::Lookup(CommonFunction::MbsToWide(i.container), key, SecretStore::Kind::VolumeKey));
        i.key = CommonFunction::WideToMbs(key);
        EXPECT_EQ(i.key.size(), 64u);
        ASSERT_TRUE(CEncryptVolume::UnMountVolume());
        EXPECT_EQ(AllFileBytes(m_root + "/" + i.name).find(i.key), std::string::npos)
            << "the key is in a file of the data folder";
    }
    EXPECT_NE(installs[0].key, installs[1].key);
    const std::string probe = m_root + "/probe";
    for (size_t n = 0; n < installs.size(); ++n) {
        SCOPED_TRACE(installs[n].name);
        const std::string& other = installs[1 - n].key;
        for (const std::string& wrong : {shipped, other}) {
            EXPECT_FALSE(volume::MountContainer(installs[n].container, probe, wrong));
            volume::UnmountContainer(probe);
        }
        // Its own installation mounts it again, with what it held.
        Install(installs[n].name);
        ASSERT_TRUE(CEncryptVolume::MountVolume());
        EXPECT_EQ(ReadAll(g_strVolumeLetter + "cached.eml"), "Subject: " + installs[n].name);
        ASSERT_TRUE(CEncryptVolume::UnMountVolume());
        SecretStore::Remove(CommonFunction::MbsToWide(installs[n].container), SecretStore::Kind::VolumeKey);
    }
}

// A container made before, with the configured pass-phrase, keeps mounting.
TEST_F(VolumeKeyTest, OlderContainerKeepsTheConfiguredPassphrase)
{
    std::string shipped;
    CDrummage::Md5Hex("volume-test-source-0001", shipped);
    ChooseVolumeDriveLetter();
    const std::string container = m_root + "/vol/Hollisk/HolliskVolume";
    ASSERT_TRUE(volume::CreateContainer(container, shipped));
    ASSERT_TRUE(CEncryptVolume::SetVolumeRegValue(container, 0));
    EXPECT_TRUE(CEncryptVolume::MountVolume());
    EXPECT_TRUE(volume::IsMountPoint(g_strVolumeLetter));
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
