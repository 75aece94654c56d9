/*
 * Exercises the SQLite wrapper from its exceptions and binary text codec up to queries, bound
 * statements, transactions and lock waits. The codec and exception tests need no database; the
 * tests built on SQLiteFileTest each work on a fresh file holding one table t. Failures are
 * captured with thrown(), which turns an exception into a value whose code and message can be
 * compared. openStatements() asks SQLite itself which statements are still alive, so a leaked or
 * doubly owned statement shows up as a wrong count. Expected messages are compared as whole
 * strings, so a change of wording in the wrapper or in SQLite breaks them.
 */
#include "common/CppSQLite3.h"
#include "TempFolder.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace fs = std::filesystem;

namespace {

// Runs f and returns the exception it throws; fails the test when it throws none.
template <class F> CppSQLite3Exception thrown(F f)
{
    // Only CppSQLite3Exception is caught; another exception type passes through and fails the test
    // by itself.
    try {
        f();
    } catch (const CppSQLite3Exception& e) {
        return e;
    }
    // ADD_FAILURE records the failure and carries on, which a function with a return value needs,
    // since gtest's fatal checks return void. The caller then still gets an object to compare,
    // with code -1 and an empty message.
    ADD_FAILURE() << "no CppSQLite3Exception thrown";
    return CppSQLite3Exception(-1, nullptr);
}

// Walks SQLite's own list of prepared statements for the connection: null asks for the first one,
// and each later call asks for the one after s. A statement leaves that list only when it is
// finalized, so 0 means that nothing is left over.
int openStatements(sqlite3* db)
{
    int n = 0;
    for (sqlite3_stmt* s = sqlite3_next_stmt(db, nullptr); s != nullptr; s = sqlite3_next_stmt(db, s))
        n++;
    return n;
}

class SQLiteFileTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // A fatal failure in SetUp makes gtest skip the test body, so no test runs on a database
        // that did not open.
        ASSERT_EQ(0, db.open(dir.file("t.sqlite").c_str()));
        // An integer primary key is SQLite's row id, so rows inserted without an id get 1, 2 and
        // so on in a new table; tests rely on these numbers.
        db.execDML("create table t (id integer primary key, name text, n integer, r real, b blob);");
    }
    // Declared before db because members are destroyed in reverse order: the connection object
    // goes first, then the folder holding its file.
    TempFolder dir{"sqlite3test"};
    CppSQLite3DB db;
};

} // namespace

TEST(CppSQLite3Exception, MessageCarriesCodeNameAndCode)
{
    // Codes 26, -1 and 1001 lie just outside the named ones and must fall back to UNKNOWN_ERROR
    // with the number kept. An empty text still gets the name and code prefix, while a null text
    // gives a wholly empty message.
    struct Case
    {
        int code;
        const char* text;
        const char* expected;
    } cases[] = {
        {0, "fine", "SQLITE_OK[0]: fine"},
        {1, "near \"x\": syntax error", "SQLITE_ERROR[1]: near \"x\": syntax error"},
        {5, "database is locked", "SQLITE_BUSY[5]: database is locked"},
        {19, "", "SQLITE_CONSTRAINT[19]: "},
        {25, "r", "SQLITE_RANGE[25]: r"},
        {26, "x", "UNKNOWN_ERROR[26]: x"},
        {-1, "x", "UNKNOWN_ERROR[-1]: x"},
        {100, "row", "SQLITE_ROW[100]: row"},
        {101, "done", "SQLITE_DONE[101]: done"},
        {1000, "Database not open", "CPPSQLITE_ERROR[1000]: Database not open"},
        {1001, "x", "UNKNOWN_ERROR[1001]: x"},
        {7, nullptr, ""},
    };
    for (const Case& c : cases) {
        CppSQLite3Exception e(c.code, c.text);
        EXPECT_EQ(c.code, e.errorCode());
        EXPECT_STREQ(c.expected, e.errorMessage());
        // Exceptions are copied on their way out of thrown(), so the copy has to carry the message
        // too.
        CppSQLite3Exception copy(e);
        EXPECT_STREQ(c.expected, copy.errorMessage());
    }
}

