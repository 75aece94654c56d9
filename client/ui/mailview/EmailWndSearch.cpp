// The search of the shown folder. The edit texts are read on the
// user-interface thread when the search starts; the worker only reads the
// engine and the folder's mails and publishes its matches in batches.
#include "client/ui/mailview/EmailWnd.h"

#include "client/center/ControlCenterAccess.h"
#include "client/engine/center/IControlCenter.h"
#include "client/ui/mailview/MailList.h"
#include "common/StringConversion.h"
#include "common/StringUtil.h"

#include <unicode/unistr.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>

using namespace DuiLib;

namespace {

// UTF-8, as the rows hold their texts.
struct SearchTerms
{
    int mode = 1;
    std::string quick, sender, recipient, subject, content;
};

std::wstring TextOf(CControlUI* c)
{
    return c ? std::wstring(c->GetText().c_str()) : std::wstring();
}

// Texts are compared under Unicode case folding: "GRÜSSE" finds "grüße".
std::string Folded(std::string_view utf8)
{
    std::string folded;
    // Case folding keeps ASCII ASCII, and only A-Z change.
    if (std::all_of(utf8.begin(), utf8.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; })) {
        folded.resize(utf8.size());
        std::transform(utf8.begin(), utf8.end(), folded.begin(),
                       [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; });
        return folded;
    }
    icu::UnicodeString::fromUTF8(icu::StringPiece(utf8.data(), static_cast<int32_t>(utf8.size())))
        .foldCase()
        .toUTF8String(folded);
    return folded;
}

bool Contains(std::string_view text, const std::string& foldedPart)
{
    if (foldedPart.empty())
        return true;
    // An ASCII text folds to ASCII, char by char: it is searched as it is,
    // without a folded copy made for each mail.
    if (std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; }))
        return std::search(text.begin(), text.end(), foldedPart.begin(), foldedPart.end(), [](char c, char p) {
                   return (c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c) == p;
               }) != text.end();
    return Folded(text).find(foldedPart) != std::string::npos;
}

// The body's text as the reader sees it: a plain part is stored escaped.
bool CachedBodyContains(IControlCenter* center, const MailRow& mail, const std::string& part)
{
    if (!center || mail.Empty(HeldMail::SourceSaveFile))
        return false;
    std::wstring html;
    return center->GetEmailHtml(mail.ID, html) && !html.empty() && Contains(HtmlUnescape(WideToUtf8(html)), part);
}

// The terms come folded.
bool Matches(IControlCenter* center, const SearchTerms& t, const MailRow& m)
{
    if (t.mode == 1)
        return Contains(m.View(HeldMail::Subject), t.quick) || Contains(m.View(HeldMail::From), t.quick) ||
               Contains(m.View(HeldMail::To), t.quick) || CachedBodyContains(center, m, t.quick);
    if (!t.sender.empty() && !Contains(m.View(HeldMail::From), t.sender))
        return false;
    if (!t.recipient.empty() && !Contains(m.View(HeldMail::To), t.recipient))
        return false;
    if (!t.content.empty() && !CachedBodyContains(center, m, t.content))
        return false;
    return t.subject.empty() || Contains(m.View(HeldMail::Subject), t.subject);
}

// Matches are published at most this often; the first one at once.
constexpr auto kPublishEvery = std::chrono::milliseconds(100);
// A publish sorts every row shown, so later ones wait until the new matches
// are this share of those rows: a search matching a million mails sorts a
// few dozen times, not once every interval.
constexpr size_t kPublishGrowth = 2;
// Mails copied from the folder at the first hold of the list's lock.
constexpr size_t kFirstSearchChunk = 256;
// ... and at most this many at any later one.
constexpr size_t kLastSearchChunk = 4096;

// Run on the search's worker after each batch of matches is published.
std::atomic<void (*)()> g_searchPublishedHook{nullptr};

} // namespace

void CEmailWnd::SetSearchPublishedHookForTesting(void (*hook)())
{
    g_searchPublishedHook = hook;
}

void CEmailWnd::PostSearchRows()
{
    if (!m_bSearchRowsPosted.exchange(true))
        PostToSelf(L"mv_searchrows");
}

void CEmailWnd::OnSearchClick(int mode)
{
    if (SearchAfterRows(mode))
        return;
    {
        // A search started while another runs replaces it.
        std::lock_guard<std::recursive_mutex> lock(m_csMailList);
        ++m_nSearchRun;
        m_bSearching = true;
    }
    // The matches take the rows' places: a row selected before would name
    // another mail, and the shown mail's late page or body would fill the
    // emptied pane.
    ForgetShownMail();
    if (m_pProgressGifIh && m_pManager) {
        const TNotifyUI* none = nullptr;
        (void)none;
        m_pProgressGifIh->SetVisible(true);
    }
    m_bStopSearch = 0;
    StartSearch(mode);
}

