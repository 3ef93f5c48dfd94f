#pragma once
// The catalog schema: the nine tables, created or brought up to date on every
// create and open, and the helpers that row readers share.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "quarvel_project/project/base/sqlite.hpp"
#include "quarvel_project/project/base/vocabulary.hpp"
#include "quarvel_platform/json/codec.hpp"

namespace quarvel_project::project::inline base {

inline constexpr std::string_view kCatalogSchemaVersion = "0.6.0";

// Creates the missing tables, records the schema version and adds the optional
// columns an older catalog lacks. A catalog already current is only read.
// Failures: the catalog error.
void initialize_project_schema(sqlite::Connection& connection);

// Whether the catalog holds any table (a new or zero-length file holds none).
bool catalog_has_tables(sqlite::Connection& connection);

// Adds `column` to `table` as nullable TEXT when the table lacks it. A column
// that another process added between the check and the ALTER counts as present.
void ensure_optional_text_column(sqlite::Connection& connection, std::string_view table, std::string_view column);

// The column names of a table, in declaration order.
std::vector<std::string> table_columns(sqlite::Connection& connection, std::string_view table);

// Trimmed text, or none when absent or nothing is left.
std::optional<std::string> optional_db_text(const std::optional<std::string>& text);

// NULL gives none; a text is parsed (an empty text is malformed JSON) and a
// failure is the JSON reader's error.
template <typename T>
std::optional<T> parse_optional_json_column(const std::optional<std::string>& text) {
  if (!text) return std::nullopt;
  return quarvel_platform::json::from_str<T>(*text);
}

// Parses a JSON column inside a row reader: a failure is the catalog's
// conversion error (sql_json_error).
template <typename T>
T json_column(const std::string& text) {
  try {
    return quarvel_platform::json::from_str<T>(text);
  } catch (const quarvel_platform::json::Error& e) {
    throw sql_json_error(e);
  }
}

template <typename T>
std::optional<T> optional_json_column(const std::optional<std::string>& text) {
  try {
    return parse_optional_json_column<T>(text);
  } catch (const quarvel_platform::json::Error& e) {
    throw sql_json_error(e);
  }
}

// Parses a stored kind, status or scope text inside a row reader: a failure is
// the catalog's conversion error carrying the validation text.
template <typename E>
E catalog_enum_column(const std::string& text) {
  try {
    return from_str<E>(text);
  } catch (const quarvel_core::LasError& e) {
    throw sql_validation_error(e);
  }
}

}  // namespace quarvel_project::project::inline base
