#pragma once
// Help texts and parameter docs of every seismic catalog entry. The texts
// reach the printed catalog character for character; each depends only on
// which operation it is, never on its parameter values.

#include <optional>
#include <string>
#include <vector>

#include "quarvel_operators/catalog.hpp"
#include "quarvel_seismic/contracts/processing/gather.hpp"
#include "quarvel_seismic/contracts/processing/post_stack_neighborhood.hpp"
#include "quarvel_seismic/contracts/processing/trace_local.hpp"

namespace quarvel_seismic::contracts::operator_catalog {

quarvel_operators::OperatorParameterDoc parameter_doc(
    std::string name, std::string label, std::string description, std::string value_kind, bool required,
    std::optional<std::string> default_value, std::optional<std::string> units, std::vector<std::string> options,
    std::optional<std::string> minimum, std::optional<std::string> maximum);

// Value kind "number", required, no options.
quarvel_operators::OperatorParameterDoc number_parameter_doc(
    std::string name, std::string label, std::string description, std::optional<std::string> default_value,
    std::optional<std::string> units, std::optional<std::string> minimum, std::optional<std::string> maximum);

// Value kind "enum", required, the default present, options in the given
// order, no units or bounds.
quarvel_operators::OperatorParameterDoc enum_parameter_doc(std::string name, std::string label, std::string description,
                                                           std::string default_value, std::vector<std::string> options);

quarvel_operators::OperatorDocumentation trace_local_documentation(const processing::TraceLocalProcessingOperation& op);
std::vector<quarvel_operators::OperatorParameterDoc> trace_local_parameter_docs(
    const processing::TraceLocalProcessingOperation& op);

quarvel_operators::OperatorDocumentation post_stack_neighborhood_documentation(
    const processing::PostStackNeighborhoodProcessingOperation& op);
std::vector<quarvel_operators::OperatorParameterDoc> post_stack_neighborhood_parameter_docs(
    const processing::PostStackNeighborhoodProcessingOperation& op);

quarvel_operators::OperatorDocumentation gather_documentation(const processing::GatherProcessingOperation& op);
std::vector<quarvel_operators::OperatorParameterDoc> gather_parameter_docs(
    const processing::GatherProcessingOperation& op);

// The crop and the velocity scan are not operations of a variant family;
// their entry builders take these.
quarvel_operators::OperatorDocumentation crop_documentation();
std::vector<quarvel_operators::OperatorParameterDoc> crop_parameter_docs();
quarvel_operators::OperatorDocumentation velocity_scan_documentation();
std::vector<quarvel_operators::OperatorParameterDoc> velocity_scan_parameter_docs();

}  // namespace quarvel_seismic::contracts::operator_catalog
