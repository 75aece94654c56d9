/*
 * Wraps an SQLite connection so that SQL runs through objects that release their resources on
 * destruction. The database object compiles a text and steps it: a query made directly from it
 * owns the compiled statement, while a statement object keeps ownership and lends it to the
 * queries it starts. The first step is taken when the query is made, so a query already stands on
 * its first row or at its end. Queries and statements must be finished before the connection is
 * closed. Failures travel as exceptions, though open() returns its code and destructors swallow
 * what they catch. A separate codec turns bytes into quote-free text and back.
 */
#include "common/CppSQLite3.h"

#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <utility>

namespace {

const char kAllocFailed[] = "Cannot allocate memory";
const char kDecodeFailed[] = "Cannot decode binary";
const char kBadFieldIndex[] = "Invalid field index requested";
const char kBadFieldName[] = "Invalid field name requested";
const char kBadParamName[] = "Invalid parameter name requested";
const char kNoVM[] = "Null Virtual Machine pointer";
const char kNotOpen[] = "Database not open";
const char kCloseFailed[] = "Unable to close database";

// For failures found here rather than by SQLite. Being noreturn, it lets fieldIndex() end in this
// call without a return value.
[[noreturn]] void throwWrapper(const char* szMessage)
{
    throw CppSQLite3Exception(CPPSQLITE_ERROR, szMessage);
}

// sqlite3_errmsg() describes the latest call on the connection, so throw before making another
// call that could replace the text.
[[noreturn]] void throwSQLite(sqlite3* pDB, int nCode)
{
    throw CppSQLite3Exception(nCode, pDB ? sqlite3_errmsg(pDB) : "");
}

} // namespace

// ---------------------------------------------------------------------------
// CppSQLite3Exception

CppSQLite3Exception::CppSQLite3Exception(int errCode, const char* errMess) : mnErrCode(errCode)
{
    // The code is already stored, so errorCode() works even when the text stays empty, here or
    // when the formatting runs out of memory.
    if (errMess == nullptr)
        return;
    // Code 1 with "no such table: t" becomes "SQLITE_ERROR[1]: no such table: t". The std::string
    // takes its own copy, so the SQLite allocation can be freed at once.
    char* text = sqlite3_mprintf("%s[%d]: %s", errorCodeAsString(errCode), errCode, errMess);
    if (text != nullptr) {
        mErrMess = text;
        sqlite3_free(text);
    }
}

const char* CppSQLite3Exception::errorCodeAsString(int errCode)
{
    // Indexed by the result code itself, so the order is fixed: entry 5 must be SQLITE_BUSY and
    // entry 19 SQLITE_CONSTRAINT. The 26 entries cover codes 0 to 25; the switch below names 100,
    // 101 and the layer's own code.
    static const char* const kCodeNameTable[] = {
        "SQLITE_OK",       "SQLITE_ERROR",   "SQLITE_INTERNAL", "SQLITE_PERM",     "SQLITE_ABORT",
        "SQLITE_BUSY",     "SQLITE_LOCKED",  "SQLITE_NOMEM",    "SQLITE_READONLY", "SQLITE_INTERRUPT",
        "SQLITE_IOERR",    "SQLITE_CORRUPT", "SQLITE_NOTFOUND", "SQLITE_FULL",     "SQLITE_CANTOPEN",
        "SQLITE_PROTOCOL", "SQLITE_EMPTY",   "SQLITE_SCHEMA",   "SQLITE_TOOBIG",   "SQLITE_CONSTRAINT",
        "SQLITE_MISMATCH", "SQLITE_MISUSE",  "SQLITE_NOLFS",    "SQLITE_AUTH",     "SQLITE_FORMAT",
        "SQLITE_RANGE",
    };
    if (errCode >= 0 && errCode < static_cast<int>(sizeof(kCodeNameTable) / sizeof(kCodeNameTable[0])))
        return kCodeNameTable[errCode];
    switch (errCode) {
    case 100:
        return "SQLITE_ROW";
    case 101:
        return "SQLITE_DONE";
    case CPPSQLITE_ERROR:
        return "CPPSQLITE_ERROR";
    default:
        return "UNKNOWN_ERROR";
    }
}

// ---------------------------------------------------------------------------
// CppSQLite3Buffer

CppSQLite3Buffer::~CppSQLite3Buffer()
{
    clear();
}

void CppSQLite3Buffer::clear()
{
    if (mpBuf != nullptr) {
        sqlite3_free(mpBuf);
        mpBuf = nullptr;
    }
}

