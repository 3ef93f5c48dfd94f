// Compute commands: the operator lock, the catalogs of one asset, a
// compute run and operator package installation.

#include <string>

#include "quarvel_cli/arms.hpp"
#include "quarvel_compute/registry/catalog.hpp"
#include "quarvel_operators/catalog.hpp"
#include "quarvel_project/project/catalog/quarvel_project.hpp"
#include "quarvel_project/project/compute/compute_catalogs.hpp"
#include "quarvel_project/project/compute/compute_run.hpp"
#include "quarvel_project/project/compute/operator_install.hpp"
#include "quarvel_project/project/compute/operator_lock.hpp"

namespace quarvel_cli::arms {

namespace project = quarvel_project::project;
using project::QuarvelProject;

// The lock as stored, not the effective one.
std::string project_operator_lock(const Args& args) {
  auto opened = QuarvelProject::open(args[2]);
  return render(project::operator_lock(opened));
}

std::string list_project_compute_catalog(const Args& args) {
  auto opened = QuarvelProject::open(args[2]);
  return render(project::list_compute_catalog(opened, project::AssetId(args[3])));
}

std::string list_project_operator_catalog(const Args& args) {
  auto opened = QuarvelProject::open(args[2]);
  return render(project::list_operator_catalog(opened, project::AssetId(args[3])));
}

// The project is opened first, so a missing project is reported before a bad request.
std::string run_project_compute(const Args& args) {
  auto opened = QuarvelProject::open(args[2]);
  auto request = read_request<project::ProjectComputeRunRequest>(args[3]);
  return render(project::run_compute(opened, request));
}

// A relative manifest path counts from the current folder. The default
// build answers with the developer-mode refusal before reading it.
std::string install_operator_package(const Args& args) {
  auto opened = QuarvelProject::open(args[2]);
  return render(project::install_operator_package(opened, args[3]));
}

}  // namespace quarvel_cli::arms
