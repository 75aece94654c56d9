#include "client/ui/mailview/MailListIndex.h"

#include "common/StringConversion.h"

#include <algorithm>
#include <cwctype>
#include <limits>
#include <numeric>
#include <string_view>

// Never freed: the rows of a big folder freed one by one at the exit are a
// wait for nothing; the process's end gives their memory back.
std::vector<MailRow>& g_EmailEnvelopVector = *new std::vector<MailRow>;
int g_nMailSortColumn = kColDate;
bool g_bMailSortDescending = true;
std::array<std::vector<int32_t>, kMailColumnCount> g_MailSortIndex;
std::vector<std::pair<int32_t, int32_t>> g_MailRowIndex;
RowOfIdTable g_RowOfId;

namespace {

bool s_dateTableByKeys = false;

bool FlagOf(const MailRow& m, int column)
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

// The date column by its numeric keys, the whole table (of the rows' size)
// written; false, with the table untouched, when a date is not in the stored form.
bool SortByDateKeys(const std::vector<MailRow>& mails, std::vector<int32_t>& table, const MailRowKeys* given)
{
    std::vector<int64_t> made;
    if (!given) {
        made.resize(mails.size());
        for (size_t i = 0; i < mails.size(); ++i) {
            if (i + kKeysAhead < mails.size())
                __builtin_prefetch(reinterpret_cast<const void*>(mails[i + kKeysAhead].TextsToken()));
            made[i] = mails[i].DateKey();
        }
    }
    const std::vector<int64_t>& keys = given ? given->dates : made;
    // The model holds a folder newest first: then one walk gives the stable
    // order, the runs of equal dates from the last to the first.
    const size_t n = keys.size();
    size_t i = 1;
    if (n > 0 && keys[0] == HeldMail::kNoDateKey)
        return false;
    while (i < n && keys[i] <= keys[i - 1] && keys[i] != HeldMail::kNoDateKey)
        ++i;
    for (size_t k = i; k < n; ++k)
        if (keys[k] == HeldMail::kNoDateKey)
            return false;
    if (i >= n) {
        auto out = table.begin();
        for (size_t end = n; end > 0;) {
            size_t start = end - 1;
            while (start > 0 && keys[start - 1] == keys[end - 1])
                --start;
            for (size_t k = start; k < end; ++k)
                *out++ = static_cast<int32_t>(k);
            end = start;
        }
        return true;
    }
    std::iota(table.begin(), table.end(), 0);
    std::stable_sort(table.begin(), table.end(), [&](int32_t a, int32_t b) {
        return keys[static_cast<size_t>(a)] < keys[static_cast<size_t>(b)];
    });
    return true;
}

// By id, then position: the entries come in position order, so a stable
// sort by id in two passes of 16 bits gives that order without comparisons.
void SortRowIndex(std::vector<std::pair<int32_t, int32_t>>& index)
{
    if (index.size() < 4096) {
        std::sort(index.begin(), index.end());
        return;
    }
    std::vector<std::pair<int32_t, int32_t>> other(index.size());
    std::vector<uint32_t> counts(65537);
    for (int shift : {0, 16}) {
        std::fill(counts.begin(), counts.end(), 0);
        auto digit = [shift](int32_t id) { return (static_cast<uint32_t>(id) ^ 0x80000000u) >> shift & 0xFFFFu; };
        for (const auto& e : index)
            ++counts[digit(e.first) + 1];
        for (size_t d = 1; d < counts.size(); ++d)
            counts[d] += counts[d - 1];
        for (const auto& e : index)
            other[counts[digit(e.first)]++] = e;
        index.swap(other);
    }
}

std::vector<int32_t>& TableFor(int column)
{
    return g_MailSortIndex[static_cast<size_t>(std::clamp(column, 0, kMailColumnCount - 1))];
}

// The text folded to lower case as towlower folds each character, appended
// as UTF-8: comparing such keys bytewise orders them as the folded wide texts.
void AppendFoldedKey(std::string_view text, std::string& out)
{
    bool ascii = true;
    for (char c : text)
        ascii = ascii && static_cast<unsigned char>(c) < 0x80;
    if (ascii) {
        for (char c : text)
            out.push_back(c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c);
        return;
    }
    std::wstring wide = Utf8ToWide(std::string(text));
    for (wchar_t& c : wide)
        c = static_cast<wchar_t>(std::towlower(static_cast<wint_t>(c)));
    out += WideToUtf8(wide);
}

// The text columns by folded keys made once, in one block.
void SortByTextKeys(const std::vector<MailRow>& mails, int column, bool recipientMode, std::vector<int32_t>& table)
{
    const size_t n = mails.size();
    std::string block;
    std::vector<uint32_t> ends(n);
    // The folder column's key is the same for every row of a place.
    std::vector<std::pair<uint32_t, std::string>> placeKeys;
    const bool folder = column != kColSender && column != kColSubject && column != kColDate;
    const HeldMail::Text text = column == kColSender    ? (recipientMode ? HeldMail::To : HeldMail::From)
                                : column == kColSubject ? HeldMail::Subject
                                                        : HeldMail::CreateDate;
    for (size_t i = 0; i < n; ++i) {
        if (folder) {
            const uint32_t place = mails[i].PlaceIndex();
            auto it = std::find_if(placeKeys.begin(), placeKeys.end(),
                                   [&](const auto& k) { return k.first == place; });
            if (it == placeKeys.end()) {
                std::string key;
                AppendFoldedKey(WideToUtf8(MailFolderColumnText(mails[i])), key);
                it = placeKeys.insert(placeKeys.end(), {place, std::move(key)});
            }
            block += it->second;
        } else {
            if (i + kKeysAhead < n)
                __builtin_prefetch(mails[i + kKeysAhead].View(text).data());
            AppendFoldedKey(mails[i].View(text), block);
        }
        ends[i] = static_cast<uint32_t>(block.size());
    }
    auto key = [&](int32_t i) {
        const uint32_t start = i == 0 ? 0 : ends[static_cast<size_t>(i) - 1];
        return std::string_view(block).substr(start, ends[static_cast<size_t>(i)] - start);
    };
    std::stable_sort(table.begin(), table.end(), [&](int32_t a, int32_t b) { return key(a) < key(b); });
}

} // namespace

