#pragma once
// The vendor operand of the vendor commands.

#include <string_view>

#include "quarvel_project/project_vendor_import/common/vocabulary.hpp"

namespace quarvel_cli {

// Trimmed and ASCII lower-cased, then "opendtect" or "petrel"; anything else
// is the validation error naming the operand as typed.
quarvel_project::project_vendor_import::VendorProjectImportVendor parse_vendor_arg(std::string_view operand);

}  // namespace quarvel_cli
