// Parses the mail corpus into a temporary message cache and builds each
// parsed mail again; prints messages and megabytes per second, beside the
// mail library's bare parse of the same bytes (no cache, no text) and the
// ratio of the two. The folders and files that parse wrote are written again
// by a plain writer, alone and after the bare parse of each mail: the file
// system's share of the parse.
//   bench_message [corpus folder] [seconds per phase]
#include "client/message/EmailMessage.h"
#include "client/message/MessageText.h"
#include "common/Logger.h"
#include "common/StringConversion.h"
#include "common/VolumeLetter.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vmime/message.hpp>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

struct Parsed
{
    MailEnvelope envelope;
    std::string html;
};

double Seconds(std::chrono::steady_clock::time_point since)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

double Quantile(std::vector<double> v, double q)
{
    std::sort(v.begin(), v.end());
    return v[static_cast<size_t>(q * (v.size() - 1) + 0.5)];
}

double Median(std::vector<double> v)
{
    return Quantile(std::move(v), 0.5);
}

struct CachedFile
{
    std::string name;
    std::string bytes;
    bool readOnly;
};

// The files of the mail folders parse made in its first round ("0-<n>"),
// by message; a message that made no folder has none.
std::vector<std::vector<CachedFile>> ReadFirstRound(const fs::path& monthFolder, size_t count)
{
    std::vector<std::vector<CachedFile>> mails(count);
    for (size_t i = 0; i < count; ++i) {
        const fs::path folder = monthFolder / ("0-" + std::to_string(i));
        if (!fs::is_directory(folder))
            continue;
        for (auto& f : fs::directory_iterator(folder)) {
            std::ifstream in(f.path(), std::ios::binary);
            mails[i].push_back(
                {f.path().filename().string(),
                 std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()),
                 (f.status().permissions() & fs::perms::owner_write) == fs::perms::none});
        }
    }
    return mails;
}

// The plainest writer of the same tree: a mkdir per mail folder, open,
// write and close per file, a chmod per read-only file.
void WriteMail(const std::string& folder, const std::vector<CachedFile>& files)
{
    if (files.empty())
        return;
    mkdir(folder.c_str(), 0700);
    for (const CachedFile& f : files) {
        const std::string path = folder + "/" + f.name;
        const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
        if (fd < 0)
            continue;
        if (write(fd, f.bytes.data(), f.bytes.size()) < 0)
            perror("write");
        close(fd);
        if (f.readOnly)
            chmod(path.c_str(), 0400);
    }
}

} // namespace

