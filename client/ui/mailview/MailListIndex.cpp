#include "client/ui/mailview/MailListIndex.h"

#include <algorithm>
#include <cwctype>
#include <limits>
#include <numeric>

std::vector<MailEnvelope> g_EmailEnvelopVector;
int g_nMailSortColumn = kColDate;
bool g_bMailSortDescending = true;
std::array<std::vector<int32_t>, kMailColumnCount> g_MailSortIndex;
std::vector<std::pair<int32_t, int32_t>> g_MailRowIndex;

namespace {

const std::wstring& TextKey(const MailEnvelope& m, int column, bool recipientMode)
{
    switch (column) {
    case kColSender: return recipientMode ? m.mTo : m.mFrom;
    case kColSubject: return m.mSubject;
    case kColDate: return m.mCreateDate;
    default:
        return MailFolderColumnText(m);
    }
}

bool FlagOf(const MailEnvelope& m, int column)
{
    switch (column) {
    case kColRead: return m.mIsRead;
    case kColFlag: return m.mIsFlag;
    case kColAttach: return MailHasAttachment(m);
    default: return m.mIsSaveCloud;
    }
}

// Each mail's key text is a block of its own: asked for this many mails
// ahead, the cache misses of a sort's key pass overlap.
constexpr size_t kKeysAhead = 16;

// A stored date ("%04d-%02d-%02d %02d:%02d:%02d") as its 14 digits, which
// order as the text does; an empty date before every other. False for any
// other text: the column then sorts by the texts themselves.
bool DateKey(const std::wstring& d, int64_t& key)
{
    if (d.empty()) {
        key = -1;
        return true;
    }
    static const wchar_t pattern[] = L"0000-00-00 00:00:00";
    if (d.size() != sizeof(pattern) / sizeof(pattern[0]) - 1)
        return false;
    key = 0;
    for (size_t i = 0; i < d.size(); ++i) {
        if (pattern[i] != L'0') {
            if (d[i] != pattern[i])
                return false;
            continue;
        }
        if (d[i] < L'0' || d[i] > L'9')
            return false;
        key = key * 10 + (d[i] - L'0');
    }
    return true;
}

// The date column by its numeric keys; false, with the table untouched, when
// a date is not in the stored form.
bool SortByDateKeys(const std::vector<MailEnvelope>& mails, std::vector<int32_t>& table)
{
    std::vector<int64_t> keys(mails.size());
    for (size_t i = 0; i < mails.size(); ++i) {
        if (i + kKeysAhead < mails.size())
            __builtin_prefetch(mails[i + kKeysAhead].mCreateDate.data());
        if (!DateKey(mails[i].mCreateDate, keys[i]))
            return false;
    }
    std::stable_sort(table.begin(), table.end(), [&](int32_t a, int32_t b) {
        return keys[static_cast<size_t>(a)] < keys[static_cast<size_t>(b)];
    });
    return true;
}

std::vector<int32_t>& TableFor(int column)
{
    return g_MailSortIndex[static_cast<size_t>(std::clamp(column, 0, kMailColumnCount - 1))];
}

} // namespace

const std::wstring& MailFolderColumnText(const MailEnvelope& mail)
{
    return mail.mFolderDisplayName.empty() ? mail.mFolderPath : mail.mFolderDisplayName;
}

bool MailHasAttachment(const MailEnvelope& mail)
{
    return mail.mHasAttach || !mail.mAttachmentList.empty();
}

void ResetSortIndexTables()
{
    for (auto& t : g_MailSortIndex) {
        t.resize(g_EmailEnvelopVector.size());
        std::iota(t.begin(), t.end(), 0);
    }
}