void CEmailWnd::StartSearch(int mode)
{
    SearchTerms terms;
    terms.mode = mode;
    terms.quick = Folded(WideToUtf8(TextOf(m_pEditMailSearch)));
    terms.sender = Folded(WideToUtf8(TextOf(m_pEditMailSend)));
    terms.recipient = Folded(WideToUtf8(TextOf(m_pEditMailReceive)));
    terms.subject = Folded(WideToUtf8(TextOf(m_pEditMailSubject)));
    terms.content = Folded(WideToUtf8(TextOf(m_pEditMailContent)));
    const uint64_t run = m_nSearchRun;
    StartViewWorker([this, terms, run] {
        auto stopped = [this, run] { return m_bStopSearch != 0 || m_bExiting || m_nSearchRun != run; };
        auto finish = [this, run] {
            std::lock_guard<std::recursive_mutex> lock(m_csMailList);
            if (m_nSearchRun != run)
                return;
            m_bSearching = false;
            PostToSelf(L"mv_searchdone");
        };
        if (terms.mode == 1 && terms.quick.empty()) {
            {
                std::lock_guard<std::recursive_mutex> lock(m_csMailList);
                if (!stopped()) {
                    g_EmailEnvelopVector.clear();
                    for (const MailRow& mail : g_listFolderMail)
                        if (!m_goneMailIds.count(mail.ID))
                            g_EmailEnvelopVector.push_back(mail);
                }
            }
            if (!stopped())
                PostSearchRows();
            finish();
            return;
        }
        // The folder is read a chunk at a time, so the first matches show
        // before the rest of a large folder is even copied; a refill of the
        // folder meanwhile ends the walk.
        size_t next = 0;
        uint64_t fill = 0;
        {
            std::lock_guard<std::recursive_mutex> lock(m_csMailList);
            if (g_listFolderMail.empty() || stopped()) {
                finish();
                return;
            }
            g_EmailEnvelopVector.clear();
            // Room for every match at once: only the rows written take memory,
            // and the published matches are not moved again as they grow.
            g_EmailEnvelopVector.reserve(g_listFolderMail.size());
            next = 0;
            fill = m_nFolderMailFill;
        }
        PostSearchRows();
        IControlCenter* center = GetControlCenter();
        // The matches not yet shown, as places in g_listFolderMail: their
        // rows are copied into the list when published, so a match waiting
        // costs four bytes, not a row.
        std::vector<uint32_t> found;
        auto last = std::chrono::steady_clock::now() - kPublishEvery;
        size_t published = 0;
        auto publish = [&](bool force) {
            const auto now = std::chrono::steady_clock::now();
            if (found.empty() ||
                (!force && (now - last < kPublishEvery || found.size() < published / kPublishGrowth)))
                return true;
            {
                std::lock_guard<std::recursive_mutex> lock(m_csMailList);
                // The places name the rows of the fill the walk started on.
                if (stopped() || fill != m_nFolderMailFill)
                    return false;
                for (uint32_t at : found) {
                    const MailRow& mail = g_listFolderMail[at];
                    // A match may have left the server since its chunk was copied.
                    if (m_goneMailIds.empty() || !m_goneMailIds.count(mail.ID))
                        g_EmailEnvelopVector.push_back(mail);
                }
                published = g_EmailEnvelopVector.size();
            }
            found.clear();
            last = now;
            PostSearchRows();
            if (auto hook = g_searchPublishedHook.load())
                hook();
            return !stopped();
        };
        // The worker's own: a search that replaces this one runs beside it.
        std::vector<MailRow> chunk;
        std::vector<uint32_t> chunkAt;
        size_t take = kFirstSearchChunk;
        for (;;) {
            chunk.clear();
            chunkAt.clear();
            {
                std::lock_guard<std::recursive_mutex> lock(m_csMailList);
                if (stopped() || fill != m_nFolderMailFill) {
                    finish();
                    return;
                }
                // A mail the engine removed as gone stays in the folder's copy until the next fill.
                for (; next < g_listFolderMail.size() && chunk.size() < take; ++next) {
                    if (!m_goneMailIds.count(g_listFolderMail[next].ID)) {
                        chunk.push_back(g_listFolderMail[next]);
                        chunkAt.push_back(static_cast<uint32_t>(next));
                    }
                }
            }
            // Later chunks grow, so the list's lock is taken a few times only,
            // up to a bound: the chunk is a copy.
            take = std::min(take * 4, kLastSearchChunk);
            if (chunk.empty())
                break;
            for (size_t i = 0; i < chunk.size(); ++i) {
                // Stops before the next engine read, matches or not.
                if (stopped()) {
                    finish();
                    return;
                }
                if (Matches(center, terms, chunk[i])) {
                    found.push_back(chunkAt[i]);
                    if (!publish(false)) {
                        finish();
                        return;
                    }
                }
            }
        }
        publish(true);
        finish();
    });
}
