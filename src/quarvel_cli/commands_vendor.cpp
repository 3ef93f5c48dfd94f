// Vendor project import commands. The front end opens no project: the
// operations open the one a request names themselves.

#include <string>

#include "quarvel_cli/arms.hpp"
#include "quarvel_cli/vendor_arg.hpp"
#include "quarvel_project/project_vendor_import/common/connector_contract.hpp"
#include "quarvel_project/project_vendor_import/dispatch/bridge_run.hpp"
#include "quarvel_project/project_vendor_import/dispatch/commit.hpp"
#include "quarvel_project/project_vendor_import/dispatch/plan.hpp"
#include "quarvel_project/project_vendor_import/dispatch/runtime_probe.hpp"
#include "quarvel_project/project_vendor_import/dispatch/scan.hpp"

namespace quarvel_cli {

namespace vendor = quarvel_project::project_vendor_import;

namespace arms {

// Takes its two operands straight from the command line instead of a JSON request, so the table
// must guarantee four entries.
std::string vendor_scan(const Args& args) {
  // Braced initialisers are evaluated left to right, so the vendor word is parsed before the root
  // in args[3] is used. The order must also match the order of the request's fields.
  vendor::VendorProjectScanRequest request{parse_vendor_arg(args[2]), args[3]};
  return render(vendor::scan_vendor_project(request));
}

// The request sits in args[2], not args[3] as in the project commands, because no project root
// comes before it.
std::string vendor_plan(const Args& args) {
  auto request = read_request<vendor::VendorProjectPlanRequest>(args[2]);
  return render(vendor::plan_vendor_project_import(request));
}

// Nothing is handed over in memory from a plan: the commit works from its own request document.
std::string vendor_commit(const Args& args) {
  auto request = read_request<vendor::VendorProjectCommitRequest>(args[2]);
  return render(vendor::commit_vendor_project_import(request));
}

std::string vendor_runtime_probe(const Args& args) {
  auto request = read_request<vendor::VendorProjectRuntimeProbeRequest>(args[2]);
  return render(vendor::probe_vendor_project_runtime(request));
}

// Needs only the vendor word, which goes through the same parser as in vendor_scan.
std::string vendor_connector_contract(const Args& args) {
  return render(vendor::vendor_project_connector_contract(parse_vendor_arg(args[2])));
}

std::string vendor_bridge_capabilities(const Args& args) {
  return render(vendor::vendor_project_bridge_capabilities(parse_vendor_arg(args[2])));
}

std::string vendor_bridge_run(const Args& args) {
  auto request = read_request<vendor::VendorProjectBridgeRunRequest>(args[2]);
  return render(vendor::run_vendor_project_bridge(request));
}

// Reads a different request type from vendor_commit, so the two commands are not interchangeable.
std::string vendor_bridge_commit(const Args& args) {
  auto request = read_request<vendor::VendorProjectBridgeCommitRequest>(args[2]);
  return render(vendor::bridge_commit_vendor_project_object(request));
}

}  // namespace arms
}  // namespace quarvel_cli
