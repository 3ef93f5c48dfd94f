#include "quarvel_project/project/base/sqlite.hpp"

#include <sqlite3.h>

#include <limits>
#include <utility>

#include <fmt/format.h>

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
  // Two processes on one project wait for each other instead of failing.
  sqlite3_busy_timeout(db, kBusyTimeoutMs);
  Connection connection(db);
  // Lookups scan whole tables; reading pages through a map instead of one
  // read call per page keeps that cheap as the catalog grows.
  connection.execute_batch("PRAGMA mmap_size = 1073741824");
  return connection;
}

Connection::Connection(Connection&& other) noexcept : db_(std::exchange(other.db_, nullptr)) {}

Connection& Connection::operator=(Connection&& other) noexcept {
  if (this != &other) {
    if (db_) sqlite3_close_v2(db_);
    db_ = std::exchange(other.db_, nullptr);
  }
  return *this;
}

Connection::~Connection() {
  if (db_) sqlite3_close_v2(db_);
}

void Connection::execute_batch(const char* sql) {
  char* err = nullptr;
  int rc = sqlite3_exec(db_, sql, nullptr, nullptr, &err);
  if (rc != SQLITE_OK) {
    std::string message = err ? err : sqlite3_errstr(rc);
    sqlite3_free(err);
    throw CatalogFailure(message, sqlite3_extended_errcode(db_));
  }
}

Transaction::Transaction(Connection& connection) : connection_(&connection) {
  if (connection_->in_transaction()) {
    open_ = false;
    return;
  }
  connection_->execute_batch("BEGIN IMMEDIATE");
}

Transaction::~Transaction() {
  if (!open_) return;
  // A failed rollback leaves SQLite's own recovery (the journal) in charge.
  sqlite3_exec(connection_->handle(), "ROLLBACK", nullptr, nullptr, nullptr);
}

void Transaction::commit() {
  if (!open_) return;
  connection_->execute_batch("COMMIT");
  open_ = false;
}

bool Connection::in_transaction() const { return db_ && sqlite3_get_autocommit(db_) == 0; }

Statement Connection::prepare(const char* sql) {
  sqlite3_stmt* stmt = nullptr;
  int rc = sqlite3_prepare_v2(db_, sql, -1, &stmt, nullptr);
  if (rc != SQLITE_OK) {
    sqlite3_finalize(stmt);
    fail(db_, rc);
  }
  return Statement(db_, stmt);
}

std::int64_t Connection::changes() const { return sqlite3_changes64(db_); }

std::string Connection::last_error() const { return db_ ? sqlite3_errmsg(db_) : ""; }

int Connection::last_extended_code() const { return db_ ? sqlite3_extended_errcode(db_) : 0; }

// ---------------------------------------------------------------- statement

Statement::Statement(Statement&& other) noexcept
    : db_(std::exchange(other.db_, nullptr)),
      stmt_(std::exchange(other.stmt_, nullptr)),
      last_code_(other.last_code_) {}

Statement& Statement::operator=(Statement&& other) noexcept {
  if (this != &other) {
    if (stmt_) sqlite3_finalize(stmt_);
    db_ = std::exchange(other.db_, nullptr);
    stmt_ = std::exchange(other.stmt_, nullptr);
    last_code_ = other.last_code_;
  }
  return *this;
}

Statement::~Statement() {
  if (stmt_) sqlite3_finalize(stmt_);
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
  int rc = sqlite3_step(stmt_);
  if (rc == SQLITE_ROW) return true;
  if (rc == SQLITE_DONE) return false;
  last_code_ = sqlite3_extended_errcode(db_);
  std::string message = sqlite3_errmsg(db_);
  // Release the statement's locks before the error travels up.
  sqlite3_reset(stmt_);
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
