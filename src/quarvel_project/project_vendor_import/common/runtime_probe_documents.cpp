/*
 * Supplies two fixed spellings for the single runtime kind; display_name ignores its argument
 * because no other value exists.
 */
#include "quarvel_project/project_vendor_import/common/runtime_probe_documents.hpp"

namespace quarvel_project::project_vendor_import {

std::string_view display_name(VendorProjectRuntimeKind) { return "OpendtectOdbind"; }

std::string_view runtime_label() { return "opendtect_odbind"; }

}  // namespace quarvel_project::project_vendor_import
