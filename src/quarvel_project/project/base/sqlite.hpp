#pragma once
// A small RAII layer over the SQLite C API for the project catalog. Every
// value reaches SQL through a numbered parameter (?1, ?2, ...); statement
// texts are constants of the code, never built from input. Failures are
// thrown as the catalog error: the Storage kind with "project catalog error: {}".

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "quarvel_core/error.hpp"
#include "quarvel_platform/json/value.hpp"

struct sqlite3;
struct sqlite3_stmt;

namespace quarvel_project::project::inline base {

// "project catalog error: {}" around the database layer's message.
quarvel_core::LasError sqlite_error(std::string_view message);
// A JSON column that does not parse, reported as a conversion failure of a
// text value at index 0 (whatever the column).
quarvel_core::LasError sql_json_error(const quarvel_platform::json::Error& e);
// A stored text that does not convert (unknown kind, status or scope): the
// full text of the error, kind prefix included, as the same conversion failure.
quarvel_core::LasError sql_validation_error(const quarvel_core::LasError& e);

// The database layer's text for a query that expected one row and got none.
inline constexpr std::string_view kNoRowsMessage = "Query returned no rows";

namespace sqlite {

// How long a statement waits for SQLite's own lock while another connection
// holds it without queueing on the write lock below: a reader finishing
// while a writer commits, a tool outside this program. Writers of this
// program wait for each other on the write lock, without a limit while the
// one ahead lives; this bound only turns a lock that cannot be had at all
// into "database is locked", and is long enough for any publication.
inline constexpr int kBusyTimeoutMs = 15 * 60 * 1000;

class Statement;
class WriteLock;
namespace detail {
struct ConnectionState;
}

class Connection {
 public:
  // Opens the database file, creating it when absent, and sets the busy
  // timeout. The catalog's write lock is the folder that holds the file.
  // Failure: Storage "failed to open project catalog: {}".
  static Connection open(const std::filesystem::path& path);

  Connection() = default;
  Connection(Connection&& other) noexcept;
  Connection& operator=(Connection&& other) noexcept;
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;
  ~Connection();

  bool is_open() const { return db_ != nullptr; }
  sqlite3* handle() const { return db_; }

  // Runs several statements one after another, each committing by itself
  // (under the write lock, outside a transaction).
  void execute_batch(const char* sql);
  Statement prepare(const char* sql);
  // Rows changed by the last INSERT, UPDATE or DELETE.
  std::int64_t changes() const;
  // The text of the connection's last error.
  std::string last_error() const;
  int last_extended_code() const;
  // Whether a transaction is open (the connection is not in autocommit mode).
  bool in_transaction() const;
  // Whether this connection holds the catalog's write lock.
  bool holds_write_lock() const;

  // Runs once, just before this connection first takes the write lock:
  // work of a writing command that must not wait under the lock or keep
  // others waiting there (clearing what dead runs left). Its failures are
  // dropped. Set again, it replaces the hook without running it twice.
  void before_first_write(std::function<void()> hook);
  // Runs that hook now, unless it ran already: for a command that writes
  // files before its first catalog write.
  void run_before_first_write();

 private:
  friend class Statement;
  friend class WriteLock;
  Connection(sqlite3* db, std::unique_ptr<detail::ConnectionState> state);
  sqlite3* db_ = nullptr;
  std::unique_ptr<detail::ConnectionState> state_;
};

// The catalog's write lock, held for the life of the object. Writers of this
// program queue for it in the kernel (a blocking flock on the folder that
// holds the catalog) before they ask SQLite for its write lock, so each waits
// exactly as long as the writer ahead needs: SQLite's own busy wait polls,
// serves no queue and runs out under many writers. The lock dies with its
// process. It is held per process: a second hold in this process (by any
// connection to the same catalog) only counts. Every transaction and every
// write statement outside one takes it; take it explicitly to keep several
// statements together. Taking it while a statement of the connection is
// still reading is refused: that read could neither become a write nor
// let the writer ahead commit.
class WriteLock {
 public:
  explicit WriteLock(Connection& connection);
  WriteLock(const WriteLock&) = delete;
  WriteLock& operator=(const WriteLock&) = delete;
  ~WriteLock();

 private:
  detail::ConnectionState* state_;
};

// A value read from a result column, with the storage class SQLite reports.
enum class ColumnType { Integer, Real, Text, Blob, Null };

class Statement {
 public:
  Statement() = default;
  Statement(Statement&& other) noexcept;
  Statement& operator=(Statement&& other) noexcept;
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;
  ~Statement();

  Statement& bind(int index, std::string_view text);
  Statement& bind(int index, const char* text) { return bind(index, std::string_view(text)); }
  Statement& bind(int index, const std::string& text) { return bind(index, std::string_view(text)); }
  Statement& bind(int index, std::int64_t value);
  Statement& bind(int index, std::uint64_t value);
  Statement& bind(int index, const std::optional<std::string>& text);
  Statement& bind_null(int index);

  // Advances to the next row: true when a row is available, false when done.
  bool step();
  // Runs a statement that returns no rows to its end.
  void execute();
  // Makes the statement reusable and releases its read lock (and the write
  // lock a write statement took).
  void reset();

  ColumnType column_type(int index) const;
  // A TEXT column; any other storage class (NULL included) is an error.
  std::string column_text(int index) const;
  // NULL gives none; TEXT gives the text; anything else is an error.
  std::optional<std::string> column_optional_text(int index) const;
  std::int64_t column_int64(int index) const;
  std::optional<std::int64_t> column_optional_int64(int index) const;
  std::string column_name(int index) const;

  // The extended result code of the last failing step (0 before any failure).
  int last_extended_code() const { return last_code_; }

 private:
  friend class Connection;
  Statement(sqlite3* db, sqlite3_stmt* stmt, detail::ConnectionState* state) : db_(db), stmt_(stmt), state_(state) {}
  [[noreturn]] void fail_column(int index, ColumnType got) const;
  void check_bind(int rc);
  void release_write_lock();

  sqlite3* db_ = nullptr;
  sqlite3_stmt* stmt_ = nullptr;
  detail::ConnectionState* state_ = nullptr;
  // A write statement run outside a transaction holds the write lock from
  // its first step until it is done.
  bool holds_write_lock_ = false;
  int last_code_ = 0;
};

// One write transaction: the write lock, then BEGIN IMMEDIATE, which takes
// SQLite's write lock at once, so every statement until commit() sees and
// changes one consistent catalog (a step that reads and then writes begins
// with one: its read is never a stale one, and never a read transaction
// that SQLite refuses to turn into a write); without commit() it rolls back.
// Inside a transaction already open on the connection it joins that one:
// its commit() is the outer one's to make, and a failure rolls back the
// whole.
class Transaction {
 public:
  explicit Transaction(Connection& connection);
  Transaction(const Transaction&) = delete;
  Transaction& operator=(const Transaction&) = delete;
  ~Transaction();
  void commit();

 private:
  Connection* connection_;
  bool open_ = true;
  std::optional<WriteLock> lock_;
};

// The thrown catalog error of a failing SQLite call, carrying the extended
// result code so that callers can recognise a constraint violation.
class CatalogFailure : public quarvel_core::LasError {
 public:
  CatalogFailure(std::string_view message, int extended_code);
  int extended_code() const { return extended_code_; }
  bool is_unique_violation() const;

 private:
  int extended_code_;
};

}  // namespace sqlite
}  // namespace quarvel_project::project::inline base