// Each call frees the previous text, so a pointer from an earlier format() is dead afterwards and
// must not be passed in as an argument. The result is null when SQLite cannot allocate it.
const char* CppSQLite3Buffer::format(const char* szFormat, ...)
{
    clear();
    va_list va;
    va_start(va, szFormat);
    mpBuf = sqlite3_vmprintf(szFormat, va);
    va_end(va);
    return mpBuf;
}

// ---------------------------------------------------------------------------
// Codec

int sqlite3_encode_binary(const unsigned char* in, int n, unsigned char* out)
{
    // No bytes still give a one-character text. The decoder sees the terminator right after the
    // first byte and returns 0, so empty input survives the round trip.
    if (n <= 0) {
        out[0] = 'x';
        out[1] = 0;
        return 1;
    }
    // Every byte is stored minus an offset e, and only the results 0, 1 and the quote (39) need a
    // two-byte escape. Counting the byte values first lets the loop below find the offset with the
    // fewest escapes.
    int cnt[256] = {};
    for (int i = 0; i < n; i++)
        cnt[in[i]]++;
    int m = n;
    int e = 0;
    for (int i = 1; i < 256; i++) {
        // The offset itself becomes the first output byte, so it can be neither a quote nor 0,
        // which is why the search also starts at 1.
        if (i == '\'')
            continue;
        // Bytes equal to i, i + 1 and i + 39 (modulo 256) are the ones that would need escaping
        // with offset i. For the input 00 01, offset 1 costs one escape and offset 2 costs none,
        // so the search stops at 2.
        int sum = cnt[i] + cnt[(i + 1) & 0xff] + cnt[(i + '\'') & 0xff];
        if (sum < m) {
            m = sum;
            e = i;
            if (m == 0)
                break;
        }
    }
    out[0] = static_cast<unsigned char>(e);
    int j = 1;
    for (int i = 0; i < n; i++) {
        // With offset 2 the input 00 01 wraps to FE FF, so the whole output is 02 FE FF and a
        // terminator, and the returned length is 3.
        int x = (in[i] - e) & 0xff;
        // Byte 1 marks an escape and is followed by 1 for 0, 2 for 1 and 3 for the quote. No
        // output byte before the terminator is therefore 0 or a quote. The decoder's branches must
        // mirror this mapping.
        if (x == 0 || x == 1 || x == '\'') {
            out[j++] = 1;
            x++;
            if (x == '\'' + 1)
                x = 3;
        }
        out[j++] = static_cast<unsigned char>(x);
    }
    out[j] = 0;
    return j;
}

// Returns the number of bytes written and adds no terminator. Reading starts one byte past the
// offset, so the write position stays behind the read position; this is what makes in and out
// allowed to be the same buffer.
int sqlite3_decode_binary(const unsigned char* in, unsigned char* out)
{
    if (in[0] == 0 || in[1] == 0)
        return 0;
    int e = in[0];
    int i = 0;
    ++in;
    int c;
    while ((c = *(in++)) != 0) {
        if (c == 1) {
            // If the text ends right after the escape mark, c is 0 here and falls through to the
            // -1 return, so the loop does not read beyond the terminator.
            c = *(in++);
            if (c == 1)
                c = 0;
            else if (c == 2)
                c = 1;
            else if (c == 3)
                c = '\'';
            else
                return -1;
        }
        // Undoes the encoder's subtraction modulo 256: with offset 2, FE gives 254 + 2 = 256,
        // which is 0 again.
        out[i++] = static_cast<unsigned char>((c + e) & 0xff);
    }
    return i;
}

// ---------------------------------------------------------------------------
// CppSQLite3Binary

CppSQLite3Binary::~CppSQLite3Binary()
{
    clear();
}

void CppSQLite3Binary::clear()
{
    if (mpBuf != nullptr) {
        mnBinaryLen = 0;
        mnBufferLen = 0;
        mnEncodedLen = 0;
        std::free(mpBuf);
        mpBuf = nullptr;
    }
}

