// The panel's local helpers: sizes, listings, free names, name rules, the
// picture table, local paths of display paths, matching and sort order.
#include "cloud/service/UlverinFileOps.h"
#include "cloud/service/UlverinHelpers.h"
#include "cloud/service/UlverinListOrder.h"
#include "cloud/service/UlverinLocalFiles.h"
#include "cloud/service/UlverinState.h"
#include "common/LocalFileTree.h"
#include "platform/dui/Dialogs.h"
#include "platform/dui/UIContainer.h"
#include "platform/dui/UIManager.h"
#include "WaitUntil.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>
#include <thread>

namespace fs = std::filesystem;

namespace {

// Checks the panel's local helpers, mostly with tables whose rows give an input and its expected
// result. TempDir gives tests that touch the disk a folder of their own and removes it when they
// end, and Names makes listings comparable. Several helpers read globals such as
// g_UlverinTextTable, g_strAccountTempDir and g_strSortColumn, so the tests set these first and
// clear them at the end for the tests that follow. The sorting tests come last and measure the
// panel's order against std::stable_sort.
class TempDir
{
public:
    TempDir()
    {
        // mkdtemp writes the final name over the X characters, so this has to be a writable array
        // and not a pointer to a literal.
        char tmpl[] = "/tmp/cloudhelpers-XXXXXX";
        path = mkdtemp(tmpl);
    }
    ~TempDir()
    {
        std::error_code ec;
        // Tests take write permission away from entries. The folder gets its rights back first,
        // because the walk below must be able to read it, and then each entry does, so that
        // remove_all can empty the subfolders.
        fs::permissions(path, fs::perms::owner_all, fs::perm_options::add, ec);
        for (auto& e : fs::recursive_directory_iterator(path, ec))
            fs::permissions(e.path(), fs::perms::owner_all, fs::perm_options::add, ec);
        fs::remove_all(path, ec);
    }
    // Joining an empty name would add a trailing slash, so the folder's own path is returned
    // without joining.
    std::wstring W(const std::string& rel = "") const { return (rel.empty() ? fs::path(path) : path / rel).wstring(); }
    void File(const std::string& rel, size_t bytes = 0) const
    {
        // Parents are made first, so "src/sub/b.txt" needs no separate calls for src and src/sub.
        fs::create_directories((path / rel).parent_path());
        std::ofstream(path / rel) << std::string(bytes, 'x');
    }
    void Dir(const std::string& rel) const { fs::create_directories(path / rel); }
    fs::path path;
};

std::vector<std::wstring> Names(const std::vector<std::wstring>& paths)
{
    // Directory order is not fixed, so the names are sorted before they are compared.
    std::vector<std::wstring> names;
    for (const auto& p : paths)
        names.push_back(fs::path(p).filename().wstring());
    std::sort(names.begin(), names.end());
    return names;
}

} // namespace

TEST(CloudLocalFiles, SizeTextsRoundUpWithThousandsSeparators)
{
    // A started kilobyte counts as a whole one: 1024 bytes give 1KB and 1025 give 2KB. 1048577
    // bytes are 1024 KB and one byte, hence 1,025KB, which also shows the separator.
    struct Case
    {
        uint64_t bytes;
        const wchar_t* text;
    } cases[] = {{0, L"0KB"},           {1, L"1KB"},          {1024, L"1KB"},        {1025, L"2KB"},
                 {1048577, L"1,025KB"}, {999 * 1024, L"999KB"}, {1000 * 1024, L"1,000KB"},
                 {1234567ull * 1024 * 1024, L"1,264,196,608KB"}};
    for (const auto& c : cases)
        EXPECT_EQ(FormatSizeKB(c.bytes), c.text) << c.bytes;

    TempDir dir;
    dir.File("a.bin", 1025);
    // The slash at the end is dropped from the stored path, and the file is found all the same.
    LocalFileItem item(dir.W("a.bin") + L"/");
    EXPECT_TRUE(item.m_bExists);
    EXPECT_EQ(item.m_strPath, dir.W("a.bin"));
    EXPECT_EQ(item.GetSizeText(), L"2KB");
    // Sixteen characters is the width of a text such as "1970/01/01 08:00".
    EXPECT_EQ(item.GetWriteTimeText().size(), 16u);
    EXPECT_FALSE(LocalFileInfo(dir.W("missing")).m_bExists);
    // A name with pattern characters is that file, not a search.
    dir.File("b*.txt", 5);
    // The second file would match b*.txt as a pattern and show 3KB. The 5 bytes of the file really
    // named that way give 1KB.
    dir.File("bx.txt", 3000);
    EXPECT_EQ(LocalFileItem(dir.W("b*.txt")).GetSizeText(), L"1KB");
}