TEST(CppSQLite3Codec, EdgeEncodings)
{
    // Zero input bytes still encode to one character, "x", so an empty value differs from an empty
    // string. The return value counts that character but not the terminator.
    unsigned char out[16];
    EXPECT_EQ(1, sqlite3_encode_binary(nullptr, 0, out));
    EXPECT_STREQ("x", reinterpret_cast<char*>(out));

    // Values pinned from the scheme: offset 1 suits a lone 0 byte, which then
    // encodes as 0xff; a lone 0x27 needs no escape under offset 1 either.
    struct Case
    {
        std::vector<unsigned char> in;
        std::vector<unsigned char> encoded;
    } cases[] = {
        {{0x00}, {0x01, 0xff}},
        {{0x27}, {0x01, 0x26}},
        {{0x01, 0x02, 0x28}, {0x03, 0xfe, 0xff, 0x25}},
    };
    // The first encoded byte is an offset subtracted from each input byte, modulo 256. For 01 02
    // 28, offset 1 would give 00 01 27, all needing an escape, and offset 2 would give ff 00 26,
    // with one. Offset 3 gives fe ff 25 with none, so the result is 03 fe ff 25.
    for (const Case& c : cases) {
        unsigned char buf[16];
        int n = sqlite3_encode_binary(c.in.data(), static_cast<int>(c.in.size()), buf);
        EXPECT_EQ(std::vector<unsigned char>(buf, buf + n), c.encoded);
        // The encoder adds a terminating zero at buf[n] without counting it in n.
        EXPECT_EQ(0, buf[n]);
    }

    unsigned char dec[16];
    // Both a lone offset byte and an empty string decode to zero bytes, not to an error.
    const unsigned char* empties[] = {reinterpret_cast<const unsigned char*>("x"),
                                      reinterpret_cast<const unsigned char*>("")};
    for (const unsigned char* e : empties)
        EXPECT_EQ(0, sqlite3_decode_binary(e, dec));

    // The byte 0x01 starts an escape and needs a valid second byte. 0x04 is not one, and in the
    // other two rows the text ends right after 0x01; each must give -1 instead of reading on.
    const unsigned char badEscapes[][4] = {{'a', 0x01, 0x04, 0}, {'a', 0x01, 0x00, 0}, {'a', 'b', 0x01, 0}};
    for (const auto& bad : badEscapes)
        EXPECT_EQ(-1, sqlite3_decode_binary(bad, dec));
}

TEST(CppSQLite3Codec, EveryByteValueRoundTripsWithoutNulOrQuote)
{
    std::vector<std::vector<unsigned char>> inputs;
    // With all 256 values present, every offset moves some three of them onto 0x00, 0x01 and 0x27,
    // so this input cannot avoid escapes.
    std::vector<unsigned char> all(256);
    for (int i = 0; i < 256; i++)
        all[i] = static_cast<unsigned char>(i);
    inputs.push_back(all);
    inputs.push_back(std::vector<unsigned char>(1000, 0x00));
    inputs.push_back(std::vector<unsigned char>(1000, 0x27));
    // A fixed seed gives the same bytes on every run, so a failure can be repeated. Unsigned
    // arithmetic makes the overflow in the generator well defined.
    unsigned seed = 12345;
    // Lengths run 1, 8, 15 and so on up to 295.
    for (int len = 1; len <= 300; len += 7) {
        std::vector<unsigned char> v(len);
        for (auto& b : v) {
            seed = seed * 1103515245u + 12345u;
            // Takes bits 16 to 23, because the low bits of such a generator repeat after short
            // cycles.
            b = static_cast<unsigned char>(seed >> 16);
        }
        inputs.push_back(v);
    }
    for (const auto& in : inputs) {
        CppSQLite3Binary bin;
        bin.setBinary(in.data(), static_cast<int>(in.size()));
        const unsigned char* enc = bin.getEncoded();
        // Built as a C string, so it ends at the first zero byte. The size check that follows
        // would therefore fail if the encoding held a zero inside.
        std::string encoded(reinterpret_cast<const char*>(enc));
        EXPECT_EQ(static_cast<size_t>(bin.getEncodedLength()), encoded.size());
        EXPECT_EQ(std::string::npos, encoded.find('\''));
        // Upper bound on the encoded size with its terminator: for 1000 input bytes it is 3 +
        // 257000 / 254 = 1014. A caller sizing a buffer by this formula depends on it.
        EXPECT_LE(encoded.size() + 1, 3 + (257 * in.size()) / 254);

        CppSQLite3Binary back;
        back.setEncoded(enc);
        const unsigned char* raw = back.getBinary();
        // Fatal on a mismatch, because the next check reads in.size() bytes from raw and could run
        // past a shorter result.
        ASSERT_EQ(static_cast<int>(in.size()), back.getBinaryLength());
        EXPECT_EQ(in, std::vector<unsigned char>(raw, raw + in.size()));
    }
}