// Discards the old content and returns room for nLen raw bytes, which the caller may fill
// directly. The block is sized for the encoded form, so getEncoded() can later write its result
// into it. For 254 bytes that is 3 + 257 = 260: the bytes, up to 3 escapes, the offset and the
// terminator, with one to spare.
unsigned char* CppSQLite3Binary::allocBuffer(int nLen)
{
    clear();
    if (nLen < 0)
        nLen = 0;
    // 64-bit arithmetic: 257 * n overflows int for large blobs.
    long long size = 3 + (257LL * nLen) / 254;
    if (size > 0x7fffffffLL)
        throwWrapper(kAllocFailed);
    mpBuf = static_cast<unsigned char*>(std::malloc(static_cast<size_t>(size)));
    if (mpBuf == nullptr)
        throwWrapper(kAllocFailed);
    mnBufferLen = static_cast<int>(size);
    mnBinaryLen = nLen;
    // clear() leaves this flag alone, so it has to be set whenever a new buffer is installed.
    mbEncoded = false;
    return mpBuf;
}

// The old buffer is freed before the copy, so pBuf must not point into this object's own data. A
// negative length counts as zero.
void CppSQLite3Binary::setBinary(const unsigned char* pBuf, int nLen)
{
    unsigned char* dst = allocBuffer(nLen);
    if (nLen > 0)
        std::memcpy(dst, pBuf, static_cast<size_t>(nLen));
}

// Copies text up to its terminator and leaves it encoded; decoding, and thus finding a bad escape,
// waits for getBinary(). As in setBinary(), pBuf must not point into this object's buffer.
void CppSQLite3Binary::setEncoded(const unsigned char* pBuf)
{
    clear();
    if (pBuf == nullptr)
        pBuf = reinterpret_cast<const unsigned char*>("");
    size_t len = std::strlen(reinterpret_cast<const char*>(pBuf));
    if (len >= 0x7fffffff)
        throwWrapper(kAllocFailed);
    mpBuf = static_cast<unsigned char*>(std::malloc(len + 1));
    if (mpBuf == nullptr)
        throwWrapper(kAllocFailed);
    std::memcpy(mpBuf, pBuf, len + 1);
    mnEncodedLen = static_cast<int>(len);
    mnBufferLen = static_cast<int>(len + 1);
    mbEncoded = true;
}

// Switches the object to the encoded form and returns its internal buffer, so a pointer obtained
// earlier from getBinary() now sees encoded text.
const unsigned char* CppSQLite3Binary::getEncoded()
{
    // Nothing set yet counts as zero bytes.
    if (mpBuf == nullptr)
        allocBuffer(0);
    if (!mbEncoded) {
        // The encoder writes the offset byte before it has read the input and may grow the data,
        // so it cannot work in place and needs a copy of the raw bytes. At least one byte is
        // requested because malloc(0) may return null.
        unsigned char* tmp = static_cast<unsigned char*>(std::malloc(mnBinaryLen > 0 ? mnBinaryLen : 1));
        if (tmp == nullptr)
            throwWrapper(kAllocFailed);
        if (mnBinaryLen > 0)
            std::memcpy(tmp, mpBuf, static_cast<size_t>(mnBinaryLen));
        mnEncodedLen = sqlite3_encode_binary(tmp, mnBinaryLen, mpBuf);
        std::free(tmp);
        mbEncoded = true;
    }
    return mpBuf;
}

// Switches the object to raw bytes, decoding in place, so text obtained from getEncoded() is
// overwritten. Returns null when nothing has been set.
const unsigned char* CppSQLite3Binary::getBinary()
{
    if (mpBuf != nullptr && mbEncoded) {
        int n = sqlite3_decode_binary(mpBuf, mpBuf);
        if (n == -1)
            throwWrapper(kDecodeFailed);
        mnBinaryLen = n;
        mbEncoded = false;
    }
    return mpBuf;
}

// Decodes first if needed, because the raw length is only known afterwards; the call can therefore
// throw and change the form of the buffer.
int CppSQLite3Binary::getBinaryLength()
{
    getBinary();
    return mnBinaryLen;
}

int CppSQLite3Binary::getEncodedLength()
{
    getEncoded();
    return mnEncodedLen;
}

// ---------------------------------------------------------------------------
// CppSQLite3Query

CppSQLite3Query::CppSQLite3Query(sqlite3* pDB, sqlite3_stmt* pVM, bool bEof, bool bOwnVM)
    : mpDB(pDB), mpVM(pVM), mbEof(bEof), mnCols(sqlite3_column_count(pVM)), mbOwnVM(bOwnVM)
{
}