TEST(CloudLocalFiles, ListingsSkipHiddenEntries)
{
    TempDir dir;
    dir.Dir("one");
    dir.Dir("two");
    dir.Dir(".hidden");
    dir.File("a.txt");
    dir.File(".secret");
    EXPECT_EQ(Names(ListSubdirectories(dir.W())), (std::vector<std::wstring>{L"one", L"two"}));
    EXPECT_EQ(Names(ListFiles(dir.W())), (std::vector<std::wstring>{L"a.txt"}));
    // Entries come back as full paths. Index 0 is enough because a.txt is the only visible file.
    EXPECT_EQ(ListFiles(dir.W())[0], dir.W("a.txt"));
    EXPECT_TRUE(HasSubdirectory(dir.W()));

    TempDir onlyHidden;
    // Neither a hidden folder nor a plain file counts as a subdirectory, and a folder that does
    // not exist gives false.
    onlyHidden.Dir(".h");
    onlyHidden.File("f");
    EXPECT_FALSE(HasSubdirectory(onlyHidden.W()));
    EXPECT_FALSE(HasSubdirectory(dir.W("none")));
}

TEST(CloudLocalFiles, PictureTableAndCachedIcons)
{
    // Case matters for some types only: "a.DOC" falls back to generic, while "a.LOG" and "a.PNG"
    // are recognised. The text after the last dot decides, so "x.tar.gz" is judged by gz, and a
    // dot in a folder name is no extension.
    struct Case
    {
        const wchar_t* name;
        const wchar_t* picture;
    } cases[] = {{L"a.doc", L"doc"},      {L"a.DOC", L"generic"}, {L"noext", L"generic"}, {L"x.tar.gz", L"rar"},
                 {L"a.LOG", L"log"},      {L"a.css", L"ini"},     {L"a.File", L"dat"},    {L"a.PNG", L"png"},
                 {L"a.jpg", L"jpeg"},     {L"a.mkv", L"video"},   {L"a.", L"generic"},    {L"dir.d/file", L"generic"},
                 {L"a.EXE", L"exe"},      {L"a.pptm", L"ppt"}};
    for (const auto& c : cases)
        EXPECT_EQ(FileTypePictureName(c.name), c.picture) << c.name;
    // The size is put straight behind the picture's name, and an unknown type uses generic.
    EXPECT_EQ(GetFileTypeIcon(L"report.doc", 16), L"Ulverin/SCloudFileImage/doc16.png");
    EXPECT_EQ(GetFileTypeIcon(L"x", 2), L"Ulverin/SCloudFileImage/generic2.png");

    // The file is named after the extension, with a prefix for the big icon. Names without an
    // extension, or with nothing after the dot, share File.png.
    EXPECT_EQ(GetCachedShellIconPath(L"n.zz9", false), L"Ulverin/CacheImg/zz9.png");
    EXPECT_EQ(GetCachedShellIconPath(L"n.zz9", true), L"Ulverin/CacheImg/Big_Icon_zz9.png");
    EXPECT_EQ(GetCachedShellIconPath(L"noext", false), L"Ulverin/CacheImg/File.png");
    EXPECT_EQ(GetCachedShellIconPath(L"dots.", false), L"Ulverin/CacheImg/File.png");

    // Offscreen the type's own picture stands in, and the second request
    // keeps the saved file.
    std::string skin = CommonFunction::UnicodeToUtf8(GetSkinDirectory());
    fs::create_directories(skin + "Ulverin/SCloudFileImage");
    // The temporary stream closes at the end of the statement, so the bytes are on disk before the
    // helper copies them.
    std::ofstream(skin + "Ulverin/SCloudFileImage/generic2.png") << "picture";
    // A picture left by an earlier run would be kept, and the check for a fresh copy would then
    // prove nothing.
    fs::remove(skin + "Ulverin/CacheImg/qq7.png");
    EXPECT_EQ(GetCachedShellIconPath(L"a.qq7", false), L"Ulverin/CacheImg/qq7.png");
    std::ifstream saved(skin + "Ulverin/CacheImg/qq7.png");
    std::string text((std::istreambuf_iterator<char>(saved)), {});
    EXPECT_EQ(text, "picture");
    // The saved picture is overwritten with other text to make a second copy visible. The next
    // request has another file name but the same extension, so it must find this file and leave it
    // alone.
    std::ofstream(skin + "Ulverin/CacheImg/qq7.png") << "kept";
    GetCachedShellIconPath(L"b.qq7", false);
    std::ifstream again(skin + "Ulverin/CacheImg/qq7.png");
    EXPECT_EQ(std::string((std::istreambuf_iterator<char>(again)), {}), "kept");
}