TEST(CppSQLite3Binary, ZeroBytesAndBadText)
{
    CppSQLite3Binary bin;
    bin.setBinary(nullptr, 0);
    EXPECT_STREQ("x", reinterpret_cast<const char*>(bin.getEncoded()));

    // An object that was given no data encodes like one holding zero bytes.
    CppSQLite3Binary unset;
    EXPECT_STREQ("x", reinterpret_cast<const char*>(unset.getEncoded()));

    CppSQLite3Binary empty;
    empty.setEncoded(reinterpret_cast<const unsigned char*>(""));
    empty.getBinary();
    EXPECT_EQ(0, empty.getBinaryLength());

    CppSQLite3Binary bad;
    // Taking over encoded text does not check it: setEncoded has to accept this value, and the bad
    // escape 0x01 0x09 is reported only when getBinary decodes it.
    bad.setEncoded(reinterpret_cast<const unsigned char*>("a\x01\x09zz"));
    CppSQLite3Exception e = thrown([&] { bad.getBinary(); });
    EXPECT_EQ(CPPSQLITE_ERROR, e.errorCode());
    EXPECT_STREQ("CPPSQLITE_ERROR[1000]: Cannot decode binary", e.errorMessage());
}

TEST(CppSQLite3DB, ClosedDatabaseAndOpenFailure)
{
    CppSQLite3DB db;
    // The default wait, in milliseconds, is already in place before a file is opened.
    EXPECT_EQ(60000, db.busyTimeout());
    struct Call
    {
        const char* what;
        std::function<void()> f;
    } calls[] = {
        {"execDML", [&] { db.execDML("select 1;"); }},
        {"execQuery", [&] { db.execQuery("select 1;"); }},
        {"execScalar", [&] { db.execScalar("select 1;"); }},
        {"compileStatement", [&] { db.compileStatement("select 1;"); }},
        {"tableExists", [&] { db.tableExists("t"); }},
    };
    // Each entry point must notice the missing connection itself and throw the same error, with
    // the label telling which one failed.
    for (const Call& c : calls) {
        CppSQLite3Exception e = thrown(c.f);
        EXPECT_STREQ("CPPSQLITE_ERROR[1000]: Database not open", e.errorMessage()) << c.what;
    }
    db.close(); // nothing open: no-op

    TempFolder dir{"sqlite3test"};
    CppSQLite3DB bad;
    // The parent folders do not exist and SQLite does not create them. open() reports this by its
    // return code, unlike the calls above, which throw.
    EXPECT_EQ(SQLITE_CANTOPEN, bad.open(dir.file("missing/folder/x.sqlite").c_str()));

    // Opening again moves to the new file.
    ASSERT_EQ(0, db.open(dir.file("a.sqlite").c_str()));
    db.execDML("create table a (x);");
    ASSERT_EQ(0, db.open(dir.file("b.sqlite").c_str()));
    EXPECT_FALSE(db.tableExists("a"));
    db.close();
    EXPECT_FALSE(db.isOpen());
}

