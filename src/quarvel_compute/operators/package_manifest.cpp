/*
 * Turns manifest text into a checked `OperatorPackageManifest` and turns its operators into
 * catalog entries. Loading reads a file and hands the text to the parser, which strips leading
 * marks, decodes the JSON and then validates, so callers of either function receive only manifests
 * that passed. Failures leave as `LasError`. Building a catalog entry is a separate step that does
 * not validate its operator.
 */
#include "quarvel_compute/operators/package_manifest.hpp"

#include <set>

#include <fmt/format.h>

#include "quarvel_core/error.hpp"
#include "quarvel_core/files.hpp"
#include "quarvel_platform/text/utf8.hpp"

namespace quarvel_compute::operators {

using quarvel_core::LasError;
namespace json = quarvel_platform::json;

namespace {

// The three UTF-8 bytes of U+FEFF.
constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

}  // namespace

// The trimmed view is used only for the test; the caller's text keeps its spaces.
void ensure_non_empty(std::string_view value, std::string_view label) {
  if (quarvel_platform::text::trim(value).empty())
    throw LasError::validation(fmt::format("field '{}' must not be empty", label));
}

void OperatorPackageManifest::validate() const {
  if (schema_version != 1)
    throw LasError::validation(
        fmt::format("unsupported operator package manifest schema version '{}'", schema_version));
  ensure_non_empty(package_name, "package_name");
  ensure_non_empty(package_version, "package_version");
  ensure_non_empty(provider, "provider");
  ensure_non_empty(compatibility.quarvel_api, "compatibility.quarvel_api");
  // A host package's entrypoint is not looked at, so even a blank one passes.
  if (runtime == OperatorRuntimeKind::Python) {
    if (!entrypoint) throw LasError::validation("python operator packages require an entrypoint");
    ensure_non_empty(*entrypoint, "entrypoint");
  }
  if (operators.empty()) throw LasError::validation("operator package manifests must declare at least one operator");
  // Holds views into the operators' own ids, which stay put because this method is const and does
  // not change the list.
  std::set<std::string_view> seen;
  for (const OperatorManifest& op : operators) {
    ensure_non_empty(op.id, "operator.id");
    ensure_non_empty(op.provider, "operator.provider");
    ensure_non_empty(op.name, "operator.name");
    ensure_non_empty(op.category, "operator.category");
    ensure_non_empty(op.description, "operator.description");
    ensure_non_empty(op.default_output_mnemonic, "operator.default_output_mnemonic");
    // Ids are compared byte for byte: "a:one" and "A:One" may stand together.
    if (!seen.insert(op.id).second) throw LasError::validation(fmt::format("duplicate operator id '{}'", op.id));
  }
}

OperatorPackageManifest parse_operator_package_manifest(std::string_view text) {
  while (text.substr(0, kByteOrderMark.size()) == kByteOrderMark) text.remove_prefix(kByteOrderMark.size());
  OperatorPackageManifest manifest;
  try {
    manifest = json::from_str<OperatorPackageManifest>(text);
  } catch (const json::Error& e) {
    throw LasError::json(e);
  }
  // Kept outside the try block, so validation errors pass through as they are.
  manifest.validate();
  return manifest;
}

OperatorPackageManifest load_operator_package_manifest(const std::filesystem::path& path) {
  return parse_operator_package_manifest(quarvel_core::files::read_utf8_text(path));
}

ComputeCatalogEntry available_catalog_entry_for_operator(const OperatorManifest& op,
                                                         const LogCatalogContext* log_context) {
  ComputeCatalogEntry entry;
  if (op.asset_family == AssetSemanticFamily::Log && log_context)
    entry.binding_candidates = registry::binding_candidates_for_input_specs(op.input_specs, log_context->descriptors,
                                                                            log_context->numeric_curve_names);
  // Filled by position, so the order must match the members of `ComputeFunctionMetadata`.
  entry.metadata = functions::ComputeFunctionMetadata{
      op.id,  op.provider, op.name, op.category, op.description, op.default_output_mnemonic, op.output_curve_type,
      op.tags};
  entry.input_specs = op.input_specs;
  entry.parameters = op.parameters;
  // Must follow the candidate step above. A log operator without a context arrives with an empty
  // list, which yields Available.
  if (op.asset_family == AssetSemanticFamily::Log)
    entry.availability = registry::availability_for_binding_candidates(entry.binding_candidates);
  else entry.availability = registry::AvailableCompute{};
  return entry;
}

}  // namespace quarvel_compute::operators
