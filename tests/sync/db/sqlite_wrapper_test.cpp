// The RAII layer over SQLite: cached statements, strict column reads, transactions.

#include <gtest/gtest.h>

#include "support/temp_db.h"
#include "sync/db/db_rows.h"
#include "sync/db/sqlite_connection.h"
#include "sync/db/sqlite_statement.h"
#include "sync/db/sqlite_transaction.h"

namespace qmrx::sync {
namespace {

// Runs the wrapper against a real database file with one table t, whose column v has no declared
// type, so a value keeps the type it was bound with. Tests write through put() or plain SQL and
// read back through prepared statements or rows(). Statements, transactions and the row write hook
// all work on the one connection of the fixture, so what a test leaves open on it affects the
// steps that follow.
class SqliteWrapperTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto opened = SqliteConnection::open(folder_.db_path());
    ASSERT_TRUE(opened) << opened.error().to_string();
    connection_.emplace(std::move(*opened));
    ASSERT_TRUE(connection_->execute_batch("CREATE TABLE t (k TEXT PRIMARY KEY, v)"));
  }

  SqliteConnection& connection() { return *connection_; }

  // The type of value picks the bind: std::nullopt stores NULL and std::int64_t an INTEGER. Keys
  // must differ within a test, since k is the primary key.
  void put(std::string_view key, auto value) { ASSERT_TRUE(execute(connection(), "INSERT INTO t VALUES (?1, ?2)", key, value)); }

  // The first value() throws if the query failed, the second if it gave no row; count(*) gives one
  // even for an empty table.
  std::int64_t rows() {
    return query_one<std::int64_t>(connection(), "SELECT count(*) FROM t",
                                   [](const SqliteStatement& row) { return row.integer(0); })
        .value()
        .value();
  }

  // Declared before the connection, so it is destroyed after it and the database is closed before
  // its folder goes.
  testing::TempDbFolder folder_;
  std::optional<SqliteConnection> connection_;
};

TEST_F(SqliteWrapperTest, ColumnReadsAreStrictAboutTypes) {
  put("text", std::string("x"));
  put("empty", std::string());
  put("int", std::int64_t{42});
  put("null", std::nullopt);
  // 1.5 and x'00' are stored as REAL and BLOB, two types that none of the four reads accepts.
  ASSERT_TRUE(connection().execute_batch("INSERT INTO t VALUES ('real', 1.5), ('blob', x'00')"));

  struct Case {
    const char* key;
    bool text_ok, optional_text_ok, integer_ok, optional_integer_ok;
  };
  const Case cases[] = {
      {"text", true, true, false, false},   {"empty", true, true, false, false}, {"int", false, false, true, true},
      {"null", false, true, false, true},   {"real", false, false, false, false},
      {"blob", false, false, false, false},
  };
  for (const Case& c : cases) {
    auto statement = connection().prepare("SELECT v FROM t WHERE k = ?1");
    ASSERT_TRUE(statement);
    ASSERT_TRUE(statement->bind(1, c.key));
    ASSERT_TRUE(statement->next().value()) << c.key;
    EXPECT_EQ(statement->text(0).has_value(), c.text_ok) << c.key;
    // has_value() asks whether the read succeeded, not whether there is a text: for NULL it is
    // true, with an empty optional inside.
    EXPECT_EQ(statement->optional_text(0).has_value(), c.optional_text_ok) << c.key;
    EXPECT_EQ(statement->integer("v").has_value(), c.integer_ok) << c.key;
    EXPECT_EQ(statement->optional_integer("v").has_value(), c.optional_integer_ok) << c.key;
  }
  // An empty text is bound as text, never as NULL.
  auto empty = query_one<std::string>(connection(), "SELECT v FROM t WHERE k = 'empty'",
                                      [](const SqliteStatement& row) { return row.text(0); });
  EXPECT_EQ(empty.value(), "");
}

TEST_F(SqliteWrapperTest, TheSameTextCanRunNestedAndIsReusedAfterwards) {
  for (const char* key : {"a", "b", "c"}) put(key, std::int64_t{1});
  const std::string_view sql = "SELECT k FROM t ORDER BY k";
  auto outer = connection().prepare(sql);
  ASSERT_TRUE(outer);
  int pairs = 0;
  // The outer statement is still stepping while the inner one runs. Sharing one cached statement
  // would let the inner loop use up the outer rows.
  while (outer->next().value()) {
    auto inner = connection().prepare(sql);  // in use: prepared afresh
    ASSERT_TRUE(inner);
    while (inner->next().value()) ++pairs;
  }
  // Three outer rows times three inner rows.
  EXPECT_EQ(pairs, 9);
  // Given back reset and unbound, the cached statement starts from the first row.
  auto again = connection().prepare(sql);
  ASSERT_TRUE(again->next().value());
  EXPECT_EQ(again->text(0).value(), "a");
}