TEST_F(SQLiteFileTest, QueryWalksRowsAndFields)
{
    EXPECT_TRUE(db.tableExists("t"));
    EXPECT_FALSE(db.tableExists("T2"));
    // Put unescaped into a quoted SQL literal, this name would end the literal and add a condition
    // that is true for every row. It must be looked up as plain text and not found.
    EXPECT_FALSE(db.tableExists("t' or '1'='1"));

    EXPECT_EQ(1, db.execDML("insert into t (name, n, r) values ('a', 7, 1.5);"));
    EXPECT_EQ(1, db.execDML("insert into t (name, n, r) values (NULL, NULL, NULL);"));
    // The update has no condition, so it counts both rows. It inserts nothing, which is why the
    // last row id stays 2 below.
    EXPECT_EQ(2, db.execDML("update t set b = x'00ff';"));
    EXPECT_EQ(2, db.lastRowId());
    EXPECT_EQ(2, db.execScalar("select count(*) from t;"));
    // The last argument is what execScalar returns when the query yields no row.
    EXPECT_EQ(-3, db.execScalar("select n from t where id = 99;", -3));

    CppSQLite3Query empty = db.execQuery("select * from t where id = 99;");
    EXPECT_TRUE(empty.eof());

    // Field indexes follow this select list from 0: id 0, name 1, n 2, r 3, b 4. execQuery already
    // stands on the first row, so fields are read before any nextRow().
    CppSQLite3Query q = db.execQuery("select id, name, n, r, b from t order by id;");
    ASSERT_FALSE(q.eof());
    EXPECT_EQ(5, q.numFields());
    EXPECT_EQ(1, q.fieldIndex("name"));
    EXPECT_STREQ("name", q.fieldName(1));
    EXPECT_STREQ("a", q.fieldValue(1));
    EXPECT_STREQ("a", q.getStringField("name"));
    EXPECT_EQ(7, q.getIntField("n"));
    EXPECT_EQ(7, q.getInt64Field("n"));
    EXPECT_DOUBLE_EQ(1.5, q.getFloatField("r"));
    EXPECT_EQ(SQLITE_INTEGER, q.fieldDataType(2));
    EXPECT_EQ(SQLITE_FLOAT, q.fieldDataType(3));
    EXPECT_EQ(SQLITE_TEXT, q.fieldDataType(1));
    EXPECT_EQ(SQLITE_BLOB, q.fieldDataType(4));
    // Starts at a value that no blob length can have, so the call must really set it.
    int len = -1;
    const unsigned char* blob = q.getBlobField(4, len);
    // The blob starts with a zero byte, so a length found by string rules would be 0; this check
    // also guards the two reads after it.
    ASSERT_EQ(2, len);
    EXPECT_EQ(0x00, blob[0]);
    EXPECT_EQ(0xff, blob[1]);

    q.nextRow();
    ASSERT_FALSE(q.eof());
    EXPECT_EQ(SQLITE_NULL, q.fieldDataType(1));
    // fieldValue passes a NULL on as a null pointer, while getStringField turns it into an empty
    // string and the numeric getters into 0 or the given default.
    EXPECT_EQ(nullptr, q.fieldValue(1));
    EXPECT_TRUE(q.fieldIsNull("name"));
    EXPECT_EQ(0, q.getIntField("n"));
    EXPECT_EQ(-1, q.getIntField("n", -1));
    EXPECT_STREQ("", q.getStringField("name"));
    EXPECT_DOUBLE_EQ(0.0, q.getFloatField("r"));

    // Names match exactly, including case; part of a name, an empty one and a null pointer all end
    // in the same error.
    for (const char* name : {"NAME", "Name", "nam", "", static_cast<const char*>(nullptr)}) {
        CppSQLite3Exception e = thrown([&] { q.fieldIndex(name); });
        EXPECT_STREQ("CPPSQLITE_ERROR[1000]: Invalid field name requested", e.errorMessage());
    }
    // Five fields make 0 to 4 valid, so 5 is the first index past the end.
    for (int idx : {-1, 5, 100}) {
        CppSQLite3Exception e = thrown([&] { q.fieldValue(idx); });
        EXPECT_STREQ("CPPSQLITE_ERROR[1000]: Invalid field index requested", e.errorMessage());
    }

    q.nextRow();
    EXPECT_TRUE(q.eof());
}

