/*
 * Converts values between the engine's wide strings and what SQLite stores, and wraps writes in a
 * transaction. Column text becomes UTF-8 and back; bodies take a further step through
 * CppSQLite3Binary's text encoding. A Transaction that ends without Commit rolls back.
 */
#include "client/engine/maildb/MailDbUtil.h"

#include "common/StringConversion.h"

namespace maildb {

bool IsBusy(const CppSQLite3Exception& e)
{
    // Extended codes keep the primary code in the low byte: 517 & 0xff gives 5, SQLITE_BUSY.
    const int code = e.errorCode() & 0xff;
    return code == SQLITE_BUSY || code == SQLITE_LOCKED;
}

std::string U8(const std::wstring& text)
{
    // Every column of every row passes here: encoded in place, without a
    // converter opened per call. Text that is not plain Unicode goes the
    // general way, so both give the same bytes.
    std::string out;
    out.reserve(text.size());
    for (wchar_t wc : text) {
        const uint32_t c = static_cast<uint32_t>(wc);
        if (c < 0x80) {
            out += static_cast<char>(c);
        } else if (c < 0x800) {
            out += static_cast<char>(0xC0 | (c >> 6));
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else if (c < 0x10000 && (c < 0xD800 || c > 0xDFFF)) {
            // U+20AC becomes E2 82 AC here.
            out += static_cast<char>(0xE0 | (c >> 12));
            out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else if (c >= 0x10000 && c <= 0x10FFFF) {
            out += static_cast<char>(0xF0 | (c >> 18));
            out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
            out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else {
            // A surrogate or a value above 0x10FFFF drops what was built so far and converts the
            // whole text again.
            return WideToUtf8(text);
        }
    }
    return out;
}

std::wstring W(const char* utf8)
{
    return utf8 ? Utf8ToWide(utf8) : std::wstring();
}

std::string EncodeBody(const std::string& utf8)
{
    CppSQLite3Binary bin;
    bin.setBinary(reinterpret_cast<const unsigned char*>(utf8.data()), static_cast<int>(utf8.size()));
    // The encoded buffer belongs to bin, so it is copied before bin goes.
    return reinterpret_cast<const char*>(bin.getEncoded());
}

std::wstring DecodeBody(const char* encoded)
{
    if (!encoded || !*encoded)
        return std::wstring();
    CppSQLite3Binary bin;
    bin.setEncoded(reinterpret_cast<const unsigned char*>(encoded));
    const unsigned char* bytes = bin.getBinary();
    const int n = bin.getBinaryLength();
    if (n <= 0)
        return std::wstring();
    return Utf8ToWide(std::string(reinterpret_cast<const char*>(bytes), static_cast<size_t>(n)));
}

Transaction::Transaction(CppSQLite3DB& db) : m_db(db)
{
    // Takes the write lock at once, so a busy file fails here; the destructor then never runs.
    m_db.execDML("BEGIN IMMEDIATE");
}

Transaction::~Transaction()
{
    if (!m_bOpen)
        return;
    try {
        m_db.execDML("ROLLBACK");
    } catch (const CppSQLite3Exception&) {
        // Nothing was begun or SQLite already rolled back.
    }
}

void Transaction::Commit()
{
    m_db.execDML("COMMIT");
    // Reached only when COMMIT succeeded; if it throws, the destructor still rolls back.
    m_bOpen = false;
}

} // namespace maildb