// The source loses its statement pointer, so its destructor neither finalizes nor resets the
// statement the new object now uses.
CppSQLite3Query::CppSQLite3Query(CppSQLite3Query&& other) noexcept
    : mpDB(other.mpDB), mpVM(other.mpVM), mbEof(other.mbEof), mnCols(other.mnCols), mbOwnVM(other.mbOwnVM)
{
    other.mpVM = nullptr;
    other.mbOwnVM = false;
}

CppSQLite3Query& CppSQLite3Query::operator=(CppSQLite3Query&& other) noexcept
{
    if (this == &other)
        return *this;
    // The old statement must be released before its pointer is overwritten. The function is
    // noexcept, so an error escaping from here would end the program.
    try {
        finalize();
    } catch (const CppSQLite3Exception&) {
    }
    mpDB = other.mpDB;
    mpVM = other.mpVM;
    mbEof = other.mbEof;
    mnCols = other.mnCols;
    mbOwnVM = other.mbOwnVM;
    other.mpVM = nullptr;
    other.mbOwnVM = false;
    return *this;
}

CppSQLite3Query::~CppSQLite3Query()
{
    try {
        finalize();
    } catch (const CppSQLite3Exception&) {
    }
}

void CppSQLite3Query::checkVM()
{
    if (mpVM == nullptr)
        throwWrapper(kNoVM);
}

// Guards column access by number: with 3 columns, 0 to 2 pass. It does not test mbEof, so callers
// check eof() before reading values.
void CppSQLite3Query::checkField(int nField)
{
    checkVM();
    if (nField < 0 || nField > mnCols - 1)
        throwWrapper(kBadFieldIndex);
}

int CppSQLite3Query::numFields()
{
    checkVM();
    return mnCols;
}

// Compares names case-sensitively and returns the first match, so for columns id, name, id the
// second id is reachable only by number. The overloads taking a name search again on each call; in
// long loops, look the index up once.
int CppSQLite3Query::fieldIndex(const char* szField)
{
    checkVM();
    if (szField != nullptr) {
        for (int nField = 0; nField < mnCols; nField++) {
            const char* name = sqlite3_column_name(mpVM, nField);
            if (name != nullptr && std::strcmp(szField, name) == 0)
                return nField;
        }
    }
    throwWrapper(kBadFieldName);
}

const char* CppSQLite3Query::fieldName(int nCol)
{
    checkField(nCol);
    return sqlite3_column_name(mpVM, nCol);
}

const char* CppSQLite3Query::fieldDeclType(int nCol)
{
    checkField(nCol);
    return sqlite3_column_decltype(mpVM, nCol);
}

int CppSQLite3Query::fieldDataType(int nCol)
{
    checkField(nCol);
    return sqlite3_column_type(mpVM, nCol);
}

// The text belongs to SQLite and lasts only until the next nextRow(), the end of the query or a
// conversion of the same column; copy it to keep it.
const char* CppSQLite3Query::fieldValue(int nField)
{
    checkField(nField);
    return reinterpret_cast<const char*>(sqlite3_column_text(mpVM, nField));
}

const char* CppSQLite3Query::fieldValue(const char* szField)
{
    return fieldValue(fieldIndex(szField));
}

bool CppSQLite3Query::fieldIsNull(int nField)
{
    return fieldDataType(nField) == SQLITE_NULL;
}

bool CppSQLite3Query::fieldIsNull(const char* szField)
{
    return fieldIsNull(fieldIndex(szField));
}

// SQLite yields only the low 32 bits of a larger integer, so values such as row ids belong in
// getInt64Field().
int CppSQLite3Query::getIntField(int nField, int nNullValue)
{
    // SQLite reads NULL as 0 itself: one call per column less on every row read.
    if (nNullValue == 0) {
        checkField(nField);
        return sqlite3_column_int(mpVM, nField);
    }
    if (fieldDataType(nField) == SQLITE_NULL)
        return nNullValue;
    return sqlite3_column_int(mpVM, nField);
}

int CppSQLite3Query::getIntField(const char* szField, int nNullValue)
{
    return getIntField(fieldIndex(szField), nNullValue);
}

sqlite3_int64 CppSQLite3Query::getInt64Field(int nField, sqlite3_int64 nNullValue)
{
    if (fieldDataType(nField) == SQLITE_NULL)
        return nNullValue;
    return sqlite3_column_int64(mpVM, nField);
}

sqlite3_int64 CppSQLite3Query::getInt64Field(const char* szField, sqlite3_int64 nNullValue)
{
    return getInt64Field(fieldIndex(szField), nNullValue);
}