const std::wstring& MailFolderColumnText(const MailEnvelope& mail)
{
    return mail.mFolderDisplayName.empty() ? mail.mFolderPath : mail.mFolderDisplayName;
}

const std::wstring& MailFolderColumnText(const MailRow& mail)
{
    const MailPlace& place = mail.Place();
    return place.shownName.empty() ? place.path : place.shownName;
}

bool MailHasAttachment(const MailEnvelope& mail)
{
    return mail.mHasAttach || !mail.mAttachmentList.empty();
}

bool MailHasAttachment(const HeldMail& mail)
{
    return mail.mHasAttach || !mail.mAttachmentList.empty();
}

void SwapShownRows(MailRowsState& other)
{
    g_EmailEnvelopVector.swap(other.rows);
    g_MailSortIndex.swap(other.tables);
    g_MailRowIndex.swap(other.rowIndex);
    std::swap(g_RowOfId, other.rowOfId);
    std::swap(s_dateTableByKeys, other.dateByKeys);
}

void ResetSortIndexTables()
{
    // Only the shown column's table is read; another is made when its column is sorted.
    std::vector<int32_t>& shown = TableFor(g_nMailSortColumn);
    for (auto& t : g_MailSortIndex)
        if (&t != &shown)
            std::vector<int32_t>().swap(t);
    s_dateTableByKeys = false;
    shown.resize(g_EmailEnvelopVector.size());
    std::iota(shown.begin(), shown.end(), 0);
}

