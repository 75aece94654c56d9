// reader_bench [text KiB [text]]   (default 20480; with "text" only the text
// file; run without a display: the offscreen toolkit)
// Opens a 20-page .docx, a 5-sheet .xlsx and a 30-slide .pptx (made here by
// LibreOffice), a 20 MB text file and a 6000x4000 JPEG in the reader's
// window and prints, as "name: value unit" lines, the time from the window's
// creation until its content is there and the peak memory, beside the bare
// LibreOffice conversion of the same document to PDF with a fresh profile
// (as the reader's converter has), each twice in a row. The text file's first
// page is set beside reading the file whole and a bare pango layout of the
// lines that fill the window, and its scrolling timed by wheel notch.
// "redraw after resize" includes the rewrapping.
#include "reader/Feldspire_Hollisk_ReaderDlg.h"
#include "platform/dui/Offscreen.h"
#include "bench/BenchTime.h"
#include "reader/ReaderFixtures.h"

#include <gdk-pixbuf/gdk-pixbuf.h>
#include <pango/pangocairo.h>

#include <chrono>
#include <functional>
#include <cstdio>
#include <sys/resource.h>

using namespace DuiLib;
using namespace reader;
using namespace reader_test;

namespace {

std::string BinDir()
{
    const char* bin = std::getenv("MAIL_BIN_DIR");
    return bin ? bin : fs::canonical("/proc/self/exe").parent_path().parent_path().string() + "/bin";
}

long PeakKb()
{
    std::ifstream in("/proc/self/status");
    std::string line;
    while (std::getline(in, line))
        if (line.rfind("VmHWM:", 0) == 0)
            return std::strtol(line.c_str() + 6, nullptr, 10);
    return 0;
}

// The bare conversion: soffice to PDF with a fresh profile; milliseconds.
double BareConversion(const std::string& path)
{
    TempDir work;
    auto start = Clock::now();
    return MakeDocument(path, work.path, "bare.pdf").empty() ? -1 : Ms(start, Clock::now());
}

// Opens path in the reader's window; milliseconds until ready() holds.
template <class Ready>
double Open(const std::string& path, Ready ready, double* resizeMs = nullptr,
            const std::function<void(CFeldspire_Hollisk_ReaderDlg*)>& then = nullptr)
{
    std::ofstream("/proc/self/clear_refs") << "5";
    auto start = Clock::now();
    auto* dlg = new CFeldspire_Hollisk_ReaderDlg(L"\"reader\" " + DuiFromUtf8(path),
                                                 DuiFromUtf8(BinDir() + "/skin/Reader/"),
                                                 DuiFromUtf8(BinDir() + "/Quillstead/"));
    dlg->quitOnEnd = false;
    double ms = -1;
    if (dlg->Create(nullptr, kMessageCaption, WS_OVERLAPPEDWINDOW, WS_EX_APPWINDOW)) {
        dlg->Start();
        ::MoveWindow(dlg->GetHWND(), 0, 0, 1600, 900, TRUE);
        for (int i = 0; i < 1000 && !ready(dlg); ++i)
            DuiPumpPending();
        DuiPumpPending();
        if (ready(dlg))
            ms = Ms(start, Clock::now());
        if (resizeMs) {
            auto at = Clock::now();
            ::MoveWindow(dlg->GetHWND(), 0, 0, 1200, 800, TRUE);
            for (int i = 0; i < 50 && DuiPumpPending(); ++i) {
            }
            *resizeMs = Ms(at, Clock::now());
        }
        if (then && ms >= 0)
            then(dlg);
        ::DestroyWindow(dlg->GetHWND());
        DuiPumpPending();
    }
    delete dlg;
    return ms;
}

// The peer of the text's first page: the file's first lines that fill a
// window of w x h laid out in one pango layout and drawn; milliseconds.
double BarePangoPage(const std::string& text, int w, int h)
{
    auto start = Clock::now();
    cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w, h);
    cairo_t* cr = cairo_create(s);
    PangoLayout* l = pango_cairo_create_layout(cr);
    // The reader's font.
    PangoFontDescription* font = pango_font_description_from_string("Noto Serif CJK SC");
    pango_font_description_set_absolute_size(font, 16 * PANGO_SCALE);
    pango_layout_set_font_description(l, font);
    pango_layout_set_width(l, w * PANGO_SCALE);
    pango_layout_set_wrap(l, PANGO_WRAP_WORD_CHAR);
    // Twice the lines a page can hold at the smallest line height.
    size_t end = 0;
    for (int lines = 0; lines < 2 * h / 10 && end < text.size(); ++lines) {
        size_t nl = text.find('\n', end);
        end = nl == std::string::npos ? text.size() : nl + 1;
    }
    pango_layout_set_text(l, text.data(), static_cast<int>(end));
    pango_cairo_show_layout(cr, l);
    cairo_surface_flush(s);
    double ms = Ms(start, Clock::now());
    pango_font_description_free(font);
    g_object_unref(l);
    cairo_destroy(cr);
    cairo_surface_destroy(s);
    return ms;
}