TEST(CloudLocalFiles, ReadOnlyAndWriteTime)
{
    TempDir dir;
    dir.File("f");
    // An empty path gives -1 when asking, which is neither yes nor no. Setting returns 1 for done
    // and 0 for failed, whatever the new state is.
    EXPECT_EQ(IsFileReadOnly(L""), -1);
    EXPECT_EQ(SetFileReadOnly(L"", 1), 0);
    EXPECT_EQ(IsFileReadOnly(dir.W("f")), 0);
    EXPECT_EQ(SetFileReadOnly(dir.W("f"), 1), 1);
    EXPECT_EQ(IsFileReadOnly(dir.W("f")), 1);
    EXPECT_EQ(SetFileReadOnly(dir.W("f"), 0), 1);
    EXPECT_EQ(IsFileReadOnly(dir.W("f")), 0);

    struct stat st;
    ASSERT_EQ(stat(dir.path.c_str(), &st), 0);
    tm local{};
    localtime_r(&st.st_mtime, &local);
    // The result is the write time moved to the local clock, not plain Unix time: in a zone eight
    // hours ahead of UTC it is 28800 higher. The offset is the one in force at the write time, so
    // daylight saving is that of the file's date.
    EXPECT_EQ(GetFileWriteTimeUnix(dir.W()), st.st_mtime + local.tm_gmtoff);
}

TEST(CloudLocalFiles, DrivesAreMountedFileSystems)
{
    // Entry 156 supplies the type text that each drive is expected to show.
    g_UlverinTextTable[156] = L"Local disk";
    // The loop also passes when no drive is listed, as the number of mounts depends on the
    // machine.
    for (const LocalDriveInfo& d : ListLocalDrives()) {
        EXPECT_FALSE(d.m_strLabel.empty());
        EXPECT_EQ(d.m_strType, L"Local disk");
        EXPECT_EQ(d.m_strRoot.back(), L'/');
        EXPECT_TRUE(fs::is_directory(d.m_strRoot)) << d.m_strRoot.c_str();
        EXPECT_NE(d.m_strTotal.find(L"GB"), std::wstring::npos);
        EXPECT_EQ(d.m_strIcon.rfind(L"skin/Ulverin/CacheImg/disk", 0), 0u);
    }
    g_UlverinTextTable.clear();
}