int main(int argc, char** argv)
{
    const fs::path corpus = argc > 1 ? fs::path(argv[1]) : fs::path(MAIL_CORPUS_DIR);
    const double budget = argc > 2 ? std::stod(argv[2]) : 2.0;

    std::vector<std::string> messages;
    for (auto& e : fs::recursive_directory_iterator(corpus))
        if (e.is_regular_file() && e.path().extension() != ".md") {
            std::ifstream in(e.path(), std::ios::binary);
            messages.emplace_back(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        }
    if (messages.empty()) {
        fprintf(stderr, "no messages under %s\n", corpus.c_str());
        return 1;
    }

    const fs::path volume = fs::temp_directory_path() / ("mime-bench-" + std::to_string(getpid())) / "";
    fs::create_directories(volume);
    g_strVolumeLetter = volume.string();
    g_wstrVolumeLetter = Utf8ToWide(g_strVolumeLetter);
    CLogger::SetBaseFolder(Utf8ToWide(volume.string()));

    // Bare parse, parse into the cache and the plain writer take turns, one
    // round of the corpus each, so that both sides of each ratio run under
    // the same load of the machine; each figure is the median of its rounds.
    std::vector<Parsed> parsed;
    for (size_t i = 0; i < messages.size(); ++i) {
        CEmailMessage m;
        if (m.ParseRawMessage(L"", L"", messages[i], true, L"bench@example.com", true,
                              L"0-" + std::to_wstring(i)))
            parsed.push_back({m.m_envelope, m.m_html});
    }
    const std::string month = CurrentMonthText();
    const auto firstRound =
        ReadFirstRound(volume / "DazeroVevor" / "bench@example.com" / month, messages.size());
    const fs::path writerFolder = volume / "writer" / "bench@example.com" / month;
    fs::create_directories(writerFolder);

    std::vector<double> bareRates, parseRates, writerRates, parseRatios, bounds, bareWriterRatios;
    size_t parsedBytes = 0, round = 1;
    double parseTime = 0;
    const double count = static_cast<double>(messages.size());
    while (parseTime < budget) {
        auto start = std::chrono::steady_clock::now();
        for (const std::string& raw : messages) {
            vmime::message m;
            m.parse(raw);
        }
        bareRates.push_back(count / Seconds(start));

        start = std::chrono::steady_clock::now();
        for (size_t i = 0; i < messages.size(); ++i) {
            CEmailMessage m;
            const std::wstring name = std::to_wstring(round) + L"-" + std::to_wstring(i);
            m.ParseRawMessage(L"", L"", messages[i], true, L"bench@example.com", true, name);
            parsedBytes += messages[i].size();
        }
        ++round;
        parseTime += Seconds(start);
        parseRates.push_back(count / Seconds(start));

        // As many files as the parse made.
        start = std::chrono::steady_clock::now();
        for (size_t i = 0; i < firstRound.size(); ++i)
            WriteMail((writerFolder / (std::to_string(round) + "-" + std::to_string(i))).string(),
                      firstRound[i]);
        ++round;
        writerRates.push_back(count / Seconds(start));

        // The bare parse and the plain writer one mail after the other, as a
        // parse into the cache must: the two share the processor's caches.
        start = std::chrono::steady_clock::now();
        for (size_t i = 0; i < messages.size(); ++i) {
            vmime::message m;
            m.parse(messages[i]);
            WriteMail((writerFolder / (std::to_string(round) + "-" + std::to_string(i))).string(),
                      firstRound[i]);
        }
        ++round;
        bareWriterRatios.push_back(count / Seconds(start) / bareRates.back());

        parseRatios.push_back(parseRates.back() / bareRates.back());
        // A parse into the cache costs at least the bare parse plus the files.
        bounds.push_back(writerRates.back() / (writerRates.back() + bareRates.back()));
    }

    size_t builtCount = 0, builtBytes = 0;
    auto start = std::chrono::steady_clock::now();
    do {
        for (Parsed& p : parsed) {
            CEmailMessage m;
            MailEnvelope e = p.envelope;
            std::string html = p.html;
            if (m.SetData(e, html, L"bench-out@example.com")) {
                ++builtCount;
                builtBytes += m.m_raw.size();
            }
        }
    } while (Seconds(start) < budget);
    const double buildTime = Seconds(start);

    // One HTML mail with thousands of related images: parse into the cache
    // beside the bare parse of the same bytes; the ratio must not fall with size.
    for (int images : {990, 9900}) {
        std::string html = "<html><body>";
        std::string parts;
        for (int k = 0; k < images; ++k) {
            html += "<p>picture " + std::to_string(k) + " <img src=\"cid:img" + std::to_string(k) +
                    "@bench\"></p>" + std::string(120, 'x') + "\r\n";
            parts += "--rel\r\nContent-Type: image/gif\r\nContent-Transfer-Encoding: base64\r\n"
                     "Content-ID: <img" +
                     std::to_string(k) + "@bench>\r\n\r\nR0lGODlhAQABAAAAACw=\r\n";
        }
        html += "</body></html>";
        const std::string raw = "From: a@example.com\r\nTo: b@example.com\r\nSubject: images\r\n"
                                "MIME-Version: 1.0\r\nContent-Type: multipart/related; boundary=\"rel\"\r\n\r\n"
                                "--rel\r\nContent-Type: text/html; charset=utf-8\r\n\r\n" +
                                html + "\r\n" + parts + "--rel--\r\n";
        auto t = std::chrono::steady_clock::now();
        {
            vmime::message m;
            m.parse(raw);
        }
        const double bare = Seconds(t);
        t = std::chrono::steady_clock::now();
        CEmailMessage m;
        m.ParseRawMessage(L"", L"", raw, true, L"bench@example.com", true, L"images-" + std::to_wstring(images));
        const double cached = Seconds(t);
        printf("related_images_%d_parse: %.0f ms (%.2f MB)\n", images, cached * 1000, raw.size() / 1e6);
        printf("related_images_%d_bare_parse: %.0f ms\n", images, bare * 1000);
        printf("related_images_%d_vs_bare_parse: %.2f ratio\n", images, cached > 0 ? bare / cached : 0.0);
    }

    printf("corpus_messages: %zu count\n", messages.size());
    printf("parse_messages_per_second: %.1f msg/s\n", Median(parseRates));
    printf("bare_parse_messages_per_second: %.1f msg/s\n", Median(bareRates));
    printf("parse_vs_bare_parse: %.2f ratio\n", Median(parseRatios));
    printf("parse_vs_bare_parse_low_quarter: %.2f ratio\n", Quantile(parseRatios, 0.25));
    printf("parse_vs_bare_parse_high_quarter: %.2f ratio\n", Quantile(parseRatios, 0.75));
    printf("parse_throughput: %.2f MB/s\n", parsedBytes / parseTime / 1e6);
    printf("file_writer_messages_per_second: %.1f msg/s\n", Median(writerRates));
    printf("parse_vs_bare_parse_bound: %.2f ratio\n", Median(bounds));
    printf("bare_parse_and_writer_vs_bare_parse: %.2f ratio\n", Median(bareWriterRatios));
    printf("build_messages_per_second: %.1f msg/s\n", builtCount / buildTime);
    printf("build_throughput: %.2f MB/s\n", builtBytes / buildTime / 1e6);

    std::error_code ec;
    for (auto& e : fs::recursive_directory_iterator(volume, ec))
        fs::permissions(e.path(), fs::perms::owner_all, fs::perm_options::add, ec);
    fs::remove_all(volume, ec);
    return 0;
}