// A flat document of n pages, sheets or slides, each with some text.
std::string Flat(const std::string& kind, int n)
{
    std::string ns = R"(xmlns:office="urn:oasis:names:tc:opendocument:xmlns:office:1.0" xmlns:text="urn:oasis:names:tc:opendocument:xmlns:text:1.0" xmlns:table="urn:oasis:names:tc:opendocument:xmlns:table:1.0" xmlns:draw="urn:oasis:names:tc:opendocument:xmlns:drawing:1.0" xmlns:style="urn:oasis:names:tc:opendocument:xmlns:style:1.0" xmlns:fo="urn:oasis:names:tc:opendocument:xmlns:xsl-fo-compatible:1.0" xmlns:svg="urn:oasis:names:tc:opendocument:xmlns:svg-compatible:1.0" office:version="1.2")";
    std::string body;
    std::string line = "The quick brown fox jumps over the lazy dog, page ";
    if (kind == "text") {
        for (int p = 0; p < n; ++p) {
            body += "<text:p text:style-name=\"" + std::string(p ? "Break" : "Standard") + "\">" + line +
                    std::to_string(p + 1) + "</text:p>";
            for (int i = 0; i < 30; ++i)
                body += "<text:p>" + line + std::to_string(p + 1) + "</text:p>";
        }
        return "<?xml version=\"1.0\" encoding=\"UTF-8\"?><office:document " + ns +
               " office:mimetype=\"application/vnd.oasis.opendocument.text\"><office:automatic-styles>"
               "<style:style style:name=\"Break\" style:family=\"paragraph\"><style:paragraph-properties "
               "fo:break-before=\"page\"/></style:style></office:automatic-styles><office:body><office:text>" +
               body + "</office:text></office:body></office:document>";
    }
    if (kind == "sheet") {
        for (int s = 0; s < n; ++s) {
            body += "<table:table table:name=\"S" + std::to_string(s + 1) + "\">";
            for (int r = 0; r < 40; ++r)
                body += "<table:table-row><table:table-cell office:value-type=\"string\"><text:p>" + line +
                        std::to_string(r) + "</text:p></table:table-cell><table:table-cell "
                        "office:value-type=\"float\" office:value=\"" + std::to_string(r * 7) +
                        "\"/></table:table-row>";
            body += "</table:table>";
        }
        return "<?xml version=\"1.0\" encoding=\"UTF-8\"?><office:document " + ns +
               " office:mimetype=\"application/vnd.oasis.opendocument.spreadsheet\"><office:body>"
               "<office:spreadsheet>" + body + "</office:spreadsheet></office:body></office:document>";
    }
    for (int s = 0; s < n; ++s)
        body += "<draw:page draw:name=\"p" + std::to_string(s + 1) +
                "\"><draw:frame svg:x=\"2cm\" svg:y=\"2cm\" svg:width=\"20cm\" svg:height=\"3cm\"><draw:text-box>"
                "<text:p>" + line + std::to_string(s + 1) + "</text:p></draw:text-box></draw:frame></draw:page>";
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?><office:document " + ns +
           " office:mimetype=\"application/vnd.oasis.opendocument.presentation\"><office:body>"
           "<office:presentation>" + body + "</office:presentation></office:body></office:document>";
}

} // namespace

