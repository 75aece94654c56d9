// The mail list's sort state: one index table per column over the shared
// envelope vector, the direction, and the map from mail id to sorted position.
// User-interface thread only; the vector is read under the panel's list lock.
#pragma once

#include "client/ui/mailview/MailRow.h"
#include "records/MailRecords.h"

#include <array>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

// The mails of the folder shown; filled by the mail panel.
extern std::vector<MailRow>& g_EmailEnvelopVector;

constexpr int kMailColumnCount = 10;

// Column numbers of the header and of the row labels.
enum MailColumn {
    kColRead = 0,
    kColSender = 1,
    kColSubject = 2,
    kColDate = 3,
    kColSize = 4,
    kColFlag = 5,
    kColAttach = 6,
    kColCloud = 7,
    kColFolder = 8,
    kColSorting = 9,
};

extern int g_nMailSortColumn;
extern bool g_bMailSortDescending;
// Entry p of a table is the vector index of the mail at sorted position p.
// The current column's table is as long as the vector was at its last reset or
// sort; another, as at its column's last sort (empty after a reset).
extern std::array<std::vector<int32_t>, kMailColumnCount> g_MailSortIndex;
// Mail id and 1-based sorted position in the current column's table, in id
// order: one block, where a map would allocate a node per mail.
extern std::vector<std::pair<int32_t, int32_t>> g_MailRowIndex;
// In its place where the ids lie close together: the 1-based sorted position
// of the mail of id base + i at i, 0 for none.
struct RowOfIdTable
{
    int32_t base = 0;
    std::vector<int32_t> positions;
};
extern RowOfIdTable g_RowOfId;

// What a fill took of each row as it made them, in the vector's order, so
// that its sort need not visit every row and its block of texts again.
struct MailRowKeys
{
    std::vector<int64_t> dates; // HeldMail::DateKey
    std::vector<int32_t> ids;
    bool Cover(size_t rows) const { return dates.size() == rows && ids.size() == rows; }
};

// The rows shown with their sort tables and row lookup, kept aside while
// another folder is shown.
struct MailRowsState
{
    std::vector<MailRow> rows;
    std::array<std::vector<int32_t>, kMailColumnCount> tables;
    std::vector<std::pair<int32_t, int32_t>> rowIndex;
    RowOfIdTable rowOfId;
    bool dateByKeys = false;
};
// Swaps the rows shown, their tables and lookup with `other`.
void SwapShownRows(MailRowsState& other);

// Refills the current column's table with the identity for the vector's
// current size and empties the others.
void ResetSortIndexTables();
// Sorts one column's table over g_EmailEnvelopVector; recipientMode sorts
// column 1 by recipients. An empty vector changes nothing. `keys`, where
// they cover the vector, are read in place of the rows.
void SortMailIndex(int column, bool recipientMode = false, const MailRowKeys* keys = nullptr);

// Whether the date column's table is sorted by the rows' date keys as its
// last SortMailIndex left it; a reset ends that.
bool DateTableSortedByKeys();
// A row into or out of g_EmailEnvelopVector at vector index `index`, the date
// table (current and sorted by keys) and the row lookup kept as a sort of the
// rows after it would make them; the other tables are emptied. False, with
// nothing changed, where that cannot be so (no date key, an id shown already).
bool PutRowIntoDateOrder(size_t index, MailRow&& row);
bool TakeRowFromDateOrder(size_t index);

// The vector index of the mail shown in a row by the current column and
// direction; -1 for a row outside 0..n-1 or a table that does not cover it.
int32_t EnvelopeIndexOfRow(int row);
int32_t EnvelopeIndexOfRowDescending(int row);
// The row of a mail, -1 when it is not in the current table.
int RowOfMail(int32_t mailId);

// The folder column's text: the folder's shown name, else its path.
const std::wstring& MailFolderColumnText(const MailEnvelope& mail);
const std::wstring& MailFolderColumnText(const MailRow& mail);

// Whether a mail counts as having attachments, as the row shows it.
bool MailHasAttachment(const MailEnvelope& mail);
bool MailHasAttachment(const HeldMail& mail);

// The size column's text: "999B", "1KB", "1,234KB", "1,000,000KB".
std::wstring FormatMailSize(int32_t size);
// The date column's text: the whole date where its width (as drawn) fits the
// label's room, else without the year.
std::wstring MailDateLabelText(const std::wstring& date, int room, int wholeWidth);
