// Files the reader tests open: office documents made by LibreOffice from the
// flat fixtures, pictures drawn with cairo, folders that go away.
#pragma once

#include <vector>

#include <sys/wait.h>

#include <fcntl.h>

#include <cairo.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>

namespace reader_test {

namespace fs = std::filesystem;

inline std::string ReadBytes(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

inline void WriteBytes(const std::string& path, const std::string& bytes)
{
    std::ofstream(path, std::ios::binary) << bytes;
}

inline std::string Fixture(const std::string& name)
{
    const char* dir = std::getenv("MAIL_FIXTURES");
    return std::string(dir ? dir : "tests/fixtures") + "/reader/" + name;
}

struct TempDir
{
    std::string path;
    TempDir()
    {
        char pattern[] = "/tmp/reader-test-XXXXXX";
        path = mkdtemp(pattern);
    }
    ~TempDir()
    {
        std::error_code ec;
        fs::remove_all(path, ec);
    }
    std::string operator/(const std::string& name) const { return path + "/" + name; }
};

// What a test program's conversions share: one LibreOffice profile (its
// making is most of a first conversion's processor time) and each fixture
// already converted, by fixture and format. Removed at the program's exit,
// by the process that made it only.
struct ConversionStore
{
    pid_t owner = getpid();
    TempDir dir;
    std::string Profile() const { return "file://" + dir.path + "/profile"; }
    std::string Made(const std::string& fixture, const std::string& ext) const
    {
        return dir / ("made-" + fixture + "." + ext);
    }
    ~ConversionStore()
    {
        if (getpid() != owner)
            dir.path.clear();
    }
};

inline ConversionStore& Conversions()
{
    static ConversionStore store;
    return store;
}

// Converts a flat fixture (a name under the fixtures folder, or a path) with
// LibreOffice into dir as name (its extension gives the format); the path,
// empty on failure. A fixture by name is converted once a program: the same
// flat file makes the same document.
inline std::string MakeDocument(const std::string& fixture, const std::string& dir, const std::string& name)
{
    const std::string source = fixture[0] == '/' ? fixture : Fixture(fixture);
    std::string ext = fs::path(name).extension().string().substr(1);
    std::error_code ec;
    const std::string kept = fixture[0] == '/' ? "" : Conversions().Made(fixture, ext);
    if (!kept.empty() && fs::exists(kept)) {
        fs::copy_file(kept, dir + "/" + name, fs::copy_options::overwrite_existing, ec);
        return ec ? "" : dir + "/" + name;
    }
    TempDir work;
    // By argument vector, in the work folder with its own HOME: no shell.
    std::vector<std::string> args = {"soffice", "--headless", "--norestore",
                                     "-env:UserInstallation=" + Conversions().Profile(), "--convert-to", ext,
                                     "--outdir", work.path, source};
    pid_t pid = fork();
    if (pid == 0) {
        std::vector<char*> argv;
        for (auto& a : args)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        int null = open("/dev/null", O_WRONLY);
        dup2(null, 1);
        dup2(null, 2);
        if (chdir(work.path.c_str()) != 0)
            _exit(127);
        setenv("HOME", work.path.c_str(), 1);
        execvp(argv[0], argv.data());
        _exit(127);
    }
    int status = 0;
    if (pid < 0 || waitpid(pid, &status, 0) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return "";
    std::string made = work / (fs::path(fixture).stem().string() + "." + ext);
    if (!kept.empty())
        fs::copy_file(made, kept, fs::copy_options::overwrite_existing, ec);
    fs::copy_file(made, dir + "/" + name, fs::copy_options::overwrite_existing, ec);
    return ec ? "" : dir + "/" + name;
}

// A w×h picture of two colours, written as PNG.
inline void MakePng(const std::string& path, int w, int h)
{
    cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_RGB24, w, h);
    cairo_t* cr = cairo_create(s);
    cairo_set_source_rgb(cr, 0.1, 0.3, 0.8);
    cairo_paint(cr);
    cairo_set_source_rgb(cr, 0.9, 0.6, 0.1);
    cairo_rectangle(cr, 0, 0, w / 2.0, h / 2.0);
    cairo_fill(cr);
    cairo_destroy(cr);
    cairo_surface_write_to_png(s, path.c_str());
    cairo_surface_destroy(s);
}

inline std::string Listing(const std::string& dir)
{
    std::set<std::string> names;
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(dir, fs::directory_options::none, ec);
         it != fs::recursive_directory_iterator(); it.increment(ec))
        names.insert(it->path().string());
    std::string out;
    for (const auto& n : names)
        out += n + "\n";
    return out;
}

// A w×h picture of four colours as an uncompressed GIF: a clear code before
// every two pixels keeps every LZW code three bits wide.
inline void MakeGif(const std::string& path, int w, int h)
{
    std::string g = "GIF89a";
    auto le16 = [&](int v) {
        g += char(v & 0xff);
        g += char(v >> 8 & 0xff);
    };
    le16(w);
    le16(h);
    g += char(0xF1);
    g += '\0';
    g += '\0';
    const unsigned char palette[] = {0x1a, 0x4d, 0xcc, 0xe6, 0x99, 0x1a, 0x20, 0xa0, 0x40, 0xf0, 0xf0, 0xf0};
    g.append(reinterpret_cast<const char*>(palette), sizeof palette);
    g += ',';
    le16(0);
    le16(0);
    le16(w);
    le16(h);
    g += '\0';
    g += '\2';
    std::string data;
    unsigned acc = 0;
    int bits = 0;
    auto put = [&](unsigned code) {
        acc |= code << bits;
        bits += 3;
        while (bits >= 8) {
            data += char(acc & 0xff);
            acc >>= 8;
            bits -= 8;
        }
    };
    long n = long(w) * h;
    for (long i = 0; i < n; ++i) {
        if (i % 2 == 0)
            put(4);
        int x = int(i % w), y = int(i / w);
        put((x < w / 2 ? 0 : 1) + (y < h / 2 ? 0 : 2));
    }
    put(5);
    if (bits)
        data += char(acc & 0xff);
    for (size_t i = 0; i < data.size(); i += 255) {
        size_t len = std::min<size_t>(255, data.size() - i);
        g += char(len);
        g.append(data, i, len);
    }
    g += '\0';
    g += ';';
    WriteBytes(path, g);
}

} // namespace reader_test