double CppSQLite3Query::getFloatField(int nField, double fNullValue)
{
    if (fieldDataType(nField) == SQLITE_NULL)
        return fNullValue;
    return sqlite3_column_double(mpVM, nField);
}

double CppSQLite3Query::getFloatField(const char* szField, double fNullValue)
{
    return getFloatField(fieldIndex(szField), fNullValue);
}

const char* CppSQLite3Query::getStringField(int nField, const char* szNullValue)
{
    // The type is asked before the text is read, because SQLite leaves a column's reported type
    // undefined once a value has been converted.
    if (fieldDataType(nField) == SQLITE_NULL)
        return szNullValue;
    return reinterpret_cast<const char*>(sqlite3_column_text(mpVM, nField));
}

const char* CppSQLite3Query::getStringField(const char* szField, const char* szNullValue)
{
    return getStringField(fieldIndex(szField), szNullValue);
}

const unsigned char* CppSQLite3Query::getBlobField(int nField, int& nLen)
{
    checkField(nField);
    // The blob is fetched before its size, the order SQLite advises, so that the size fits the
    // form just returned. Both NULL and an empty blob give a null pointer with nLen 0;
    // fieldIsNull() tells them apart.
    const unsigned char* blob = static_cast<const unsigned char*>(sqlite3_column_blob(mpVM, nField));
    nLen = sqlite3_column_bytes(mpVM, nField);
    return blob;
}

const unsigned char* CppSQLite3Query::getBlobField(const char* szField, int& nLen)
{
    return getBlobField(fieldIndex(szField), nLen);
}

bool CppSQLite3Query::eof()
{
    checkVM();
    return mbEof;
}

// Call this only while eof() is false: the usual loop tests eof(), reads the fields, then calls
// nextRow().
void CppSQLite3Query::nextRow()
{
    checkVM();
    int nRet = sqlite3_step(mpVM);
    if (nRet == SQLITE_DONE) {
        mbEof = true;
    } else if (nRet != SQLITE_ROW) {
        int code = nRet;
        if (mbOwnVM) {
            // Finalizing repeats the error of the failed step, so its code is preferred; the
            // step's own code is kept in case it reports success.
            code = sqlite3_finalize(mpVM);
            if (code == SQLITE_OK)
                code = nRet;
        } else {
            sqlite3_reset(mpVM);
        }
        // After a failure the query has let go of its statement. The destructor then has nothing
        // to release, and later calls throw instead of touching it.
        mpVM = nullptr;
        mbOwnVM = false;
        throwSQLite(mpDB, code);
    }
}

// May be called repeatedly, since the pointer is null after the first time. It is cleared before
// the throw, so the destructor does not finalize the same statement twice.
void CppSQLite3Query::finalize()
{
    if (mpVM != nullptr && mbOwnVM) {
        int nRet = sqlite3_finalize(mpVM);
        mpVM = nullptr;
        mbOwnVM = false;
        if (nRet != SQLITE_OK)
            throwSQLite(mpDB, nRet);
    } else if (mpVM != nullptr) {
        // A statement's query: hand the statement back ready for new bindings.
        sqlite3_reset(mpVM);
        mpVM = nullptr;
    }
}

// ---------------------------------------------------------------------------
// CppSQLite3Statement

CppSQLite3Statement::CppSQLite3Statement(sqlite3* pDB, sqlite3_stmt* pVM) : mpDB(pDB), mpVM(pVM) {}

CppSQLite3Statement::CppSQLite3Statement(CppSQLite3Statement&& other) noexcept
    : mpDB(other.mpDB), mpVM(other.mpVM)
{
    other.mpVM = nullptr;
}

CppSQLite3Statement& CppSQLite3Statement::operator=(CppSQLite3Statement&& other) noexcept
{
    if (this == &other)
        return *this;
    try {
        finalize();
    } catch (const CppSQLite3Exception&) {
    }
    mpDB = other.mpDB;
    mpVM = other.mpVM;
    other.mpVM = nullptr;
    return *this;
}

CppSQLite3Statement::~CppSQLite3Statement()
{
    try {
        finalize();
    } catch (const CppSQLite3Exception&) {
    }
}

void CppSQLite3Statement::checkVM()
{
    if (mpVM == nullptr)
        throwWrapper(kNoVM);
}

// Typical failures are an index outside the statement's parameters and binding while a query on
// the statement is still unfinished; finalize the query or reset() first.
void CppSQLite3Statement::checkBind(int nRes)
{
    if (nRes != SQLITE_OK)
        throwSQLite(mpDB, nRes);
}