TEST_F(SQLiteFileTest, SQLiteFailuresKeepCodeAndText)
{
    db.execDML("create table u (k text unique);");
    db.execDML("insert into u values ('a');");
    // The unique column gives a failure that appears only when a statement runs, whereas bad
    // syntax and a missing table already fail on compiling. execQuery runs its first step itself,
    // so the failing insert throws there too. Blank SQL compiles without error to no statement at
    // all, which the wrapper reports with its own code 1000.
    struct Case
    {
        std::function<void()> f;
        int code;
        const char* expected;
    } cases[] = {
        {[&] { db.execDML("selec 1;"); }, 1, "SQLITE_ERROR[1]: near \"selec\": syntax error"},
        {[&] { db.execQuery("select * from nowhere;"); }, 1, "SQLITE_ERROR[1]: no such table: nowhere"},
        {[&] { db.execDML("insert into u values ('a');"); }, 19,
         "SQLITE_CONSTRAINT[19]: UNIQUE constraint failed: u.k"},
        {[&] { db.execQuery("insert into u values ('a');"); }, 19,
         "SQLITE_CONSTRAINT[19]: UNIQUE constraint failed: u.k"},
        {[&] { db.execQuery("   "); }, 1000, "CPPSQLITE_ERROR[1000]: Null Virtual Machine pointer"},
    };
    for (const Case& c : cases) {
        CppSQLite3Exception e = thrown(c.f);
        EXPECT_EQ(c.code, e.errorCode());
        EXPECT_STREQ(c.expected, e.errorMessage());
    }
    // Every failed call above must have finalized what it compiled, since no query object exists
    // to do so later.
    EXPECT_EQ(0, openStatements(db.handle()));
}

TEST_F(SQLiteFileTest, FailedStepLeavesQueryWithoutStatement)
{
    // One call runs both inserts. In the query below the smallest integer is written as
    // -9223372036854775807 - 1 because 9223372036854775808 does not fit SQLite's integers and
    // would be read as a floating-point number.
    db.execDML("insert into t (n) values (1); insert into t (n) values (2);");
    // abs() of the smallest integer fails at the second row.
    CppSQLite3Query q =
        db.execQuery("select case when n = 2 then abs(-9223372036854775807 - 1) else n end from t;");
    ASSERT_FALSE(q.eof());
    CppSQLite3Exception e = thrown([&] { q.nextRow(); });
    EXPECT_EQ(SQLITE_ERROR, e.errorCode());
    EXPECT_STREQ("SQLITE_ERROR[1]: integer overflow", e.errorMessage());
    // The failed step finalizes the statement at once, while q still exists; later calls on q must
    // throw and not touch the freed statement.
    EXPECT_EQ(0, openStatements(db.handle()));
    for (auto f : {std::function<void()>([&] { q.eof(); }), std::function<void()>([&] { q.nextRow(); }),
                   std::function<void()>([&] { q.fieldValue(0); })}) {
        EXPECT_STREQ("CPPSQLITE_ERROR[1000]: Null Virtual Machine pointer", thrown(f).errorMessage());
    }
}

TEST_F(SQLiteFileTest, AssigningQueryFinalizesTheOldStatement)
{
    CppSQLite3Query q = db.execQuery("select 1;");
    EXPECT_EQ(1, openStatements(db.handle()));
    // Still one open statement afterwards: the old one is finalized and the new one has a single
    // owner once the temporary is gone.
    q = db.execQuery("select 2;");
    EXPECT_EQ(1, openStatements(db.handle()));
    EXPECT_STREQ("2", q.fieldValue(0));
    // Moving hands over the statement without making another, and q is left as if finalized, so
    // using it throws.
    CppSQLite3Query moved(std::move(q));
    EXPECT_EQ(1, openStatements(db.handle()));
    EXPECT_STREQ("CPPSQLITE_ERROR[1000]: Null Virtual Machine pointer",
                 thrown([&] { q.eof(); }).errorMessage());
    moved.finalize();
    EXPECT_EQ(0, openStatements(db.handle()));
}

