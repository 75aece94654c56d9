// Conversions between the engine's records and the columns of the mail
// database, shared by the database's source files.
#pragma once

#include "common/CppSQLite3.h"

#include <cstdint>
#include <string>

namespace maildb {

// The file was locked by another connection past the busy timeout: the
// statement may succeed when tried again.
bool IsBusy(const CppSQLite3Exception& e);

std::string U8(const std::wstring& text);
std::wstring W(const char* utf8);

// Bodies are stored in the wrapper's text-safe encoding of their UTF-8 bytes.
std::string EncodeBody(const std::string& utf8);
// Throws CppSQLite3Exception for a text that does not decode.
std::wstring DecodeBody(const char* encoded);

// Guards one transaction on the shared connection: BEGIN IMMEDIATE takes the
// write lock of the file at once (waiting up to the busy timeout), so no
// statement inside can fail half-way for another writer. Rolls back unless
// committed.
class Transaction
{
public:
    explicit Transaction(CppSQLite3DB& db);
    ~Transaction();
    Transaction(const Transaction&) = delete;
    Transaction& operator=(const Transaction&) = delete;
    void Commit();

private:
    CppSQLite3DB& m_db;
    bool m_bOpen = true;
};

} // namespace maildb