int CppSQLite3Statement::execDML()
{
    checkVM();
    int nRet = sqlite3_step(mpVM);
    // Rows are stepped over and dropped, because a statement that returns some has finished its
    // work only at SQLITE_DONE.
    while (nRet == SQLITE_ROW)
        nRet = sqlite3_step(mpVM);
    if (nRet != SQLITE_DONE) {
        // The message belongs to the failed step; read it before the reset.
        CppSQLite3Exception e(nRet, sqlite3_errmsg(mpDB));
        sqlite3_reset(mpVM);
        throw e;
    }
    // SQLite counts the latest INSERT, UPDATE or DELETE on the connection, so after something like
    // CREATE TABLE this is still the earlier statement's number.
    int nRows = sqlite3_changes(mpDB);
    sqlite3_reset(mpVM);
    return nRows;
}

CppSQLite3Query CppSQLite3Statement::execQuery()
{
    checkVM();
    // Rewinds a previous run, so an earlier query on this statement must no longer be in use: both
    // would move the same cursor. Bound values survive the reset.
    sqlite3_reset(mpVM);
    int nRet = sqlite3_step(mpVM);
    // The final false marks the statement as borrowed: the query will reset it when done, and only
    // this object finalizes it.
    if (nRet == SQLITE_DONE)
        return CppSQLite3Query(mpDB, mpVM, true, false);
    if (nRet == SQLITE_ROW)
        return CppSQLite3Query(mpDB, mpVM, false, false);
    CppSQLite3Exception e(nRet, sqlite3_errmsg(mpDB));
    sqlite3_reset(mpVM);
    throw e;
}

void CppSQLite3Statement::bind(int nParam, const char* szValue)
{
    checkVM();
    if (szValue == nullptr)
        checkBind(sqlite3_bind_null(mpVM, nParam));
    else
        checkBind(sqlite3_bind_text(mpVM, nParam, szValue, -1, SQLITE_TRANSIENT));
}

// Passes the length explicitly, so text with embedded 0 bytes is bound whole, unlike the const
// char* overload, which stops at the first one. SQLITE_TRANSIENT makes SQLite copy the value, so
// the caller's string may go away at once.
void CppSQLite3Statement::bind(int nParam, const std::string& value)
{
    checkVM();
    checkBind(sqlite3_bind_text64(mpVM, nParam, value.data(), value.size(), SQLITE_TRANSIENT, SQLITE_UTF8));
}

void CppSQLite3Statement::bind(int nParam, int nValue)
{
    checkVM();
    checkBind(sqlite3_bind_int(mpVM, nParam, nValue));
}

// Without this overload a long argument would be ambiguous between int, long long and double.
// Widening loses nothing on any platform.
void CppSQLite3Statement::bind(int nParam, long nValue)
{
    bind(nParam, static_cast<long long>(nValue));
}

void CppSQLite3Statement::bind(int nParam, long long nValue)
{
    checkVM();
    checkBind(sqlite3_bind_int64(mpVM, nParam, nValue));
}

void CppSQLite3Statement::bind(int nParam, double dValue)
{
    checkVM();
    checkBind(sqlite3_bind_double(mpVM, nParam, dValue));
}

void CppSQLite3Statement::bind(int nParam, const unsigned char* blobValue, int nLen)
{
    checkVM();
    if (nLen < 0)
        nLen = 0;
    // A zero-length blob stays a blob, not NULL.
    if (blobValue == nullptr || nLen == 0)
        checkBind(sqlite3_bind_zeroblob(mpVM, nParam, 0));
    else
        checkBind(sqlite3_bind_blob(mpVM, nParam, blobValue, nLen, SQLITE_TRANSIENT));
}

void CppSQLite3Statement::bindNull(int nParam)
{
    checkVM();
    checkBind(sqlite3_bind_null(mpVM, nParam));
}

// SQLite reports an unknown name as index 0, which is never a valid parameter. A name used several
// times in the SQL has one index, so a single bind fills every occurrence.
int CppSQLite3Statement::bindParameterIndex(const char* szParam)
{
    checkVM();
    int nParam = szParam != nullptr ? sqlite3_bind_parameter_index(mpVM, szParam) : 0;
    if (nParam == 0)
        throwWrapper(kBadParamName);
    return nParam;
}

void CppSQLite3Statement::bind(const char* szParam, const char* szValue)
{
    bind(bindParameterIndex(szParam), szValue);
}

