// Scratch contacts databases for the tests: copies of the shipped template
// or files made from SQL text.
#pragma once

#include "common/CppSQLite3.h"
#include "peers/common/HttpPeer.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace contacts_test {

namespace fs = std::filesystem;

inline fs::path Template()
{
    const char* bin = std::getenv("MAIL_BIN_DIR");
    return fs::path(bin ? bin : "bin") / "Module" / "ContactsDB.sqlite";
}

// A fresh folder "BindUser" holding a copy of the template.
inline fs::path CopyTemplate(const std::string& prefix)
{
    fs::path dir = fs::path(peers::MakeTempFolder(prefix)) / "BindUser";
    fs::create_directories(dir);
    fs::copy_file(Template(), dir / "ContactsDB.sqlite");
    return dir / "ContactsDB.sqlite";
}

inline fs::path MakeDatabase(const std::string& prefix, const std::string& sql)
{
    fs::path path = fs::path(peers::MakeTempFolder(prefix)) / "ContactsDB.sqlite";
    CppSQLite3DB db;
    db.open(path.c_str());
    sqlite3_exec(db.handle(), sql.c_str(), nullptr, nullptr, nullptr);
    db.close();
    return path;
}

inline std::string ReadBytes(const fs::path& p)
{
    std::ifstream in(p, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

inline int Count(const fs::path& db, const std::string& sql)
{
    CppSQLite3DB c;
    c.open(db.c_str());
    return c.execScalar(sql.c_str(), -1);
}

} // namespace contacts_test