TEST_F(SQLiteFileTest, BoundValuesStayData)
{
    // Texts that would change the SQL, or be taken for format directives or a blob literal, if
    // they were pasted into a statement; bound values must come back byte for byte. The multi-byte
    // UTF-8 text and the empty string are edge cases of their own.
    const std::string hostile[] = {
        "O'Brien",
        "'); drop table t; --",
        "\" or 1=1 --",
        "%q %Q %s %n",
        "x'00'",
        "\xe4\xb8\xad\xe6\x96\x87 \xf0\x9f\x93\xa7",
        "",
    };
    // SQLite numbers parameters from 1 in order of appearance, so the two question marks are 1 and
    // 2, :r is 3 and :b is 4.
    CppSQLite3Statement ins = db.compileStatement("insert into t (name, n, r, b) values (?, ?, :r, :b);");
    const unsigned char blob[] = {0, 0x27, 1, 0xff};
    // Needs 47 bits, so any step that passes it through a 32-bit int would change it.
    long long big = 0x7fffffffffffLL;
    for (const std::string& h : hostile) {
        ins.bind(1, h);
        ins.bind(2, big);
        ins.bind(":r", -2.25);
        ins.bind(":b", blob, static_cast<int>(sizeof blob));
        // The same statement is bound again in the next round. SQLite refuses to bind a statement
        // that has been stepped and not reset, so execDML must leave it reset.
        EXPECT_EQ(1, ins.execDML());
    }
    // The cast picks the C string overload; a null pointer there is stored as NULL.
    ins.bind(1, static_cast<const char*>(nullptr));
    ins.bindNull(2);
    ins.bindNull(":r");
    // A null pointer with length 0 is stored as an empty blob and not as NULL, which the typeof(b)
    // query below confirms.
    ins.bind(":b", nullptr, 0);
    EXPECT_EQ(1, ins.execDML());

    EXPECT_TRUE(db.tableExists("t"));
    CppSQLite3Statement sel = db.compileStatement("select name, n, r, b from t where name = :name;");
    for (const std::string& h : hostile) {
        // q from the previous round is gone by now, so sel has to be ready for a new value.
        sel.bind(":name", h);
        CppSQLite3Query q = sel.execQuery();
        ASSERT_FALSE(q.eof()) << h;
        int len = 0;
        EXPECT_EQ(h, q.getStringField(0));
        EXPECT_EQ(big, q.getInt64Field(1));
        EXPECT_DOUBLE_EQ(-2.25, q.getFloatField(2));
        const unsigned char* b = q.getBlobField(3, len);
        EXPECT_EQ(std::vector<unsigned char>(blob, blob + sizeof blob),
                  std::vector<unsigned char>(b, b + len));
        q.nextRow();
        EXPECT_TRUE(q.eof()) << h;
    }
    // An = comparison never matches NULL, so the row with the null name needs "is null".
    CppSQLite3Query nulls = db.execQuery("select name, n, r, typeof(b) from t where name is null;");
    ASSERT_FALSE(nulls.eof());
    EXPECT_TRUE(nulls.fieldIsNull(1));
    EXPECT_TRUE(nulls.fieldIsNull(2));
    EXPECT_STREQ("blob", nulls.fieldValue(3));
    // Seven texts plus the null row make 8; nothing was lost or dropped.
    EXPECT_EQ(static_cast<int>(std::size(hostile)) + 1, db.execScalar("select count(*) from t;"));

    // An unknown name is found out by the wrapper, with code 1000, while an index past the single
    // parameter gets SQLite's own range error.
    CppSQLite3Exception badName = thrown([&] { sel.bind(":nosuch", 1); });
    EXPECT_STREQ("CPPSQLITE_ERROR[1000]: Invalid parameter name requested", badName.errorMessage());
    CppSQLite3Exception badIndex = thrown([&] { sel.bind(5, 1); });
    EXPECT_EQ(SQLITE_RANGE, badIndex.errorCode());
}