void CppSQLite3Statement::bind(const char* szParam, const std::string& value)
{
    bind(bindParameterIndex(szParam), value);
}

void CppSQLite3Statement::bind(const char* szParam, int nValue)
{
    bind(bindParameterIndex(szParam), nValue);
}

void CppSQLite3Statement::bind(const char* szParam, long nValue)
{
    bind(bindParameterIndex(szParam), nValue);
}

void CppSQLite3Statement::bind(const char* szParam, long long nValue)
{
    bind(bindParameterIndex(szParam), nValue);
}

void CppSQLite3Statement::bind(const char* szParam, double dValue)
{
    bind(bindParameterIndex(szParam), dValue);
}

void CppSQLite3Statement::bind(const char* szParam, const unsigned char* blobValue, int nLen)
{
    bind(bindParameterIndex(szParam), blobValue, nLen);
}

void CppSQLite3Statement::bindNull(const char* szParam)
{
    bindNull(bindParameterIndex(szParam));
}

// Makes the statement ready to run again with its values kept; clearBindings() is what sets them
// back to NULL. sqlite3_reset() repeats the error of a failed last run, which is then thrown here.
void CppSQLite3Statement::reset()
{
    checkVM();
    int nRet = sqlite3_reset(mpVM);
    if (nRet != SQLITE_OK)
        throwSQLite(mpDB, nRet);
}

void CppSQLite3Statement::clearBindings()
{
    checkVM();
    sqlite3_clear_bindings(mpVM);
}

// The pointer is cleared before a possible throw, so the destructor cannot finalize the statement
// again. Queries borrowed from it must be finished earlier, as they hold the same pointer.
void CppSQLite3Statement::finalize()
{
    if (mpVM != nullptr) {
        int nRet = sqlite3_finalize(mpVM);
        mpVM = nullptr;
        if (nRet != SQLITE_OK)
            throwSQLite(mpDB, nRet);
    }
}

// ---------------------------------------------------------------------------
// CppSQLite3DB

CppSQLite3DB::~CppSQLite3DB()
{
    try {
        close();
    } catch (const CppSQLite3Exception&) {
    }
}

int CppSQLite3DB::open(const char* szFile, bool bOneThreadAtATime)
{
    if (mpDB != nullptr) {
        // Opened again: let go of the old connection instead of leaking it
        // (closed as soon as its last statement is finalized).
        sqlite3_close_v2(mpDB);
        mpDB = nullptr;
    }
    const int flags =
        SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | (bOneThreadAtATime ? SQLITE_OPEN_NOMUTEX : 0);
    int nRet = sqlite3_open_v2(szFile, &mpDB, flags, nullptr);
    // A new connection starts without a busy handler, so the stored timeout is applied each time;
    // setBusyTimeout() therefore also works before open().
    if (nRet == SQLITE_OK)
        applyBusyTimeout();
    return nRet;
}

void CppSQLite3DB::close()
{
    if (mpDB == nullptr)
        return;
    // SQLite refuses to close while statements are unfinalized. The handle is then kept, so the
    // caller can finalize them and call close() again.
    if (sqlite3_close(mpDB) != SQLITE_OK)
        throwWrapper(kCloseFailed);
    mpDB = nullptr;
}

void CppSQLite3DB::checkDB()
{
    if (mpDB == nullptr)
        throwWrapper(kNotOpen);
}

void CppSQLite3DB::applyBusyTimeout()
{
    if (mpDB == nullptr)
        return;
    if (mnBusyTimeoutMs > 0)
        sqlite3_busy_timeout(mpDB, mnBusyTimeoutMs);
    else
        sqlite3_busy_handler(mpDB, nullptr, nullptr);
}

void CppSQLite3DB::setBusyTimeout(int nMillisecs)
{
    mnBusyTimeoutMs = nMillisecs;
    applyBusyTimeout();
}

// Compiles only the first statement of szSQL; the rest is ignored because no tail pointer is
// requested. The caller must finalize the result or hand it to an object that does.
sqlite3_stmt* CppSQLite3DB::compile(const char* szSQL)
{
    checkDB();
    sqlite3_stmt* pVM = nullptr;
    int nRet = sqlite3_prepare_v2(mpDB, szSQL, -1, &pVM, nullptr);
    if (nRet != SQLITE_OK)
        throwSQLite(mpDB, nRet);
    if (pVM == nullptr) // only blanks or comments
        throwWrapper(kNoVM);
    return pVM;
}