int main(int argc, char** argv)
{
    const size_t textKiB = argc > 1 ? std::strtoul(argv[1], nullptr, 10) : 20480;
    const bool textOnly = argc > 2 && std::string(argv[2]) == "text";
    setvbuf(stdout, nullptr, _IOLBF, 0);
    TempDir dir;
    {
        std::string text;
        std::string line = "二十兆字节的文本 twenty megabytes of text, line\n";
        while (text.size() < textKiB << 10)
            text += line;
        WriteBytes(dir / "big.txt", text);
        text.clear();
        text.shrink_to_fit();
        double wheel = -1, end = -1, resize = -1;
        int wheeled = 0;
        double ms = Open(
            dir / "big.txt", [](CFeldspire_Hollisk_ReaderDlg* r) { return r->TextBox()->GetTextLength() > 0; },
            &resize, [&](CFeldspire_Hollisk_ReaderDlg* r) {
                CRichEditUI* box = r->TextBox();
                RECT rc = box->GetPos();
                box->SetScrollPos({0, 0});
                DuiPumpPending();
                // Forty notches down, each painted before the next.
                auto at = Clock::now();
                for (int i = 0; i < 40; ++i) {
                    Offscreen::Wheel(r->GetHWND(), (rc.left + rc.right) / 2, (rc.top + rc.bottom) / 2, -120);
                    DuiPumpPending();
                }
                wheel = Ms(at, Clock::now()) / 40;
                wheeled = box->GetScrollPos().cy;
                at = Clock::now();
                box->SetScrollPos({0, 1 << 30});
                DuiPumpPending();
                end = Ms(at, Clock::now());
            });
        printf("text_%zuKiB first_page: %.0f ms (peak %.1f MiB)\n", textKiB, ms, PeakKb() / 1024.0);
        printf("text_%zuKiB wheel_notch: %.1f ms (40 notches, %d px), to_the_end: %.1f ms, redraw after resize: %.1f ms\n",
               textKiB, wheel, wheeled, end, resize);
        auto at = Clock::now();
        std::string whole = ReadBytes(dir / "big.txt");
        printf("text_%zuKiB bare_read: %.0f ms\n", textKiB, Ms(at, Clock::now()));
        printf("text_%zuKiB bare_pango_first_page: %.1f ms\n", textKiB, BarePangoPage(whole, 1600, 900));
    }
    if (textOnly)
        return 0;
    {
        GdkPixbuf* p = gdk_pixbuf_new(GDK_COLORSPACE_RGB, FALSE, 8, 6000, 4000);
        gdk_pixbuf_fill(p, 0x3366ccff);
        gdk_pixbuf_save(p, (dir / "big.jpg").c_str(), "jpeg", nullptr, "quality", "90", nullptr);
        g_object_unref(p);
        double ms = Open(dir / "big.jpg", [](CFeldspire_Hollisk_ReaderDlg* r) { return r->Picture() != nullptr; });
        printf("jpeg_6000x4000: %.0f ms (peak %.1f MiB)\n", ms, PeakKb() / 1024.0);
        auto start = Clock::now();
        GdkPixbuf* bare = gdk_pixbuf_new_from_file((dir / "big.jpg").c_str(), nullptr);
        printf("jpeg_6000x4000 bare_decode: %.0f ms\n", Ms(start, Clock::now()));
        if (bare)
            g_object_unref(bare);
    }
    struct Doc
    {
        const char* kind;
        int count;
        const char* flat;
        const char* name;
    } docs[] = {{"text", 20, "pages.fodt", "pages.docx"},
                {"sheet", 5, "sheets.fods", "sheets.xlsx"},
                {"slides", 30, "slides.fodp", "slides.pptx"}};
    for (const Doc& d : docs) {
        WriteBytes(dir / d.flat, Flat(d.kind, d.count));
        std::string path = MakeDocument(dir / d.flat, dir.path, d.name);
        if (path.empty()) {
            fprintf(stderr, "LibreOffice could not make %s\n", d.name);
            return 1;
        }
        for (const char* run : {"first", "second"}) {
            double resize = -1;
            double ms = Open(path, [](CFeldspire_Hollisk_ReaderDlg* r) { return r->Framer()->GetPageCount() > 0; },
                             &resize);
            long peak = PeakKb();
            printf("%s first_page_%s: %.0f ms (peak %.1f MiB, redraw after resize %.1f ms)\n", d.name, run, ms,
                   peak / 1024.0, resize);
            printf("%s bare_conversion_%s: %.0f ms\n", d.name, run, BareConversion(path));
        }
    }
    rusage children{};
    getrusage(RUSAGE_CHILDREN, &children);
    printf("converter peak: %.1f MiB\n", children.ru_maxrss / 1024.0);

    return 0;
}