TEST(CloudFileOps, UniqueNames)
{
    TempDir dir;
    dir.File("report.txt");
    dir.File("report(1).txt");
    dir.Dir("x.d");
    dir.File("x.d/noext");
    dir.Dir("folder");
    // The file form puts the number before the extension and the folder form behind the whole
    // name: with report.txt and report(1).txt taken, they give report(2).txt and report.txt(1). A
    // free name gets a number as well, so a caller wanting to keep it must look first whether it
    // is taken. The dot in x.d belongs to the folder and is not taken for an extension.
    struct Case
    {
        std::string path;
        std::string file, folder;
    } cases[] = {
        {"report.txt", "report(2).txt", "report.txt(1)"},
        {"x.d/noext", "x.d/noext(1)", "x.d/noext(1)"},
        {"folder", "folder(1)", "folder(1)"},
        {"fresh.txt", "fresh(1).txt", "fresh.txt(1)"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(MakeUniqueFileName(dir.W(c.path)), dir.W(c.file)) << c.path;
        EXPECT_EQ(MakeUniqueFolderName(dir.W(c.path)), dir.W(c.folder)) << c.path;
    }
    // Past 99 taken names the count goes on: an existing path never comes back.
    for (int n = 1; n <= 99; ++n)
        dir.Dir("full(" + std::to_string(n) + ")");
    EXPECT_EQ(MakeUniqueFolderName(dir.W("full")), dir.W("full(100)"));
}

TEST(CloudFileOps, NameRulesAndReaderTypes)
{
    // Two dots in a row are refused anywhere in a name, a single leading dot is allowed, and the
    // empty name passes.
    struct Valid
    {
        const wchar_t* name;
        bool ok;
    } names[] = {{L"", true},     {L"a..b", false}, {L"a:b", false}, {L"report.txt", true}, {L"a/b", false},
                 {L"a\\b", false}, {L"a*", false},   {L"a?", false},  {L"\"q\"", false},     {L"<a>", false},
                 {L"a|b", false},  {L"名字 1", true}, {L".hidden", true}};
    for (const auto& c : names)
        EXPECT_EQ(IsValidFileName(c.name), c.ok) << c.name;

    // One dot is taken from the end of a component, so "x.." keeps one and "." vanishes
    // altogether. An empty component cuts the path off there: "/a//b" becomes "/a". A path of a
    // single component, "/a.", stays as it is.
    struct Trim
    {
        const wchar_t* in;
        const wchar_t* out;
    } trims[] = {{L"/dir./file.", L"/dir/file"}, {L"/a//b", L"/a"},      {L"/a.", L"/a."},
                 {L"/tmp/x../y", L"/tmp/x./y"},  {L"/tmp/./y", L"/tmp/y"}, {L"rel/a./b", L"rel/a/b"}};
    for (const auto& c : trims) {
        // The helper edits its argument, so the row's text is copied first.
        std::wstring path = c.in;
        TrimTrailingDots(path);
        EXPECT_EQ(path, c.out) << c.in;
    }

    // Case makes no difference here, and the dot must be in the last component, as "a.b/x.tiff"
    // shows.
    struct Reader
    {
        const wchar_t* path;
        bool reader;
    } readers[] = {{L"x.DOC", false}, {L"x.INI", true}, {L"", false}, {L"noext", false}, {L"a.b/x.tiff", true},
                   {L"x.pdf", false}, {L"x.JPEG", true}};
    for (const auto& c : readers)
        EXPECT_EQ(IsReaderFileType(c.path), c.reader) << c.path;
}

TEST(CloudFileOps, LocalPathsStayInsideTheLocalCopyFolder)
{
    // Both path conversions read these two globals: the local copy folder and the caption that
    // stands for it in display paths.
    g_strAccountTempDir = L"/data/ann";
    g_UlverinTextTable[101] = L"Security cloud disk";
    // The first component is dropped whatever it says, and the rest goes below the local copy
    // folder. An empty result means refused: "Root\..\etc" would otherwise lead to
    // /data/ann/../etc, outside the folder. Components made of dots, slashes within a name and
    // empty components are refused too, but one closing backslash is accepted.
    struct Case
    {
        const wchar_t* display;
        const wchar_t* local;
    } cases[] = {
        {L"Security cloud disk\\ann\\My cloud disk\\a.txt", L"/data/ann/ann/My cloud disk/a.txt"},
        {L"Root\\x", L"/data/ann/x"},
        {L"Root\\dir\\", L"/data/ann/dir"},
        {L"Root\\..\\etc", L""},
        {L"Root\\a\\.\\b", L""},
        {L"Root\\a\\...", L""},
        {L"Root\\a/b", L""},
        {L"Root\\a\\\\b", L""},
        {L"NoBackslash", L""},
        {L"Root\\名字 'q'", L"/data/ann/名字 'q'"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ToTempDirPath(c.display), c.local) << c.display;
    EXPECT_EQ(ToRootCaptionPath(L"/data/ann/ann/My cloud disk/a.txt"),
              L"Security cloud disk\\ann\\My cloud disk\\a.txt");
    // "/data/annex" merely begins with the same letters as "/data/ann". The match must end at a
    // separator, so only the slashes are changed here.
    EXPECT_EQ(ToRootCaptionPath(L"/data/annex/a"), L"\\data\\annex\\a");
    g_strAccountTempDir.clear();
    // With no copy folder set, joining would give "/x" at the root of the file system, so the
    // result has to be empty.
    EXPECT_EQ(ToTempDirPath(L"Root\\x"), L"");

    g_strDataDriveLetter = L"/mnt/vol/";
    g_strCurrentAccountName = L"u1";
    EXPECT_EQ(GetPersonalFolderPath(), L"/mnt/vol/u1/PersonalFolder");
    // An account name becomes a folder name, and ".." would step out of the data drive's folder.
    g_strCurrentAccountName = L"..";
    EXPECT_EQ(GetPersonalFolderPath(), L"");
    g_strCurrentAccountName.clear();
    g_strDataDriveLetter.clear();
    g_UlverinTextTable.clear();
}

TEST(CloudFileOps, ShellOperationsOnTrees)
{
    TempDir dir;
    dir.File("src/a.txt", 10);
    dir.File("src/sub/b.txt", 20);
    dir.File("outside.txt", 1);
    // The link points outside the copied tree, so following it would show up in both the copy and
    // the deletion below.
    fs::create_symlink(dir.path / "outside.txt", dir.path / "src/link");

    EXPECT_TRUE(ShellCopyPath(dir.W("src"), dir.W("copy")));
    EXPECT_EQ(fs::file_size(dir.path / "copy/sub/b.txt"), 20u);
    // A link is copied as a link, not as the file behind it.
    EXPECT_TRUE(fs::is_symlink(dir.path / "copy/link"));
    // Into an existing folder, as the desktop shell does.
    dir.Dir("into");
    EXPECT_TRUE(ShellCopyPath(dir.W("src/a.txt"), dir.W("into")));
    EXPECT_TRUE(fs::exists(dir.path / "into/a.txt"));
    // A folder cannot go into its own subfolder, because the copy would keep meeting what it has
    // just written.
    EXPECT_FALSE(ShellCopyPath(dir.W("src"), dir.W("src/sub")));

    EXPECT_TRUE(ShellMovePath(dir.W("copy"), dir.W("moved")));
    EXPECT_FALSE(fs::exists(dir.path / "copy"));
    EXPECT_EQ(fs::file_size(dir.path / "moved/a.txt"), 10u);

    // The link goes, never what it points at; read-only files go too.
    fs::permissions(dir.path / "moved/sub/b.txt", fs::perms::owner_read);
    EXPECT_TRUE(ShellDeletePath(dir.W("moved")));
    EXPECT_FALSE(fs::exists(dir.path / "moved"));
    EXPECT_TRUE(fs::exists(dir.path / "outside.txt"));
    // Deleting what is already gone counts as a failure.
    EXPECT_FALSE(ShellDeletePath(dir.W("moved")));
    // An overlong name must come back as false and not as an exception.
    EXPECT_FALSE(ShellCopyPath(dir.W(std::string(5000, 'a')), dir.W("x")));
}

// Whether a file moved aside from a copy's place holds the copy's bytes.
TEST(CloudFileOps, FilesOfTheSameBytes)
{
    TempDir dir;
    const std::string big(200000, 'x');
    std::string bigChanged = big;
    // The change sits far behind the start and keeps the length equal, so comparing sizes or only
    // a first block would miss it.
    bigChanged[150000] = 'y';
    // Writes the file and returns its path, so the table can create its files while it is being
    // built.
    auto put = [&](const std::string& name, const std::string& text) {
        std::ofstream(dir.path / name, std::ios::binary) << text;
        return (dir.path / name).string();
    };
    const std::string copy = put("copy", big);
    fs::create_symlink(dir.path / "copy", dir.path / "link");
    dir.Dir("folder");
    const struct
    {
        const char* name;
        std::string other;
        bool same;
    } cases[] = {
        {"the same bytes", put("same", big), true},
        {"a byte changed past the first block", put("changed", bigChanged), false},
        {"one byte less", put("shorter", big.substr(1)), false},
        {"a link to the copy", (dir.path / "link").string(), false},
        {"a folder", (dir.path / "folder").string(), false},
        {"nothing", (dir.path / "missing").string(), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(SameLocalFileContent(copy, c.other), c.same);
        // Both orders are checked, since links, folders and missing files must be refused on
        // either side.
        EXPECT_EQ(SameLocalFileContent(c.other, copy), c.same);
    }
    // Two empty files count as the same, although there is no byte to compare.
    EXPECT_TRUE(SameLocalFileContent(put("empty", ""), put("empty too", "")));
}

TEST(CloudFileOps, DocumentsOpenByType)
{
    // Entries 302 and 322 are the caption and the text expected in the message box.
    g_UlverinTextTable[302] = L"Prompt";
    g_UlverinTextTable[322] = L"No program";
    std::vector<std::wstring> shown;
    SetUlverinMessageBox([&](const std::wstring& caption, HWND, const std::wstring& text, int) {
        shown.push_back(caption + L":" + text);
        return 1;
    });
    OpenDocumentFile("/tmp/none.pdf", 17);
    OpenDocumentFile("/tmp/none.txt", 5);
    // Just one of the two calls brings up the message.
    EXPECT_EQ(shown, (std::vector<std::wstring>{L"Prompt:No program"}));
    SetUlverinMessageBox(nullptr);
    g_UlverinTextTable.clear();
}

TEST(CloudFileOps, WatcherProcessesAreOnlyTheProgramFoldersOwn)
{
    // A copy of a sleeping program under the program folder's watcher name,
    // and the same program elsewhere under that name.
    std::wstring exeDir = GetExeDirectory();
    fs::path own = fs::path(exeDir) / "Corvane";
    TempDir other;
    fs::path stranger = other.path / "Corvane";
    fs::copy_file("/bin/sleep", own, fs::copy_options::overwrite_existing);
    fs::copy_file("/bin/sleep", stranger, fs::copy_options::overwrite_existing);
    // execl returns only on failure, and _exit then ends the child without running the test
    // program's own exit work. Both children get the same first argument, so only the path of the
    // program tells them apart.
    auto start = [](const fs::path& program) {
        pid_t pid = fork();
        if (pid == 0) {
            execl(program.c_str(), "Corvane", "30", static_cast<char*>(nullptr));
            _exit(127);
        }
        return pid;
    };
    pid_t mine = start(own);
    pid_t theirs = start(stranger);
    // Until execl has run, the child is still the test program, so the name can take a moment to
    // appear.
    EXPECT_TRUE(test_wait::WaitUntil([] { return FindProcessByExeName(L"Corvane"); }, std::chrono::seconds(5),
                                     {}, std::chrono::milliseconds(10)));
    // A name containing a path must not match, even where a program might be found that way.
    EXPECT_FALSE(FindProcessByExeName(L"../Corvane"));

    KillCorvaneProcess();
    int status = 0;
    // This waits until the child has ended. The signal check below then separates being terminated
    // from sleep running out by itself.
    EXPECT_EQ(waitpid(mine, &status, 0), mine);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM);
    // With WNOHANG a result of 0 means the child exists and is still running.
    EXPECT_EQ(waitpid(theirs, &status, WNOHANG), 0) << "another program of that name was ended";
    EXPECT_FALSE(FindProcessByExeName(L"Corvane"));
    // The stranger is ended and collected here, so it does not outlive the test, and the copy is
    // removed from the program folder.
    kill(theirs, SIGKILL);
    waitpid(theirs, &status, 0);
    fs::remove(own);
}

TEST(CloudListOrder, MatchingTables)
{
    // A question mark stands for any one character, and the result is the first position that
    // fits. In "aaab" the pattern "aab" fails at its third character and must resume at 1, not
    // behind the text already read. An empty pattern is found at 0.
    struct Find
    {
        const char* text;
        const char* pattern;
        int at;
    } finds[] = {{"abcabd", "ab?", 0}, {"abcabd", "abd", 3}, {"abcabd", "x", -1}, {"abc", "", 0},
                 {"ab", "abc", -1},    {"aab", "?ab", 0},    {"xaab", "a?b", 1},  {"aaab", "aab", 1}};
    for (const auto& c : finds)
        EXPECT_EQ(KmpFind(c.text, c.pattern), c.at) << c.text << " " << c.pattern;
    EXPECT_EQ(KmpFind(nullptr, "a"), -1);
    EXPECT_EQ(KmpFind("a", nullptr), -1);

    // The pattern must cover the whole text, ignoring case. With "a*c" on "abcbc" the star cannot
    // stop at the first c, as "bc" would be left over, so the matcher has to go back and let it
    // take more.
    struct Match
    {
        const char* pattern;
        const char* text;
        bool match;
    } matches[] = {{"*.TXT", "notes.txt", true}, {"a*c", "abcbc", true},  {"ab", "abc", false},
                   {"", "", true},               {"", "a", false},        {"a**b", "axxb", true},
                   {"a**b", "axxc", false},      {"*", "", true},         {"?", "", false},
                   {"a?c", "ABC", true},         {"*b*", "abc", true},    {"*b*d", "abcd", true},
                   {"*x*", "abc", false},        {"a*b*c", "aXbYc", true}, {"a*bc", "abcbc", true},
                   {"abc", "ab", false}};
    for (const auto& c : matches)
        EXPECT_EQ(WildcardMatch(c.pattern, c.text), c.match) << c.pattern << " ~ " << c.text;
    EXPECT_FALSE(WildcardMatch(nullptr, "a"));
}

TEST(CloudHelpers, DatesReadAsStrftimeWritesThem)
{
    // Each zone's own rules, the day a clock changes, and years of other widths.
    const char* zones[] = {"UTC", "Europe/Berlin", "America/St_Johns", "Asia/Kolkata"};
    // In Berlin the clock goes from 01:59 to 03:00 at 1711846800, so that value and the second
    // before it must differ by more than a minute. 253402300799 is the last second of the year
    // 9999 in UTC, and the next one needs five digits. The final value returns to 01:59 after
    // far-off dates.
    const int64_t times[] = {0,          -1,          1700000000, 1711846799, 1711846800, 1730000000,
                             253402300799, 253402300800, -50000000000, 1711846740};
    const char* before = getenv("TZ");
    const std::string kept = before ? before : "";
    for (const char* zone : zones) {
        setenv("TZ", zone, 1);
        // localtime_r need not look at TZ again by itself, so the new zone is made known first.
        tzset();
        for (int64_t t : times) {
            const time_t when = static_cast<time_t>(t);
            tm local{};
            localtime_r(&when, &local);
            char text[64];
            strftime(text, sizeof text, "%Y/%m/%d %H:%M", &local);
            EXPECT_EQ(FormatTime64(t), std::wstring(text, text + std::strlen(text))) << zone << " " << t;
        }
    }
    if (before)
        setenv("TZ", kept.c_str(), 1);
    else
        unsetenv("TZ");
    tzset();
}

TEST(CloudListOrder, SortPredicates)
{
    // The manager is declared before the rows, so it is destroyed after the controls that were
    // given its address.
    DuiLib::CPaintManagerUI pm;
    std::vector<std::unique_ptr<DuiLib::CContainerUI>> items;
    // Builds one list row: a container with a cell named Size that carries a text and separate
    // user data. The predicates receive the row and find the cell through g_strSortColumn.
    auto item = [&](const wchar_t* text, const wchar_t* data) {
        auto box = std::make_unique<DuiLib::CContainerUI>();
        auto* cell = new DuiLib::CControlUI;
        cell->SetName(L"Size");
        cell->SetText(text);
        cell->SetUserData(data);
        box->Add(cell);
        box->SetManager(&pm, nullptr, false);
        items.push_back(std::move(box));
        return static_cast<DuiLib::CControlUI*>(items.back().get());
    };
    g_strSortColumn = L"Size";
    // Text and user data disagree on purpose: the row showing 9 carries 100, so a predicate
    // reading the wrong one gives another order.
    std::vector<DuiLib::CControlUI*> rows = {item(L"9", L"100"), item(L"10", L"9"), item(L"100", L"10")};
    // Sorts a copy, so each predicate starts from the same sequence, and joins the texts shown in
    // the resulting order.
    auto order = [&](bool (*less)(DuiLib::CControlUI*, DuiLib::CControlUI*)) {
        std::vector<DuiLib::CControlUI*> sorted = rows;
        std::stable_sort(sorted.begin(), sorted.end(), less);
        std::wstring out;
        for (auto* r : sorted)
            out += std::wstring(static_cast<DuiLib::CContainerUI*>(r)->GetSubControlText(L"Size")) + L" ";
        return out;
    };
    EXPECT_EQ(order(CompareItemTextNumericAsc), L"9 10 100 ");
    EXPECT_EQ(order(CompareItemTextNumericDesc), L"100 10 9 ");
    EXPECT_EQ(order(CompareItemTextAsc), L"10 100 9 ");
    EXPECT_EQ(order(CompareItemTextDesc), L"9 100 10 ");
    // User data orders rows whose texts say otherwise.
    EXPECT_EQ(order(CompareItemUserDataNumericAsc), L"10 100 9 ");
    EXPECT_EQ(order(CompareItemUserDataNumericDesc), L"9 100 10 ");
    // Sorting needs a strict comparison. A descending form written as "not less" would be true for
    // a row against itself and could send std::sort out of its range.
    for (auto* a : rows)
        for (auto less : {CompareItemTextAsc, CompareItemTextDesc, CompareItemTextNumericAsc,
                          CompareItemTextNumericDesc, CompareItemUserDataNumericAsc, CompareItemUserDataNumericDesc})
            EXPECT_FALSE(less(a, a));
    // Code units: a character beyond the basic plane sorts above U+E000 there.
    auto* high = item(L"\U0001F600", L"");
    auto* priv = item(L"\uE000", L"");
    // U+1F600 begins with the unit D83D, which is below E000, although its code point is the
    // higher one.
    EXPECT_TRUE(CompareItemTextAsc(high, priv));
    g_strSortColumn.clear();
}

TEST(CloudListOrder, SortedOrderIsTheStableSortOfTheComparisons)
{
    // Characters of every rank class, texts sharing long beginnings, equal
    // texts (their order kept), and lengths on both sides of the copied part.
    const std::vector<std::wstring> alphabet = {
        L"a", L"b", L"A", L"0", L"9", L"/", L" ", L"季", L"度", L"\uFF08", L"\uE000", L"\uD7FF", L"\U0001F600",
        L"\U0001F601", std::wstring(1, static_cast<wchar_t>(0xD800)), std::wstring(1, static_cast<wchar_t>(-5)),
        std::wstring(1, static_cast<wchar_t>(0x110000))};
    // The seed is fixed, so a failure comes back with the same texts.
    uint32_t seed = 7;
    // The low eight bits are dropped because they repeat after few steps in a generator of this
    // kind. The result runs from 0 to 999.
    auto next = [&] { return seed = seed * 1103515245u + 12345u, (seed >> 8) % 1000; };
    for (const std::wstring& shared : {std::wstring(), std::wstring(L"2026/0"), std::wstring(L"季度报告 ")}) {
        // Positions 0 and 3 hold equal texts, and so do 1 and 2, so equal keys are certain to
        // occur.
        std::vector<std::wstring> texts = {shared, shared + L"a", shared + L"a", shared};
        for (int i = 0; i < 1500; ++i) {
            std::wstring t = shared;
            // Up to 23 characters are added, about two in three from the first five entries. That
            // makes long common stretches likely while the rare characters still turn up.
            for (size_t n = next() % 24; n > 0; --n)
                t += next() % 3 ? alphabet[next() % 5] : alphabet[next() % alphabet.size()];
            texts.push_back(t);
        }
        // The views point into texts, so they are made only once it is full. A growing vector
        // moves its strings and would leave them dangling.
        std::vector<std::wstring_view> keys(texts.begin(), texts.end());
        for (bool shorterFirst : {false, true})
            for (bool ascending : {true, false}) {
                // The answer is a list of positions, not of texts: want[0] is the index of the key
                // that comes first.
                std::vector<size_t> want(keys.size());
                for (size_t i = 0; i < want.size(); ++i)
                    want[i] = i;
                std::stable_sort(want.begin(), want.end(), [&](size_t x, size_t y) {
                    const int c = shorterFirst ? CompareSortNumber(keys[x], keys[y]) : CompareSortText(keys[x], keys[y]);
                    // Descending turns the comparison round and does not reverse the finished
                    // list. Equal keys 0 and 3 therefore stay in that order both ways, where a
                    // reversal would put 3 first.
                    return ascending ? c < 0 : c > 0;
                });
                EXPECT_EQ(SortedOrder(keys, shorterFirst, ascending), want)
                    << testing::PrintToString(shared) << " " << shorterFirst << ascending;
            }
    }
    // No keys and a single key are the smallest inputs, with nothing to compare.
    EXPECT_TRUE(SortedOrder({}, false, true).empty());
    EXPECT_EQ(SortedOrder({L"x"}, true, false), std::vector<size_t>{0});
}