TEST_F(SqliteWrapperTest, OnlySingleStatementsArePrepared) {
  // SQLite compiles only the first statement of a text, so without the refusal the second SELECT
  // would be dropped silently.
  EXPECT_FALSE(connection().prepare("SELECT 1; SELECT 2"));
  auto broken = connection().prepare("SELEKT 1");
  ASSERT_FALSE(broken);
  EXPECT_EQ(broken.error().to_string(), "near \"SELEKT\": syntax error");
}

TEST_F(SqliteWrapperTest, ATransactionRollsBackUnlessCommitted) {
  {
    auto transaction = SqliteTransaction::begin(connection());
    ASSERT_TRUE(transaction);
    EXPECT_TRUE(connection().in_transaction());
    // Not committed, so the end of the block takes this row back.
    put("dropped", std::int64_t{1});
  }
  EXPECT_FALSE(connection().in_transaction());
  EXPECT_EQ(rows(), 0);
  {
    auto transaction = SqliteTransaction::begin(connection());
    put("kept", std::int64_t{1});
    ASSERT_TRUE(transaction->commit());
  }
  EXPECT_EQ(rows(), 1);
  // A transaction inside a transaction is refused; the outer one stays usable.
  auto outer = SqliteTransaction::begin(connection());
  ASSERT_TRUE(outer);
  // The refused object must not roll back on its way out, or it would end the outer transaction.
  EXPECT_FALSE(SqliteTransaction::begin(connection()));
  EXPECT_TRUE(connection().in_transaction());
}

TEST_F(SqliteWrapperTest, AFailedCommitKeepsTheTransactionUntilDropped) {
  ASSERT_TRUE(connection().execute_batch(
      "CREATE TABLE parent (id INTEGER PRIMARY KEY);"
      "CREATE TABLE child (p INTEGER REFERENCES parent(id) DEFERRABLE INITIALLY DEFERRED);"
      "PRAGMA foreign_keys = ON"));
  {
    auto transaction = SqliteTransaction::begin(connection());
    ASSERT_TRUE(connection().execute_batch("INSERT INTO child VALUES (7)"));
    put("inside", std::int64_t{1});
    auto committed = transaction->commit();
    ASSERT_FALSE(committed);
    EXPECT_EQ(committed.error().to_string(), "FOREIGN KEY constraint failed");
    // SQLite leaves the transaction open after such a failure, so the object still has to roll
    // back when it is dropped; the row "inside" then goes too.
    EXPECT_TRUE(connection().in_transaction());
  }
  EXPECT_FALSE(connection().in_transaction());
  EXPECT_EQ(rows(), 0);
}

TEST_F(SqliteWrapperTest, TheRowWriteHookHearsEachWrittenRowUntilReplaced) {
  std::vector<std::pair<std::string, std::int64_t>> heard;
  connection().set_row_write_hook(
      [&](std::string_view table, std::int64_t rowid) { heard.emplace_back(std::string(table), rowid); });
  put("one", std::int64_t{1});
  put("two", std::int64_t{2});
  ASSERT_TRUE(execute(connection(), "UPDATE t SET v = 3 WHERE k = ?1", "two"));
  ASSERT_TRUE(execute(connection(), "DELETE FROM t WHERE k = ?1", "one"));
  (void)execute(connection(), "SELECT * FROM t");
  using Heard = std::vector<std::pair<std::string, std::int64_t>>;
  // "one" has rowid 1 and "two" rowid 2: two inserts, the update of 2 and the delete of 1. The
  // SELECT adds nothing.
  EXPECT_EQ(heard, (Heard{{"t", 1}, {"t", 2}, {"t", 2}, {"t", 1}}));

  std::int64_t second = 0;
  connection().set_row_write_hook([&](std::string_view, std::int64_t) { ++second; });
  put("three", std::int64_t{3});
  // Removes the hook, so "four" is heard by neither. The lambdas also refer to locals that end
  // before the connection does.
  connection().set_row_write_hook(nullptr);
  put("four", std::int64_t{4});
  EXPECT_EQ(heard.size(), 4u);
  EXPECT_EQ(second, 1);
}

TEST_F(SqliteWrapperTest, UriFileNamesAreTakenLiterally) {
  const auto previous = std::filesystem::current_path();
  std::filesystem::current_path(folder_.path());
  auto opened = SqliteConnection::open("file:x.db?mode=memory");
  const bool created = opened && opened->execute_batch("CREATE TABLE x (y)").has_value();
  // Put back before the assertions, so a failing one cannot leave later tests in the temporary
  // folder.
  std::filesystem::current_path(previous);
  ASSERT_TRUE(opened) << opened.error().to_string();
  EXPECT_TRUE(created);
  // Read as a URI, mode=memory would have opened a database in memory and left no file.
  EXPECT_TRUE(std::filesystem::exists(folder_.path() / "file:x.db?mode=memory"));
}

}  // namespace
}  // namespace qmrx::sync
