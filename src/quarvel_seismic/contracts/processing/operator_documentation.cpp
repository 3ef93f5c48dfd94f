/*
 * Builds descriptive metadata for processing operators: help text and a list of parameter
 * descriptions, for trace-local, post-stack neighborhood and gather operations and for crop and
 * velocity scan. For the three variant families, the caller passes an operation and the
 * alternative it holds selects the result; its field values are not read for the parameter lists,
 * so defaults are fixed text rather than current settings. Help comes from constant tables here,
 * except for trace-local operations, whose text comes from their operation record. Parameter
 * entries all pass through parameter_doc, directly or by way of the number and enum helpers. There
 * is no mutable shared state, so calls can be made in any order.
 */
#include "quarvel_seismic/contracts/processing/operator_documentation.hpp"

#include <string>
#include <string_view>
#include <utility>

namespace quarvel_seismic::contracts::operator_catalog {

using quarvel_operators::OperatorDocumentation;
using quarvel_operators::OperatorParameterDoc;
namespace processing = quarvel_seismic::contracts::processing;

namespace {

// Holds views only, so the text must outlive the instance. The constant tables point at string
// literals, which last for the whole program; trace_local_documentation uses a temporary that is
// consumed within the same expression.
struct HelpText {
  std::string_view short_help;
  std::string_view help_markdown;
};

// Copies both views into owning strings, so the returned object stays valid after the source text
// is gone.
OperatorDocumentation documentation(const HelpText& t) {
  OperatorDocumentation d;
  d.short_help = std::string(t.short_help);
  d.help_markdown = std::string(t.help_markdown);
  // Set explicitly to no value: every operator documented through this function is published
  // without a help link.
  d.help_url = std::nullopt;
  return d;
}

// Rows are looked up by variant index, so their order must match the order of alternatives in
// PostStackNeighborhoodProcessingOperation. Index 1, for example, yields the Local Volume Stats
// text whatever type sits second in the variant.
constexpr HelpText kPostStackNeighborhoodHelp[] = {
    {"Compute a post-stack neighborhood similarity volume.",
     "Similarity compares each sample neighborhood against nearby traces over a finite inline, crossline, and "
     "vertical window. It is intended for continuity-style interpretation workflows."},
    {"Compute a local neighborhood statistic over a post-stack volume.",
     "Local Volume Stats evaluates a chosen statistic inside a spatial neighborhood window. It is useful for "
     "local attribute smoothing and texture-style measures."},
    {"Estimate local structural dip over a post-stack neighborhood window.",
     "Dip derives local structural orientation attributes from a post-stack neighborhood. The chosen output "
     "controls which dip representation is materialized."},
};
// Stops the build when an alternative is added or removed without a matching row, which keeps the
// index lookup within the table. It compares counts only: swapping two rows still compiles and
// would attach help to the wrong operator.
static_assert(std::size(kPostStackNeighborhoodHelp) ==
              std::variant_size_v<processing::PostStackNeighborhoodProcessingOperation>);

// Also indexed by variant position, so a row has to move together with its alternative in
// GatherProcessingOperation.
constexpr HelpText kGatherHelp[] = {
    {"Apply normal moveout correction across each selected gather.",
     "NMO Correction re-aligns reflection events using the supplied velocity model and interpolation mode. It is "
     "a gather-native conditioning step for prestack workflows."},
    {"Mute samples that exceed an allowed NMO stretch ratio.",
     "Stretch Mute suppresses samples where NMO correction would introduce excessive temporal stretch. It relies "
     "on the same velocity model family as NMO-style workflows."},
    {"Mute traces outside an allowed offset range.",
     "Offset Mute removes traces using simple minimum and maximum offset limits. It is often used before stack "
     "or analysis workflows to constrain gather aperture."},
};
static_assert(std::size(kGatherHelp) == std::variant_size_v<processing::GatherProcessingOperation>);

constexpr HelpText kCropHelp = {
    "Write a strict post-stack subvolume bounded by inline, xline, and vertical windows.",
    "Crop is a terminal subvolume derivation. It preserves sample values inside the requested bounds and emits a "
    "new geometry-limited seismic asset."};

constexpr HelpText kVelocityScanHelp = {
    "Compute a prestack offset-gather semblance panel with optional picked velocity guidance.",
    "Velocity Scan is an analysis workflow over offset gathers. It does not materialize a derived seismic asset; "
    "instead it returns semblance-style analysis output for interpretation and picking."};

// Shared by the lowpass, highpass and bandpass branches so that their trailing entries stay
// identical. Each list has a single option, which is also the default; a new mode added here shows
// up for all three filters.
std::vector<OperatorParameterDoc> filter_phase_window_docs() {
  return {enum_parameter_doc("phase", "Phase", "Phase mode used by the spectral filter.", "zero", {"zero"}),
          enum_parameter_doc("window", "Window", "Transition window used in the taper region.", "cosine_taper",
                             {"cosine_taper"})};
}

// Fixes the unit and limits common to corner frequencies. The upper limit is the word "Nyquist",
// not a number, because it depends on the sample interval of the data; code reading these limits
// cannot assume they parse as numbers. The pointers must be non-null, since each is turned into a
// std::string.
OperatorParameterDoc hz_doc(const char* name, const char* label, const char* description, const char* default_value) {
  return number_parameter_doc(name, label, description, default_value, "Hz", "0", "Nyquist");
}

// Common leading parameters of every post-stack neighborhood operator. Stepouts count neighbors on
// each side, so the defaults of 1 and 1 describe 3 inlines by 3 crosslines around the center, 9
// traces in all. A stepout of 0 is within the stated minimum and leaves just the center line in
// that direction, while the gate has to be positive.
std::vector<OperatorParameterDoc> neighborhood_window_docs() {
  return {
      number_parameter_doc("gate_ms", "Gate", "Vertical analysis gate for the neighborhood operator.", "24.0", "ms",
                           "positive", std::nullopt),
      number_parameter_doc("inline_stepout", "Inline Stepout", "Number of neighboring inlines included on each side.",
                           "1", "traces", "0", std::nullopt),
      number_parameter_doc("xline_stepout", "Xline Stepout", "Number of neighboring crosslines included on each side.",
                           "1", "traces", "0", std::nullopt)};
}

}  // namespace

// The single place where an entry is filled in. Arguments are taken by value and moved into the
// fields, so temporaries cost no extra string copies. Nothing is validated: limits, defaults and
// options are stored as the text given, and an absent optional stays absent instead of becoming an
// empty string.
OperatorParameterDoc parameter_doc(std::string name, std::string label, std::string description, std::string value_kind,
                                   bool required, std::optional<std::string> default_value,
                                   std::optional<std::string> units, std::vector<std::string> options,
                                   std::optional<std::string> minimum, std::optional<std::string> maximum) {
  OperatorParameterDoc d;
  d.name = std::move(name);
  d.label = std::move(label);
  d.description = std::move(description);
  d.value_kind = std::move(value_kind);
  d.required = required;
  d.default_value = std::move(default_value);
  d.units = std::move(units);
  d.options = std::move(options);
  d.minimum = std::move(minimum);
  d.maximum = std::move(maximum);
  return d;
}

// Marks the parameter as required even when default_value is absent; the crop bounds rely on this
// to say that a value is needed and none is suggested. The options list is left empty because it
// has meaning only for enums.
OperatorParameterDoc number_parameter_doc(std::string name, std::string label, std::string description,
                                          std::optional<std::string> default_value, std::optional<std::string> units,
                                          std::optional<std::string> minimum, std::optional<std::string> maximum) {
  return parameter_doc(std::move(name), std::move(label), std::move(description), "number", true,
                       std::move(default_value), std::move(units), {}, std::move(minimum), std::move(maximum));
}

// The default is not checked against the options, so callers must pass one that appears in the
// list, spelled identically. Units and limits are left absent.
OperatorParameterDoc enum_parameter_doc(std::string name, std::string label, std::string description,
                                        std::string default_value, std::vector<std::string> options) {
  return parameter_doc(std::move(name), std::move(label), std::move(description), "enum", true,
                       std::move(default_value), std::nullopt, std::move(options), std::nullopt, std::nullopt);
}

// Unlike the other families, this one has no table here: the text is read from the operation's
// record, so changes to trace-local help belong there. The text is copied before the function
// returns, so the result does not depend on the record's lifetime.
OperatorDocumentation trace_local_documentation(const processing::TraceLocalProcessingOperation& op) {
  const auto& record = processing::operation_record(op);
  return documentation({record.short_help, record.help_markdown});
}

// Tests the held alternative branch by branch. An alternative with no branch here gets an empty
// list and no compile error, so a new operation that takes parameters needs its own branch.
// Entries keep the order in which they are pushed.
std::vector<OperatorParameterDoc> trace_local_parameter_docs(const processing::TraceLocalProcessingOperation& op) {
  std::vector<OperatorParameterDoc> docs;
  // Takes the vector by value so that its elements can be moved out into docs.
  auto append = [&docs](std::vector<OperatorParameterDoc> more) {
    for (auto& d : more) docs.push_back(std::move(d));
  };
  if (std::holds_alternative<processing::AmplitudeScalar>(op)) {
    docs.push_back(number_parameter_doc("factor", "Factor", "Linear multiplier applied to every trace sample.", "1.0",
                                        std::nullopt, std::nullopt, std::nullopt));
  } else if (std::holds_alternative<processing::AgcRms>(op)) {
    docs.push_back(number_parameter_doc("window_ms", "Window", "Centered RMS window length used for AGC balancing.",
                                        "500.0", "ms", "positive", std::nullopt));
  } else if (std::holds_alternative<processing::PhaseRotation>(op)) {
    docs.push_back(number_parameter_doc("angle_degrees", "Angle", "Constant phase rotation angle applied to the trace.",
                                        "0.0", "degrees", "-180", "180"));
  } else if (std::holds_alternative<processing::LowpassFilter>(op)) {
    docs.push_back(hz_doc("f3_hz", "F3", "Pass-band corner before tapering to zero.", "10.0"));
    docs.push_back(hz_doc("f4_hz", "F4", "Stop-band corner where the response reaches zero.", "20.0"));
    append(filter_phase_window_docs());
  } else if (std::holds_alternative<processing::HighpassFilter>(op)) {
    docs.push_back(hz_doc("f1_hz", "F1", "Stop-band corner before the low-cut taper begins.", "5.0"));
    docs.push_back(hz_doc("f2_hz", "F2", "Pass-band corner after the low-cut taper ends.", "10.0"));
    append(filter_phase_window_docs());
  } else if (std::holds_alternative<processing::BandpassFilter>(op)) {
    docs.push_back(hz_doc("f1_hz", "F1", "Low stop corner.", "5.0"));
    docs.push_back(hz_doc("f2_hz", "F2", "Low pass corner.", "10.0"));
    docs.push_back(hz_doc("f3_hz", "F3", "High pass corner.", "50.0"));
    docs.push_back(hz_doc("f4_hz", "F4", "High stop corner.", "60.0"));
    append(filter_phase_window_docs());
  } else if (std::holds_alternative<processing::VolumeArithmetic>(op)) {
    docs.push_back(enum_parameter_doc("operator", "Operator",
                                      "Sample-wise arithmetic mode applied to the secondary volume.", "add",
                                      {"add", "subtract", "multiply", "divide"}));
    // The project's requests carry the second volume under this name.
    docs.push_back(parameter_doc("secondary_input", "Secondary Input",
                                 "Reference to a second compatible seismic volume.", "seismic_asset_ref", true,
                                 std::nullopt, std::nullopt, {}, std::nullopt, std::nullopt));
  }
  return docs;
}

// The operation must hold a value, because its index is used directly as the row number.
OperatorDocumentation post_stack_neighborhood_documentation(
    const processing::PostStackNeighborhoodProcessingOperation& op) {
  return documentation(kPostStackNeighborhoodHelp[op.index()]);
}

std::vector<OperatorParameterDoc> post_stack_neighborhood_parameter_docs(
    const processing::PostStackNeighborhoodProcessingOperation& op) {
  // The window entries come first for every alternative. One that is neither LocalVolumeStats nor
  // Dip returns just these three, which is the complete list for an operator without a choice of
  // its own.
  auto docs = neighborhood_window_docs();
  if (std::holds_alternative<processing::LocalVolumeStats>(op)) {
    docs.push_back(enum_parameter_doc("statistic", "Statistic", "Neighborhood statistic to materialize.", "rms",
                                      {"mean", "rms", "variance", "minimum", "maximum"}));
  } else if (std::holds_alternative<processing::Dip>(op)) {
    docs.push_back(enum_parameter_doc("output", "Dip Output", "Dip representation to materialize.", "inline",
                                      {"inline", "xline", "azimuth", "abs_dip"}));
  }
  return docs;
}

OperatorDocumentation gather_documentation(const processing::GatherProcessingOperation& op) {
  return documentation(kGatherHelp[op.index()]);
}

// Handles two alternatives explicitly and treats whatever remains as the offset mute. A further
// gather operation would therefore be described with offset limits unless it gets its own test
// above the final return.
std::vector<OperatorParameterDoc> gather_parameter_docs(const processing::GatherProcessingOperation& op) {
  if (std::holds_alternative<processing::NmoCorrection>(op)) {
    // Built with parameter_doc because a velocity model is neither a number nor an enum; its value
    // kind carries its own tag, and it has no default.
    return {parameter_doc("velocity_model", "Velocity Model", "Velocity definition used for NMO correction.",
                          "velocity_model", true, std::nullopt, std::nullopt, {}, std::nullopt, std::nullopt),
            enum_parameter_doc("interpolation", "Interpolation", "Interpolation mode used during gather resampling.",
                               "linear", {"linear"})};
  }
  if (std::holds_alternative<processing::StretchMute>(op)) {
    return {parameter_doc("velocity_model", "Velocity Model", "Velocity definition used to evaluate NMO stretch.",
                          "velocity_model", true, std::nullopt, std::nullopt, {}, std::nullopt, std::nullopt),
            number_parameter_doc("max_stretch_ratio", "Max Stretch Ratio",
                                 "Maximum allowed fractional NMO stretch before muting.", "0.3", std::nullopt, "0",
                                 std::nullopt)};
  }
  return {number_parameter_doc("min_offset", "Min Offset", "Optional minimum offset to retain.", "0.0", "m",
                               std::nullopt, std::nullopt),
          number_parameter_doc("max_offset", "Max Offset", "Optional maximum offset to retain.", "2500.0", "m",
                               std::nullopt, std::nullopt)};
}

OperatorDocumentation crop_documentation() { return documentation(kCropHelp); }

// No bound has a default, since sensible values depend on the survey being cropped. The vertical
// limits are given as phrases that refer to the dataset, not as numbers, and the inline and
// crossline entries state no limits. Both ends of each range are inclusive, so equal minimum and
// maximum inlines describe one inline.
std::vector<OperatorParameterDoc> crop_parameter_docs() {
  return {number_parameter_doc("inline_min", "Inline Min", "Inclusive minimum inline index for the output subvolume.",
                               std::nullopt, "survey index", std::nullopt, std::nullopt),
          number_parameter_doc("inline_max", "Inline Max", "Inclusive maximum inline index for the output subvolume.",
                               std::nullopt, "survey index", std::nullopt, std::nullopt),
          number_parameter_doc("xline_min", "Xline Min", "Inclusive minimum crossline index for the output subvolume.",
                               std::nullopt, "survey index", std::nullopt, std::nullopt),
          number_parameter_doc("xline_max", "Xline Max", "Inclusive maximum crossline index for the output subvolume.",
                               std::nullopt, "survey index", std::nullopt, std::nullopt),
          number_parameter_doc("z_min_ms", "Z Min", "Inclusive minimum vertical bound for the output subvolume.",
                               std::nullopt, "ms", "dataset minimum", "dataset maximum"),
          number_parameter_doc("z_max_ms", "Z Max", "Inclusive maximum vertical bound for the output subvolume.",
                               std::nullopt, "ms", "dataset minimum", "dataset maximum")};
}

OperatorDocumentation velocity_scan_documentation() { return documentation(kVelocityScanHelp); }

// The scan range has no defaults or stated limits; only the step is restricted, to positive
// values, as a zero step would never advance through the range. The gather selector uses its own
// value kind and so goes through parameter_doc.
std::vector<OperatorParameterDoc> velocity_scan_parameter_docs() {
  return {parameter_doc("gather_selector", "Gather Selector", "Selects the prestack gather to analyze.",
                        "gather_selector", true, std::nullopt, std::nullopt, {}, std::nullopt, std::nullopt),
          number_parameter_doc("velocity_min_m_per_s", "Velocity Min", "Minimum scan velocity.", std::nullopt, "m/s",
                               std::nullopt, std::nullopt),
          number_parameter_doc("velocity_max_m_per_s", "Velocity Max", "Maximum scan velocity.", std::nullopt, "m/s",
                               std::nullopt, std::nullopt),
          number_parameter_doc("velocity_step_m_per_s", "Velocity Step", "Sampling increment in velocity space.",
                               std::nullopt, "m/s", "positive", std::nullopt)};
}

}  // namespace quarvel_seismic::contracts::operator_catalog
