#include "quarvel_project/project/base/sqlite.hpp"

#include <fcntl.h>
#include <sqlite3.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <limits>
#include <map>
#include <mutex>
#include <utility>

#include <fmt/format.h>

#include "quarvel_platform/process/test_stage.hpp"

namespace quarvel_project::project::inline base {

using quarvel_core::LasError;

LasError sqlite_error(std::string_view message) {
  return LasError::storage(fmt::format("project catalog error: {}", message));
}

namespace {
std::string conversion_failure(std::string_view wrapped) {
  return fmt::format("Conversion error from type Text at index: 0, {}", wrapped);
}
}  // namespace

LasError sql_json_error(const quarvel_platform::json::Error& e) { return sqlite_error(conversion_failure(e.what())); }

LasError sql_validation_error(const LasError& e) { return sqlite_error(conversion_failure(e.display())); }

namespace sqlite {

CatalogFailure::CatalogFailure(std::string_view message, int extended_code)
    : LasError(sqlite_error(message)), extended_code_(extended_code) {}

bool CatalogFailure::is_unique_violation() const {
  return extended_code_ == SQLITE_CONSTRAINT_UNIQUE || extended_code_ == SQLITE_CONSTRAINT_PRIMARYKEY;
}

namespace {

[[noreturn]] void fail(sqlite3* db, int rc) {
  std::string message = db ? sqlite3_errmsg(db) : sqlite3_errstr(rc);
  int code = db ? sqlite3_extended_errcode(db) : rc;
  throw CatalogFailure(message, code);
}

std::string_view type_name(ColumnType t) {
  switch (t) {
    case ColumnType::Integer: return "Integer";
    case ColumnType::Real: return "Real";
    case ColumnType::Text: return "Text";
    case ColumnType::Blob: return "Blob";
    case ColumnType::Null: return "Null";
  }
  return "Null";
}

}  // namespace

// ---------------------------------------------------------------- the write lock

namespace detail {

struct ConnectionState {
  sqlite3* db = nullptr;
  std::filesystem::path lock_folder;
  // Holds of this connection; the folder lock is taken at the first.
  int holds = 0;
  std::pair<dev_t, ino_t> folder_key{};
  // Joined another connection of this process that holds the folder lock:
  // SQLite's wait is then mostly for that connection, on this very thread.
  bool joined = false;
  std::function<void()> before_first_write;
  bool before_first_write_ran = false;
};

}  // namespace detail

namespace {

// SQLite's wait of a connection whose process holds the folder lock through
// another connection.
constexpr int kJoinedBusyTimeoutMs = 5000;

// The folder locks this process holds: one descriptor per catalog folder,
// shared by every connection (and thread) of the process, with a count.
struct FolderLock {
  int fd = -1;  // -1: the folder could not be locked, SQLite's own lock decides
  int holders = 0;
};
std::mutex& folder_locks_mutex() {
  static std::mutex m;
  return m;
}
std::map<std::pair<dev_t, ino_t>, FolderLock>& folder_locks() {
  static std::map<std::pair<dev_t, ino_t>, FolderLock> locks;
  return locks;
}

// Statements of the connection stepped but neither done nor reset: each keeps
// a read transaction open.
void refuse_open_reads(sqlite3* db) {
  for (sqlite3_stmt* p = sqlite3_next_stmt(db, nullptr); p; p = sqlite3_next_stmt(db, p))
    if (sqlite3_stmt_busy(p))
      throw CatalogFailure("a statement still reads the catalog while a write begins", SQLITE_MISUSE);
}

void take_folder_lock(detail::ConnectionState& s) {
  int fd = ::open(s.lock_folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  struct stat st {};
  std::pair<dev_t, ino_t> key{};
  if (fd >= 0 && ::fstat(fd, &st) == 0) {
    key = {st.st_dev, st.st_ino};
  } else {
    if (fd >= 0) ::close(fd);
    fd = -1;
  }
  if (fd >= 0) {
    {
      std::lock_guard guard(folder_locks_mutex());
      auto it = folder_locks().find(key);
      if (it != folder_locks().end() && it->second.holders > 0) {
        ++it->second.holders;
        ::close(fd);
        s.folder_key = key;
        // A wait for another connection of this thread never ends: it
        // fails after as long as it did before the lock existed.
        s.joined = true;
        sqlite3_busy_timeout(s.db, kJoinedBusyTimeoutMs);
        return;
      }
    }
    // Waits in the kernel's queue as long as the holder lives.
    int rc;
    do {
      rc = ::flock(fd, LOCK_EX);
    } while (rc != 0 && errno == EINTR);
    if (rc != 0) {
      // A file system without such locks: SQLite's own wait decides.
      ::close(fd);
      fd = -1;
    }
  }
  std::lock_guard guard(folder_locks_mutex());
  FolderLock& held = folder_locks()[key];
  if (held.holders > 0) {
    if (fd >= 0) ::close(fd);
  } else {
    held.fd = fd;
  }
  ++held.holders;
  s.folder_key = key;
}

void drop_folder_lock(detail::ConnectionState& s) {
  if (s.joined) {
    s.joined = false;
    if (s.db) sqlite3_busy_timeout(s.db, kBusyTimeoutMs);
  }
  std::lock_guard guard(folder_locks_mutex());
  auto it = folder_locks().find(s.folder_key);
  if (it == folder_locks().end()) return;
  if (--it->second.holders > 0) return;
  if (it->second.fd >= 0) ::close(it->second.fd);
  folder_locks().erase(it);
}

void run_hook_once(detail::ConnectionState& s) {
  if (!s.before_first_write || s.before_first_write_ran) return;
  s.before_first_write_ran = true;
  try {
    s.before_first_write();
  } catch (...) {
    // Whatever it could not do is left for a later command.
  }
}

void lock_for_writing(detail::ConnectionState& s) {
  if (s.holds > 0) {
    ++s.holds;
    return;
  }
  refuse_open_reads(s.db);
  run_hook_once(s);
  take_folder_lock(s);
  s.holds = 1;
  quarvel_platform::process::test_stage("catalog-write-locked");
}

void unlock_for_writing(detail::ConnectionState& s) {
  if (s.holds == 0) return;
  if (--s.holds == 0) drop_folder_lock(s);
}

}  // namespace

WriteLock::WriteLock(Connection& connection) : state_(connection.state_.get()) {
  if (state_) lock_for_writing(*state_);
}

WriteLock::~WriteLock() {
  if (state_) unlock_for_writing(*state_);
}

// ---------------------------------------------------------------- connection

Connection Connection::open(const std::filesystem::path& path) {
  sqlite3* db = nullptr;
  int rc = sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
  if (rc != SQLITE_OK) {
    std::string message = db ? sqlite3_errmsg(db) : sqlite3_errstr(rc);
    sqlite3_close(db);
    throw LasError::storage(fmt::format("failed to open project catalog: {}", message));
  }
  sqlite3_extended_result_codes(db, 1);
  sqlite3_busy_timeout(db, kBusyTimeoutMs);
  auto state = std::make_unique<detail::ConnectionState>();
  state->db = db;
  state->lock_folder = path.has_parent_path() ? path.parent_path() : std::filesystem::path(".");
  Connection connection(db, std::move(state));
  // Lookups scan whole tables; reading pages through a map instead of one
  // read call per page keeps that cheap as the catalog grows.
  char* err = nullptr;
  if (sqlite3_exec(db, "PRAGMA mmap_size = 1073741824", nullptr, nullptr, &err) != SQLITE_OK) {
    std::string message = err ? err : sqlite3_errmsg(db);
    sqlite3_free(err);
    throw CatalogFailure(message, sqlite3_extended_errcode(db));
  }
  // A commit is the journal's removal: the folder is flushed after it too,
  // so that a commit that returned survives a power cut (otherwise the
  // journal can come back and roll it back, after the files the rows name
  // were already made visible). The setting reads the file: one that is no
  // database is refused by the schema's first statement, with this error.
  if (sqlite3_exec(db, "PRAGMA synchronous = EXTRA", nullptr, nullptr, &err) != SQLITE_OK) {
    std::string message = err ? err : sqlite3_errmsg(db);
    sqlite3_free(err);
    if (sqlite3_errcode(db) != SQLITE_NOTADB) throw CatalogFailure(message, sqlite3_extended_errcode(db));
  }
  return connection;
}

Connection::Connection(sqlite3* db, std::unique_ptr<detail::ConnectionState> state)
    : db_(db), state_(std::move(state)) {}

Connection::Connection(Connection&& other) noexcept
    : db_(std::exchange(other.db_, nullptr)), state_(std::move(other.state_)) {}

Connection& Connection::operator=(Connection&& other) noexcept {
  if (this != &other) {
    if (db_) sqlite3_close_v2(db_);
    if (state_) {
      state_->db = nullptr;
      while (state_->holds > 0) unlock_for_writing(*state_);
    }
    db_ = std::exchange(other.db_, nullptr);
    state_ = std::move(other.state_);
  }
  return *this;
}

Connection::~Connection() {
  // A rolled back or never begun write: the lock goes with the connection.
  if (db_) sqlite3_close_v2(db_);
  if (state_) {
    state_->db = nullptr;
    while (state_->holds > 0) unlock_for_writing(*state_);
  }
}

void Connection::before_first_write(std::function<void()> hook) {
  if (!state_) return;
  state_->before_first_write = std::move(hook);
}

void Connection::run_before_first_write() {
  if (state_) run_hook_once(*state_);
}

bool Connection::holds_write_lock() const { return state_ && state_->holds > 0; }

void Connection::execute_batch(const char* sql) {
  std::optional<WriteLock> lock;
  if (!in_transaction()) lock.emplace(*this);
  char* err = nullptr;
  int rc = sqlite3_exec(db_, sql, nullptr, nullptr, &err);
  if (rc != SQLITE_OK) {
    std::string message = err ? err : sqlite3_errstr(rc);
    sqlite3_free(err);
    throw CatalogFailure(message, sqlite3_extended_errcode(db_));
  }
}

namespace {

void execute_control(sqlite3* db, const char* sql) {
  char* err = nullptr;
  int rc = sqlite3_exec(db, sql, nullptr, nullptr, &err);
  if (rc != SQLITE_OK) {
    std::string message = err ? err : sqlite3_errstr(rc);
    sqlite3_free(err);
    throw CatalogFailure(message, sqlite3_extended_errcode(db));
  }
}

}  // namespace

Transaction::Transaction(Connection& connection) : connection_(&connection) {
  if (connection_->in_transaction()) {
    open_ = false;
    return;
  }
  lock_.emplace(connection);
  execute_control(connection_->handle(), "BEGIN IMMEDIATE");
}

Transaction::~Transaction() {
  if (!open_) return;
  // A failed rollback leaves SQLite's own recovery (the journal) in charge.
  sqlite3_exec(connection_->handle(), "ROLLBACK", nullptr, nullptr, nullptr);
}

void Transaction::commit() {
  if (!open_) return;
  execute_control(connection_->handle(), "COMMIT");
  open_ = false;
  lock_.reset();
}

bool Connection::in_transaction() const { return db_ && sqlite3_get_autocommit(db_) == 0; }

Statement Connection::prepare(const char* sql) {
  sqlite3_stmt* stmt = nullptr;
  int rc = sqlite3_prepare_v2(db_, sql, -1, &stmt, nullptr);
  if (rc != SQLITE_OK) {
    sqlite3_finalize(stmt);
    fail(db_, rc);
  }
  return Statement(db_, stmt, state_.get());
}

std::int64_t Connection::changes() const { return sqlite3_changes64(db_); }

std::string Connection::last_error() const { return db_ ? sqlite3_errmsg(db_) : ""; }

int Connection::last_extended_code() const { return db_ ? sqlite3_extended_errcode(db_) : 0; }

// ---------------------------------------------------------------- statement

Statement::Statement(Statement&& other) noexcept
    : db_(std::exchange(other.db_, nullptr)),
      stmt_(std::exchange(other.stmt_, nullptr)),
      state_(std::exchange(other.state_, nullptr)),
      holds_write_lock_(std::exchange(other.holds_write_lock_, false)),
      last_code_(other.last_code_) {}

Statement& Statement::operator=(Statement&& other) noexcept {
  if (this != &other) {
    if (stmt_) sqlite3_finalize(stmt_);
    release_write_lock();
    db_ = std::exchange(other.db_, nullptr);
    stmt_ = std::exchange(other.stmt_, nullptr);
    state_ = std::exchange(other.state_, nullptr);
    holds_write_lock_ = std::exchange(other.holds_write_lock_, false);
    last_code_ = other.last_code_;
  }
  return *this;
}

Statement::~Statement() {
  if (stmt_) sqlite3_finalize(stmt_);
  release_write_lock();
}

void Statement::release_write_lock() {
  if (!holds_write_lock_) return;
  holds_write_lock_ = false;
  if (state_) unlock_for_writing(*state_);
}

void Statement::check_bind(int rc) {
  if (rc != SQLITE_OK) fail(db_, rc);
}

Statement& Statement::bind(int index, std::string_view text) {
  check_bind(sqlite3_bind_text64(stmt_, index, text.data(), text.size(), SQLITE_TRANSIENT, SQLITE_UTF8));
  return *this;
}

Statement& Statement::bind(int index, std::int64_t value) {
  check_bind(sqlite3_bind_int64(stmt_, index, value));
  return *this;
}

Statement& Statement::bind(int index, std::uint64_t value) {
  if (value > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
    throw sqlite_error(fmt::format("integer {} is out of range for a catalog column", value));
  return bind(index, static_cast<std::int64_t>(value));
}

Statement& Statement::bind(int index, const std::optional<std::string>& text) {
  if (text) return bind(index, std::string_view(*text));
  return bind_null(index);
}

Statement& Statement::bind_null(int index) {
  check_bind(sqlite3_bind_null(stmt_, index));
  return *this;
}

bool Statement::step() {
  // A write outside a transaction commits by itself, in its last step: it
  // holds the write lock from its first step to then.
  if (state_ && !holds_write_lock_ && !sqlite3_stmt_readonly(stmt_) && !sqlite3_stmt_busy(stmt_) &&
      sqlite3_get_autocommit(db_)) {
    lock_for_writing(*state_);
    holds_write_lock_ = true;
  }
  int rc = sqlite3_step(stmt_);
  if (rc == SQLITE_ROW) return true;
  if (rc == SQLITE_DONE) {
    release_write_lock();
    return false;
  }
  last_code_ = sqlite3_extended_errcode(db_);
  std::string message = sqlite3_errmsg(db_);
  // Release the statement's locks before the error travels up.
  sqlite3_reset(stmt_);
  release_write_lock();
  throw CatalogFailure(message, last_code_);
}

void Statement::execute() {
  while (step()) {
  }
  reset();
}

void Statement::reset() {
  sqlite3_reset(stmt_);
  sqlite3_clear_bindings(stmt_);
  release_write_lock();
}

ColumnType Statement::column_type(int index) const {
  switch (sqlite3_column_type(stmt_, index)) {
    case SQLITE_INTEGER: return ColumnType::Integer;
    case SQLITE_FLOAT: return ColumnType::Real;
    case SQLITE_TEXT: return ColumnType::Text;
    case SQLITE_BLOB: return ColumnType::Blob;
    default: return ColumnType::Null;
  }
}

std::string Statement::column_name(int index) const {
  const char* name = sqlite3_column_name(stmt_, index);
  return name ? name : "";
}

void Statement::fail_column(int index, ColumnType got) const {
  throw CatalogFailure(
      fmt::format("Invalid column type {} at index: {}, name: {}", type_name(got), index, column_name(index)),
      SQLITE_MISMATCH);
}

std::string Statement::column_text(int index) const {
  ColumnType t = column_type(index);
  if (t != ColumnType::Text) fail_column(index, t);
  const auto* p = reinterpret_cast<const char*>(sqlite3_column_text(stmt_, index));
  int n = sqlite3_column_bytes(stmt_, index);
  return std::string(p ? p : "", static_cast<std::size_t>(n));
}

std::optional<std::string> Statement::column_optional_text(int index) const {
  if (column_type(index) == ColumnType::Null) return std::nullopt;
  return column_text(index);
}

std::int64_t Statement::column_int64(int index) const {
  ColumnType t = column_type(index);
  if (t != ColumnType::Integer) fail_column(index, t);
  return sqlite3_column_int64(stmt_, index);
}

std::optional<std::int64_t> Statement::column_optional_int64(int index) const {
  if (column_type(index) == ColumnType::Null) return std::nullopt;
  return column_int64(index);
}

}  // namespace sqlite
}  // namespace quarvel_project::project::inline base
