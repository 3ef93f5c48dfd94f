/*
 * Turns the typed vendor word into the import enum by whole-word comparison, so a further vendor
 * needs both a branch and a mention in the refusal text.
 */
#include "quarvel_cli/vendor_arg.hpp"

#include <string>

#include <fmt/format.h>

#include "quarvel_core/error.hpp"
#include "quarvel_platform/text/utf8.hpp"

namespace quarvel_cli {

namespace vendor = quarvel_project::project_vendor_import;

vendor::VendorProjectImportVendor parse_vendor_arg(std::string_view operand) {
  namespace text = quarvel_platform::text;
  // " Petrel " becomes "petrel". An operand that is not valid UTF-8 skips the trim; its invalid
  // bytes match neither word, so it ends in the error.
  std::string word = text::ascii_lower(text::is_valid_utf8(operand) ? text::trim(operand) : operand);
  if (word == "opendtect") return vendor::VendorProjectImportVendor::Opendtect;
  if (word == "petrel") return vendor::VendorProjectImportVendor::Petrel;
  throw quarvel_core::LasError::validation(
      fmt::format("Unsupported vendor `{}`. Supported vendors: opendtect, petrel.", operand));
}

}  // namespace quarvel_cli