// The same order as inserting each mail in turn after its equals (text and
// size), or at the front when its flag is set: a stable sort, and for flags
// the set mails latest first, then the others in vector order.
void SortMailIndex(int column, bool recipientMode, const MailRowKeys* keys)
{
    const auto& mails = g_EmailEnvelopVector;
    const int32_t n = static_cast<int32_t>(mails.size());
    if (n == 0)
        return;
    if (keys && !keys->Cover(mails.size()))
        keys = nullptr;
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
    } else if (column == kColSize) {
        std::iota(table.begin(), table.end(), 0);
        std::stable_sort(table.begin(), table.end(), [&](int32_t a, int32_t b) {
            return mails[static_cast<size_t>(a)].mSize < mails[static_cast<size_t>(b)].mSize;
        });
    } else if (column == kColDate && SortByDateKeys(mails, table, keys)) {
        // A folder in date order is written in one walk, with no identity to start from.
        s_dateTableByKeys = true;
    } else {
        if (column == kColDate)
            s_dateTableByKeys = false;
        std::iota(table.begin(), table.end(), 0);
        SortByTextKeys(mails, column, recipientMode, table);
    }
    // The id of the mail at a sorted position.
    auto idAt = [&](int32_t p) {
        const size_t index = static_cast<size_t>(table[static_cast<size_t>(p)]);
        return keys ? keys->ids[index] : mails[index].ID;
    };
    int32_t low = std::numeric_limits<int32_t>::max(), high = std::numeric_limits<int32_t>::min();
    if (keys) {
        for (int32_t id : keys->ids) {
            low = std::min(low, id);
            high = std::max(high, id);
        }
    } else {
        for (const MailRow& m : mails) {
            low = std::min(low, m.ID);
            high = std::max(high, m.ID);
        }
    }
    // A folder's ids mostly lie close together: then a table by id, filled
    // in one pass, serves where sorting the pairs would take two.
    const int64_t span = static_cast<int64_t>(high) - low + 1;
    if (n >= 4096 && span <= 2 * static_cast<int64_t>(n)) {
        std::vector<std::pair<int32_t, int32_t>>().swap(g_MailRowIndex);
        g_RowOfId.base = low;
        g_RowOfId.positions.assign(static_cast<size_t>(span), 0);
        // A mail held twice is found at its last position, as in the pairs.
        for (int32_t p = 0; p < n; ++p)
            g_RowOfId.positions[static_cast<size_t>(idAt(p) - low)] = p + 1;
        return;
    }
    std::vector<int32_t>().swap(g_RowOfId.positions);
    g_MailRowIndex.resize(static_cast<size_t>(n));
    for (int32_t p = 0; p < n; ++p)
        g_MailRowIndex[static_cast<size_t>(p)] = {idAt(p), p + 1};
    SortRowIndex(g_MailRowIndex);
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
    int q = 0;
    if (!g_RowOfId.positions.empty()) {
        const int64_t at = static_cast<int64_t>(mailId) - g_RowOfId.base;
        if (at < 0 || at >= static_cast<int64_t>(g_RowOfId.positions.size()))
            return -1;
        q = g_RowOfId.positions[static_cast<size_t>(at)];
    } else {
        // A mail held twice is found at its last position.
        auto it = std::upper_bound(g_MailRowIndex.begin(), g_MailRowIndex.end(),
                                   std::make_pair(mailId, std::numeric_limits<int32_t>::max()));
        if (it == g_MailRowIndex.begin() || (--it)->first != mailId)
            return -1;
        q = it->second;
    }
    const int n = static_cast<int>(g_EmailEnvelopVector.size());
    if (q < 1 || q > n)
        return -1;
    return g_bMailSortDescending ? n - q : q - 1;
}

bool DateTableSortedByKeys()
{
    return s_dateTableByKeys && g_nMailSortColumn == kColDate &&
           TableFor(kColDate).size() == g_EmailEnvelopVector.size();
}

