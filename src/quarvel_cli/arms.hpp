/*
 * Gives the command words one calling shape: an arm takes the whole argument vector, with the
 * program at index 0, the command word at index 1 and operands from index 2. It returns the
 * document as text for the caller to print, or prints it itself when it returns void. Arms may
 * index operands without checking the count, so the caller must have matched the argument count to
 * the command first.
 */
#pragma once
// Declarations of the command arms; each lives in the file of its subsystem.

#include "quarvel_cli/cli.hpp"

namespace quarvel_cli::arms {

// A word whose subsystem is not in this build.
std::string not_available(const Args& args);
std::string operation_catalog(const Args& args);
std::string doctor(const Args& args);
std::string import_bundle(const Args& args);
std::string package_summary(const Args& args);
std::string list_curves(const Args& args);
std::string generate_fixture_packages(const Args& args);
std::string inspect_file(const Args& args);
std::string examples(const Args& args);
std::string create_project(const Args& args);
std::string open_project(const Args& args);
// Gives the same answer as open_project, which it calls.
std::string project_summary(const Args& args);
std::string list_project_surveys(const Args& args);
std::string list_project_wells(const Args& args);
std::string list_project_wellbores(const Args& args);
// Operands are project root, LAS path and an optional collection name; with four arguments or
// fewer no name is passed on.
std::string import_las_asset(const Args& args);
// The binding request sits at index 4, which moves the optional collection name to index 5.
std::string import_las_asset_with_binding(const Args& args);
std::string resolve_wellbore_trajectory(const Args& args);
std::string resolve_well_panel_source(const Args& args);
// Returns void, so it fits PrintingArm and not Arm: nothing comes back for the caller to print.
void resolve_survey_map_source(const Args& args);
std::string resolve_section_well_overlays(const Args& args);
std::string import_tops_source_with_binding(const Args& args);
std::string preview_well_folder_import(const Args& args);
std::string preview_well_source_import(const Args& args);
std::string run_avo_reflectivity(const Args& args);
std::string run_rock_physics_attribute(const Args& args);
std::string run_avo_intercept_gradient_attribute(const Args& args);
std::string project_operator_lock(const Args& args);
std::string list_project_compute_catalog(const Args& args);
std::string list_project_operator_catalog(const Args& args);
std::string run_project_compute(const Args& args);
std::string install_operator_package(const Args& args);
std::string inspect_horizon_xyz(const Args& args);
// Index 2 is the store and all words from index 3 on are source paths.
std::string preview_horizon_source_import(const Args& args);
std::string vendor_scan(const Args& args);
std::string vendor_plan(const Args& args);
std::string vendor_commit(const Args& args);
std::string vendor_runtime_probe(const Args& args);
std::string vendor_connector_contract(const Args& args);
std::string vendor_bridge_capabilities(const Args& args);
std::string vendor_bridge_run(const Args& args);
std::string vendor_bridge_commit(const Args& args);
std::string run_project_trace_local_processing(const Args& args);
std::string preview_project_trace_local_processing(const Args& args);
std::string run_project_subvolume_processing(const Args& args);
std::string preview_project_subvolume_processing(const Args& args);
std::string run_project_post_stack_neighborhood_processing(const Args& args);
std::string preview_project_post_stack_neighborhood_processing(const Args& args);
std::string run_project_gather_processing(const Args& args);
std::string preview_project_gather_processing(const Args& args);
std::string run_project_velocity_scan(const Args& args);

}  // namespace quarvel_cli::arms