TEST_F(SQLiteFileTest, StatementFailureThrowsAndStaysUsable)
{
    db.execDML("create table u (k text unique);");
    CppSQLite3Statement ins = db.compileStatement("insert into u values (?);");
    ins.bind(1, "a");
    EXPECT_EQ(1, ins.execDML());
    // Nothing is bound anew, so "a" is still in place from the first run and hits the unique
    // constraint.
    CppSQLite3Exception e = thrown([&] { ins.execDML(); });
    EXPECT_STREQ("SQLITE_CONSTRAINT[19]: UNIQUE constraint failed: u.k", e.errorMessage());
    // Binding works again only if the failed run reset the statement.
    ins.bind(1, "b");
    EXPECT_EQ(1, ins.execDML());
    ins.finalize();
    EXPECT_STREQ("CPPSQLITE_ERROR[1000]: Null Virtual Machine pointer",
                 thrown([&] { ins.execDML(); }).errorMessage());
}

TEST_F(SQLiteFileTest, TransactionCommitsOrRollsBack)
{
    {
        // Leaves the scope without commit(), so the destructor rolls the insert back.
        CppSQLite3Transaction tr(db);
        db.execDML("insert into t (n) values (1);");
    }
    EXPECT_EQ(0, db.execScalar("select count(*) from t;"));
    {
        CppSQLite3Transaction tr(db);
        db.execDML("insert into t (n) values (1);");
        tr.commit();
    }
    EXPECT_EQ(1, db.execScalar("select count(*) from t;"));
    // The same outcome with explicit calls on the connection instead of the scope object.
    db.beginTransaction();
    db.execDML("insert into t (n) values (2);");
    db.rollbackTransaction();
    EXPECT_EQ(1, db.execScalar("select count(*) from t;"));
}

TEST_F(SQLiteFileTest, BusyTimeoutWaitsForOtherConnection)
{
    CppSQLite3DB other;
    ASSERT_EQ(0, other.open(dir.file("t.sqlite").c_str()));
    // "immediate" takes the write lock at once, so db meets it whatever other does next.
    other.execDML("begin immediate transaction;");
    other.execDML("insert into t (n) values (1);");

    // Without a wait, and with a short one, the write lock held elsewhere fails the write.
    for (int timeout : {0, 50}) {
        db.setBusyTimeout(timeout);
        CppSQLite3Exception e = thrown([&] { db.execDML("insert into t (n) values (2);"); });
        EXPECT_EQ(SQLITE_BUSY, e.errorCode()) << timeout;
        EXPECT_STREQ("SQLITE_BUSY[5]: database is locked", e.errorMessage());
    }

    // With the default wait the write goes through once the lock is released.
    db.setBusyTimeout(60000);
    // Keeps the releaser from starting its delay before this thread is about to insert.
    std::atomic<bool> started{false};
    std::thread releaser([&] {
        while (!started)
            std::this_thread::yield();
        // Held a while into the insert, so that it meets the lock and waits;
        // nothing outside the library shows that wait.
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        other.execDML("commit transaction;");
    });
    started = true;
    // EXPECT_NO_THROW also swallows the exception, so join() is reached either way; destroying a
    // thread that was not joined would end the process.
    EXPECT_NO_THROW(db.execDML("insert into t (n) values (3);"));
    releaser.join();
    // Rows 1 and 3 are there; both tries to insert 2 failed.
    EXPECT_EQ(2, db.execScalar("select count(*) from t;"));
}

TEST(CppSQLite3Buffer, FormatQuotes)
{
    CppSQLite3Buffer buf;
    // %Q adds the surrounding quotes and writes NULL for a null pointer, whereas %q only doubles
    // the quotes inside the text.
    EXPECT_STREQ("'O''Brien' NULL it''s 5",
                 buf.format("%Q %Q %q %d", "O'Brien", static_cast<char*>(nullptr), "it's", 5));
    buf.clear();
    EXPECT_EQ(nullptr, static_cast<const char*>(buf));
}