// The same order as inserting each mail in turn after its equals (text and
// size), or at the front when its flag is set: a stable sort, and for flags
// the set mails latest first, then the others in vector order.
void SortMailIndex(int column, bool recipientMode)
{
    const auto& mails = g_EmailEnvelopVector;
    const int32_t n = static_cast<int32_t>(mails.size());
    if (n == 0)
        return;
    std::vector<int32_t>& table = TableFor(column);
    table.resize(static_cast<size_t>(n));
    if (column == kColRead || column == kColFlag || column == kColAttach || column == kColCloud) {
        auto out = table.begin();
        for (int32_t i = n - 1; i >= 0; --i)
            if (FlagOf(mails[static_cast<size_t>(i)], column))
                *out++ = i;
        for (int32_t i = 0; i < n; ++i)
            if (!FlagOf(mails[static_cast<size_t>(i)], column))
                *out++ = i;
    } else {
        std::iota(table.begin(), table.end(), 0);
        if (column == kColSize) {
            std::stable_sort(table.begin(), table.end(), [&](int32_t a, int32_t b) {
                return mails[static_cast<size_t>(a)].mSize < mails[static_cast<size_t>(b)].mSize;
            });
        } else if (column != kColDate || !SortByDateKeys(mails, table)) {
            // Fold each key once; comparing folded keys is the case-insensitive order.
            std::vector<std::wstring> keys(static_cast<size_t>(n));
            for (int32_t i = 0; i < n; ++i) {
                if (static_cast<size_t>(i) + kKeysAhead < static_cast<size_t>(n))
                    __builtin_prefetch(TextKey(mails[i + kKeysAhead], column, recipientMode).data());
                const std::wstring& k = TextKey(mails[static_cast<size_t>(i)], column, recipientMode);
                std::wstring& f = keys[static_cast<size_t>(i)];
                f.resize(k.size());
                std::transform(k.begin(), k.end(), f.begin(),
                               [](wchar_t c) { return static_cast<wchar_t>(std::towlower(static_cast<wint_t>(c))); });
            }
            std::stable_sort(table.begin(), table.end(), [&](int32_t a, int32_t b) {
                return keys[static_cast<size_t>(a)] < keys[static_cast<size_t>(b)];
            });
        }
    }
    g_MailRowIndex.resize(static_cast<size_t>(n));
    for (int32_t p = 0; p < n; ++p)
        g_MailRowIndex[static_cast<size_t>(p)] = {mails[static_cast<size_t>(table[static_cast<size_t>(p)])].ID, p + 1};
    std::sort(g_MailRowIndex.begin(), g_MailRowIndex.end());
}

int32_t EnvelopeIndexOfRow(int row)
{
    const int n = static_cast<int>(g_EmailEnvelopVector.size());
    if (row < 0 || row >= n)
        return -1;
    const std::vector<int32_t>& table = TableFor(g_nMailSortColumn);
    const int p = g_bMailSortDescending ? n - 1 - row : row;
    if (p >= static_cast<int>(table.size()))
        return -1;
    const int32_t index = table[static_cast<size_t>(p)];
    return index >= 0 && index < n ? index : -1;
}

int32_t EnvelopeIndexOfRowDescending(int row)
{
    const int n = static_cast<int>(g_EmailEnvelopVector.size());
    const std::vector<int32_t>& table = TableFor(g_nMailSortColumn);
    const int p = n - 1 - row;
    if (row < 0 || p < 0 || p >= static_cast<int>(table.size()))
        return -1;
    const int32_t index = table[static_cast<size_t>(p)];
    return index >= 0 && index < n ? index : -1;
}

int RowOfMail(int32_t mailId)
{
    // A mail held twice is found at its last position.
    auto it = std::upper_bound(g_MailRowIndex.begin(), g_MailRowIndex.end(),
                               std::make_pair(mailId, std::numeric_limits<int32_t>::max()));
    if (it == g_MailRowIndex.begin() || (--it)->first != mailId)
        return -1;
    const int n = static_cast<int>(g_EmailEnvelopVector.size());
    const int q = it->second;
    if (q < 1 || q > n)
        return -1;
    return g_bMailSortDescending ? n - q : q - 1;
}

std::wstring FormatMailSize(int32_t size)
{
    wchar_t buf[48];
    if (size >= 1000000000)
        swprintf(buf, 48, L"%d,%03d,%03dKB", size / 1000000000, size % 1000000000 / 1000000, size % 1000000 / 1000);
    else if (size >= 1000000)
        swprintf(buf, 48, L"%d,%03dKB", size / 1000000, size % 1000000 / 1000);
    else if (size >= 1000)
        swprintf(buf, 48, L"%dKB", size / 1000);
    else
        swprintf(buf, 48, L"%dB", size);
    return buf;
}

std::wstring MailDateLabelText(const std::wstring& date, int labelWidth)
{
    if (labelWidth >= 95)
        return date;
    // "2017-05-26 10:30:00" from its sixth character; a shorter date shows what it has.
    return date.size() > 5 ? date.substr(5) : date;
}
