// Thin object layer over SQLite: one exception type, formatted SQL texts,
// row walking, prepared statements with bound values, transactions and a
// text-safe codec that lets bytes travel in text columns and SQL literals.
//
// Every value that comes from outside the program belongs in a bound
// parameter (CppSQLite3Statement); CppSQLite3Buffer::format is for SQL built
// from constants.
#pragma once

#include <sqlite3.h>

#include <string>

// Failures the layer detects itself carry this code.
#define CPPSQLITE_ERROR 1000

class CppSQLite3Exception
{
public:
    // The stored message is "<code name>[<code>]: <message>"; no message
    // gives an empty text.
    CppSQLite3Exception(int errCode, const char* errMess);
    CppSQLite3Exception(const CppSQLite3Exception& other) = default;
    CppSQLite3Exception& operator=(const CppSQLite3Exception& other) = default;
    virtual ~CppSQLite3Exception() = default;

    int errorCode() const { return mnErrCode; }
    const char* errorMessage() const { return mErrMess.c_str(); }

    static const char* errorCodeAsString(int errCode);

private:
    int mnErrCode;
    std::string mErrMess;
};

// One SQL text formatted with SQLite's printf (%q, %Q, %w and the usual
// conversions).
class CppSQLite3Buffer
{
public:
    CppSQLite3Buffer() = default;
    ~CppSQLite3Buffer();
    CppSQLite3Buffer(const CppSQLite3Buffer&) = delete;
    CppSQLite3Buffer& operator=(const CppSQLite3Buffer&) = delete;

    const char* format(const char* szFormat, ...);
    void clear();

    operator const char*() const { return mpBuf; }

private:
    char* mpBuf = nullptr;
};

// Holds bytes either raw or in their text-safe encoding (no 0 byte, no
// single quote), converting in place.
class CppSQLite3Binary
{
public:
    CppSQLite3Binary() = default;
    ~CppSQLite3Binary();
    CppSQLite3Binary(const CppSQLite3Binary&) = delete;
    CppSQLite3Binary& operator=(const CppSQLite3Binary&) = delete;

    void setBinary(const unsigned char* pBuf, int nLen);
    void setEncoded(const unsigned char* pBuf);

    // NUL-terminated encoded text.
    const unsigned char* getEncoded();
    // Raw bytes; getBinaryLength() tells how many are valid.
    const unsigned char* getBinary();

    int getBinaryLength();
    int getEncodedLength();
    unsigned char* allocBuffer(int nLen);
    void clear();

private:
    unsigned char* mpBuf = nullptr;
    int mnBinaryLen = 0;
    int mnBufferLen = 0;
    int mnEncodedLen = 0;
    bool mbEncoded = false;
};

// The codec behind CppSQLite3Binary. The output buffer of the encoder needs
// 3 + (257 * n) / 254 bytes; the decoder never writes more bytes than it
// reads, so it may decode in place. The decoder returns -1 on a bad escape.
int sqlite3_encode_binary(const unsigned char* in, int n, unsigned char* out);
int sqlite3_decode_binary(const unsigned char* in, unsigned char* out);

// Rows of one statement. A query from CppSQLite3DB::execQuery owns its
// statement; one from CppSQLite3Statement::execQuery does not. Queries move,
// they are never copied, so exactly one object owns a statement.
class CppSQLite3Query
{
public:
    CppSQLite3Query() = default;
    CppSQLite3Query(sqlite3* pDB, sqlite3_stmt* pVM, bool bEof, bool bOwnVM = true);
    CppSQLite3Query(CppSQLite3Query&& other) noexcept;
    CppSQLite3Query& operator=(CppSQLite3Query&& other) noexcept;
    CppSQLite3Query(const CppSQLite3Query&) = delete;
    CppSQLite3Query& operator=(const CppSQLite3Query&) = delete;
    virtual ~CppSQLite3Query();

    int numFields();
    int fieldIndex(const char* szField);
    const char* fieldName(int nCol);
    const char* fieldDeclType(int nCol);
    int fieldDataType(int nCol);

    // The column's text; nullptr for NULL.
    const char* fieldValue(int nField);
    const char* fieldValue(const char* szField);
    bool fieldIsNull(int nField);
    bool fieldIsNull(const char* szField);

    int getIntField(int nField, int nNullValue = 0);
    int getIntField(const char* szField, int nNullValue = 0);
    sqlite3_int64 getInt64Field(int nField, sqlite3_int64 nNullValue = 0);
    sqlite3_int64 getInt64Field(const char* szField, sqlite3_int64 nNullValue = 0);
    double getFloatField(int nField, double fNullValue = 0.0);
    double getFloatField(const char* szField, double fNullValue = 0.0);
    const char* getStringField(int nField, const char* szNullValue = "");
    const char* getStringField(const char* szField, const char* szNullValue = "");
    const unsigned char* getBlobField(int nField, int& nLen);
    const unsigned char* getBlobField(const char* szField, int& nLen);