namespace {

void EmptyOtherTables()
{
    for (int c = 0; c < kMailColumnCount; ++c)
        if (c != kColDate)
            std::vector<int32_t>().swap(g_MailSortIndex[static_cast<size_t>(c)]);
}

// Every 1-based position from `from` on moves by `by`; the mail of `id` is at
// `at` then (0: not shown).
void MoveRowPositions(int32_t from, int32_t by, int32_t id, int32_t at)
{
    if (!g_RowOfId.positions.empty()) {
        for (int32_t& q : g_RowOfId.positions)
            if (q >= from)
                q += by;
        int64_t i = static_cast<int64_t>(id) - g_RowOfId.base;
        if (at == 0) {
            g_RowOfId.positions[static_cast<size_t>(i)] = 0;
            return;
        }
        if (i < 0) {
            g_RowOfId.positions.insert(g_RowOfId.positions.begin(), static_cast<size_t>(-i), 0);
            g_RowOfId.base = id;
            i = 0;
        } else if (i >= static_cast<int64_t>(g_RowOfId.positions.size())) {
            g_RowOfId.positions.resize(static_cast<size_t>(i) + 1, 0);
        }
        g_RowOfId.positions[static_cast<size_t>(i)] = at;
        return;
    }
    for (auto& e : g_MailRowIndex)
        if (e.second >= from)
            e.second += by;
    auto it = std::lower_bound(g_MailRowIndex.begin(), g_MailRowIndex.end(), std::make_pair(id, 0));
    if (at == 0) {
        if (it != g_MailRowIndex.end() && it->first == id)
            g_MailRowIndex.erase(it);
        return;
    }
    g_MailRowIndex.insert(it, {id, at});
}

} // namespace

bool PutRowIntoDateOrder(size_t index, MailRow&& row)
{
    auto& rows = g_EmailEnvelopVector;
    std::vector<int32_t>& table = TableFor(kColDate);
    const int64_t key = row.DateKey();
    if (!DateTableSortedByKeys() || index > rows.size() || key == HeldMail::kNoDateKey)
        return false;
    // RowOfMail names the position of the id's last copy, which no longer
    // tells where one copy goes.
    if (RowOfMail(row.ID) >= 0)
        return false;
    const int32_t id = row.ID;
    const int32_t v = static_cast<int32_t>(index);
    for (int32_t& t : table)
        if (t >= v)
            ++t;
    rows.insert(rows.begin() + static_cast<std::ptrdiff_t>(index), std::move(row));
    // Ascending by date, equal dates in vector order: as both sorts of the date column leave it.
    auto at = std::lower_bound(table.begin(), table.end(), v, [&](int32_t t, int32_t) {
        const int64_t k = rows[static_cast<size_t>(t)].DateKey();
        return k < key || (k == key && t < v);
    });
    const int32_t p = static_cast<int32_t>(at - table.begin());
    table.insert(at, v);
    EmptyOtherTables();
    MoveRowPositions(p + 1, 1, id, p + 1);
    return true;
}

bool TakeRowFromDateOrder(size_t index)
{
    auto& rows = g_EmailEnvelopVector;
    std::vector<int32_t>& table = TableFor(kColDate);
    if (!DateTableSortedByKeys() || index >= rows.size())
        return false;
    const int32_t v = static_cast<int32_t>(index);
    auto at = std::find(table.begin(), table.end(), v);
    if (at == table.end())
        return false;
    const int32_t p = static_cast<int32_t>(at - table.begin());
    const int32_t id = rows[index].ID;
    table.erase(at);
    for (int32_t& t : table)
        if (t > v)
            --t;
    rows.erase(rows.begin() + static_cast<std::ptrdiff_t>(index));
    EmptyOtherTables();
    MoveRowPositions(p + 2, -1, id, 0);
    return true;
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

std::wstring MailDateLabelText(const std::wstring& date, int room, int wholeWidth)
{
    if (wholeWidth <= room)
        return date;
    // "2017-05-26 10:30:00" from its sixth character; a shorter date shows what it has.
    return date.size() > 5 ? date.substr(5) : date;
}
