#pragma once
// The declarative catalog of the operations offered through the command line
// and the library interface. It only describes them: nothing dispatches
// through it. The text is compiled in and parsed once per process.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "quarvel_platform/json/codec.hpp"

namespace quarvel_cli::operation_catalog {

struct OperationBindings {
  std::optional<std::string> host_function;
  std::optional<std::string> host_cli;
  friend bool operator==(const OperationBindings&, const OperationBindings&) = default;
};

constexpr auto json_record(OperationBindings*) {
  using namespace quarvel_platform::json;
  return record<OperationBindings>("OperationBindings", optional("host_function", &OperationBindings::host_function),
                                   optional("host_cli", &OperationBindings::host_cli));
}

struct OperationDescriptor {
  std::string id;
  std::string summary;
  std::string owner;
  std::string domain;
  std::string stability;
  std::vector<std::string> surfaces;
  OperationBindings bindings;
  friend bool operator==(const OperationDescriptor&, const OperationDescriptor&) = default;
};

constexpr auto json_record(OperationDescriptor*) {
  using namespace quarvel_platform::json;
  return record<OperationDescriptor>(
      "OperationDescriptor", field("id", &OperationDescriptor::id), field("summary", &OperationDescriptor::summary),
      field("owner", &OperationDescriptor::owner), field("domain", &OperationDescriptor::domain),
      field("stability", &OperationDescriptor::stability), defaulted("surfaces", &OperationDescriptor::surfaces),
      field("bindings", &OperationDescriptor::bindings));
}

struct OperationCatalog {
  std::uint32_t schema_version = 0;
  std::string catalog_name;
  std::string product;
  std::vector<OperationDescriptor> operations;
  friend bool operator==(const OperationCatalog&, const OperationCatalog&) = default;
};

constexpr auto json_record(OperationCatalog*) {
  using namespace quarvel_platform::json;
  return record<OperationCatalog>("OperationCatalog", field("schema_version", &OperationCatalog::schema_version),
                                  field("catalog_name", &OperationCatalog::catalog_name),
                                  field("product", &OperationCatalog::product),
                                  field("operations", &OperationCatalog::operations));
}

// The embedded catalog text.
std::string_view operation_catalog_json();
// The process-wide catalog, parsed on first use (thread-safe), then shared.
const OperationCatalog& operation_catalog();
// Parses a catalog text with the reading rules of the records.
OperationCatalog parse_operation_catalog(std::string_view text);

}  // namespace quarvel_cli::operation_catalog