    bool eof();
    void nextRow();
    void finalize();

private:
    void checkVM();
    void checkField(int nField);

    sqlite3* mpDB = nullptr;
    sqlite3_stmt* mpVM = nullptr;
    bool mbEof = true;
    int mnCols = 0;
    bool mbOwnVM = false;
};

// One prepared statement with bound values; reusable after reset().
// Parameter indexes start at 1; names include their prefix (":name").
class CppSQLite3Statement
{
public:
    CppSQLite3Statement() = default;
    CppSQLite3Statement(sqlite3* pDB, sqlite3_stmt* pVM);
    CppSQLite3Statement(CppSQLite3Statement&& other) noexcept;
    CppSQLite3Statement& operator=(CppSQLite3Statement&& other) noexcept;
    CppSQLite3Statement(const CppSQLite3Statement&) = delete;
    CppSQLite3Statement& operator=(const CppSQLite3Statement&) = delete;
    virtual ~CppSQLite3Statement();

    // Runs the statement to its end and resets it; the rows changed.
    int execDML();
    // Resets, then steps once; the query walks the rows while this
    // statement lives and is not reset.
    CppSQLite3Query execQuery();

    // A null text binds NULL.
    void bind(int nParam, const char* szValue);
    void bind(int nParam, const std::string& value);
    void bind(int nParam, int nValue);
    void bind(int nParam, long nValue);
    void bind(int nParam, long long nValue);
    void bind(int nParam, double dValue);
    void bind(int nParam, const unsigned char* blobValue, int nLen);
    void bindNull(int nParam);

    void bind(const char* szParam, const char* szValue);
    void bind(const char* szParam, const std::string& value);
    void bind(const char* szParam, int nValue);
    void bind(const char* szParam, long nValue);
    void bind(const char* szParam, long long nValue);
    void bind(const char* szParam, double dValue);
    void bind(const char* szParam, const unsigned char* blobValue, int nLen);
    void bindNull(const char* szParam);

    int bindParameterIndex(const char* szParam);
    void reset();
    void clearBindings();
    void finalize();

private:
    void checkVM();
    void checkBind(int nRes);

    sqlite3* mpDB = nullptr;
    sqlite3_stmt* mpVM = nullptr;
};

class CppSQLite3DB
{
public:
    CppSQLite3DB() = default;
    CppSQLite3DB(const CppSQLite3DB&) = delete;
    CppSQLite3DB& operator=(const CppSQLite3DB&) = delete;
    virtual ~CppSQLite3DB();

    // Opens read-write, creating the file; returns SQLite's result code and
    // never throws. bOneThreadAtATime: the caller never lets two threads use
    // the connection at once, so SQLite need not lock it on every call.
    int open(const char* szFile, bool bOneThreadAtATime = false);
    void close();
    bool isOpen() const { return mpDB != nullptr; }

    bool tableExists(const char* szTable);
    int execDML(const char* szSQL);
    CppSQLite3Query execQuery(const char* szSQL);
    // The first column of the first row as int; nNullValue when there is no
    // row or the value is NULL.
    int execScalar(const char* szSQL, int nNullValue = 0);
    CppSQLite3Statement compileStatement(const char* szSQL);

    sqlite3_int64 lastRowId();
    void interrupt();
    // Milliseconds; 0 or less removes the busy handler.
    void setBusyTimeout(int nMillisecs);
    int busyTimeout() const { return mnBusyTimeoutMs; }

    void beginTransaction();
    void commitTransaction();
    void rollbackTransaction();

    sqlite3* handle() const { return mpDB; }

private:
    sqlite3_stmt* compile(const char* szSQL);
    void checkDB();
    void applyBusyTimeout();

    sqlite3* mpDB = nullptr;
    int mnBusyTimeoutMs = 60000;
};

// Begins a transaction; rolls it back on destruction unless committed.
class CppSQLite3Transaction
{
public:
    explicit CppSQLite3Transaction(CppSQLite3DB& db);
    ~CppSQLite3Transaction();
    CppSQLite3Transaction(const CppSQLite3Transaction&) = delete;
    CppSQLite3Transaction& operator=(const CppSQLite3Transaction&) = delete;

    void commit();

private:
    CppSQLite3DB& mDB;
    bool mbOpen = true;
};