// Runs every statement in the text, unlike execQuery(), and stops at the first that fails. The
// count returned covers only the last INSERT, UPDATE or DELETE, not their sum.
int CppSQLite3DB::execDML(const char* szSQL)
{
    checkDB();
    char* szError = nullptr;
    int nRet = sqlite3_exec(mpDB, szSQL, nullptr, nullptr, &szError);
    if (nRet != SQLITE_OK) {
        // The exception copies the message first, since the buffer is SQLite's and has to be freed
        // before throwing.
        CppSQLite3Exception e(nRet, szError != nullptr ? szError : "");
        sqlite3_free(szError);
        throw e;
    }
    return sqlite3_changes(mpDB);
}

CppSQLite3Query CppSQLite3DB::execQuery(const char* szSQL)
{
    checkDB();
    sqlite3_stmt* pVM = compile(szSQL);
    int nRet = sqlite3_step(pVM);
    if (nRet == SQLITE_DONE)
        return CppSQLite3Query(mpDB, pVM, true);
    if (nRet == SQLITE_ROW)
        return CppSQLite3Query(mpDB, pVM, false);
    // No query object exists yet to own the statement, so it is released here; finalizing returns
    // the step's error code, and the connection still holds the message.
    nRet = sqlite3_finalize(pVM);
    throwSQLite(mpDB, nRet);
}

// An aggregate such as max() over an empty table returns one row holding NULL, so it gives
// nNullValue just like a query without rows.
int CppSQLite3DB::execScalar(const char* szSQL, int nNullValue)
{
    CppSQLite3Query q = execQuery(szSQL);
    if (q.eof() || q.numFields() < 1)
        return nNullValue;
    return q.getIntField(0, nNullValue);
}

CppSQLite3Statement CppSQLite3DB::compileStatement(const char* szSQL)
{
    sqlite3_stmt* pVM = compile(szSQL);
    return CppSQLite3Statement(mpDB, pVM);
}

// Looks only in the main schema, so views and temporary tables are not found. The comparison is
// case-sensitive, although SQLite itself ignores case in table names.
bool CppSQLite3DB::tableExists(const char* szTable)
{
    CppSQLite3Statement stmt =
        compileStatement("select count(*) from sqlite_master where type='table' and name=?;");
    stmt.bind(1, szTable != nullptr ? szTable : "");
    // Declared after stmt, so it is destroyed first and resets the statement before stmt finalizes
    // it.
    CppSQLite3Query q = stmt.execQuery();
    return !q.eof() && q.getIntField(0) > 0;
}

// Gives the row id of the latest successful insert on this connection, by whatever statement, so
// read it before inserting anything else.
sqlite3_int64 CppSQLite3DB::lastRowId()
{
    checkDB();
    return sqlite3_last_insert_rowid(mpDB);
}

// May be called from another thread to stop a running statement, which then fails with
// SQLITE_INTERRUPT. The connection must stay open during the call.
void CppSQLite3DB::interrupt()
{
    checkDB();
    sqlite3_interrupt(mpDB);
}

// A plain begin is deferred: SQLite takes its locks at the first read or write, so a busy error
// can appear there. Transactions do not nest; a second begin throws.
void CppSQLite3DB::beginTransaction()
{
    execDML("begin transaction;");
}

void CppSQLite3DB::commitTransaction()
{
    execDML("commit transaction;");
}

void CppSQLite3DB::rollbackTransaction()
{
    execDML("rollback transaction;");
}

// ---------------------------------------------------------------------------
// CppSQLite3Transaction

CppSQLite3Transaction::CppSQLite3Transaction(CppSQLite3DB& db) : mDB(db)
{
    // If this throws, the object was never constructed and no rollback follows. The database
    // object is held by reference and must outlive this one.
    mDB.beginTransaction();
}

CppSQLite3Transaction::~CppSQLite3Transaction()
{
    if (!mbOpen)
        return;
    // The destructor may run while another exception is unwinding, so a failed rollback must not
    // escape; it can fail because SQLite has already rolled back by itself after an error.
    try {
        mDB.rollbackTransaction();
    } catch (const CppSQLite3Exception&) {
    }
}

void CppSQLite3Transaction::commit()
{
    mDB.commitTransaction();
    // Cleared only after the commit succeeded: if it throws, for instance because the database is
    // busy, the destructor still rolls back.
    mbOpen = false;
}
