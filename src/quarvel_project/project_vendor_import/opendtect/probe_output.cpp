/*
 * Reads what one run of the probe script printed, then sorts the object names out of it. The
 * output has to be valid UTF-8, not blank and parseable, tested in that order, and a failure is
 * thrown naming the program. The parsed response then goes through the grouping step, where a list
 * becomes a sorted group and other values become warnings, so one failed listing does not cost the
 * rest.
 */
#include "quarvel_project/project_vendor_import/opendtect/probe_output.hpp"

#include <algorithm>

#include <fmt/format.h>

#include "quarvel_core/error.hpp"
#include "quarvel_platform/text/utf8.hpp"

namespace quarvel_project::project_vendor_import::opendtect {

using quarvel_core::LasError;
namespace json = quarvel_platform::json;

namespace {

// Where the first byte that breaks UTF-8 sits, or none.
std::optional<std::size_t> first_invalid_utf8(std::string_view s) {
  std::size_t i = 0;
  while (i < s.size()) {
    const unsigned char c = static_cast<unsigned char>(s[i]);
    // The lead byte gives the length of the sequence; a stray continuation byte such as 0x80 gives
    // 0.
    std::size_t len = c < 0x80 ? 1 : (c >> 5) == 0x6 ? 2 : (c >> 4) == 0xE ? 3 : (c >> 3) == 0x1E ? 4 : 0;
    // Length 0 must return, or the loop would never advance. A sequence cut off by the end reports
    // its start: `ab` followed by a lone 0xC3 gives 2.
    if (len == 0 || i + len > s.size() || !quarvel_platform::text::is_valid_utf8(s.substr(i, len))) return i;
    i += len;
  }
  return std::nullopt;
}

}  // namespace

OpendtectOdbindProbeResponse read_opendtect_odbind_probe_output(std::string_view program, std::string_view out,
                                                                std::string_view err) {
  if (auto bad = first_invalid_utf8(out))
    throw LasError::validation(fmt::format(
        "Runtime probe emitted non-UTF8 stdout for `{}`: invalid utf-8 sequence from index {}", program, *bad));
  // Standard error is decoded leniently, because its bytes were not checked.
  if (quarvel_platform::text::trim(out).empty())
    throw LasError::validation(fmt::format("Runtime probe `{}` did not emit JSON output. stderr: {}", program,
                                           quarvel_platform::text::trim(quarvel_platform::text::lossy_utf8(err))));
  try {
    return json::from_str<OpendtectOdbindProbeResponse>(out);
  } catch (const json::Error& e) {
    throw LasError::validation(fmt::format("Failed to parse runtime probe JSON from `{}`: {}", program, e.what()));
  }
}

ProbeObjectGroups probe_object_groups(const OpendtectOdbindProbeResponse& run, std::string_view program,
                                      std::string_view runtime) {
  ProbeObjectGroups out;
  for (const auto& [group, value] : run.object_names) {
    if (!value.is_array()) {
      // The fallback is the value itself as JSON; a string at `error.message` replaces it.
      std::string why = json::to_compact(value);
      if (value.is_object())
        for (const auto& m : value.members())
          if (m.key == "error" && m.value.is_object())
            for (const auto& e : m.value.members())
              if (e.key == "message" && e.value.is_string()) why = e.value.as_string();
      out.issues.push_back(
          vendor_issue(VendorProjectImportIssueSeverity::Warning, "vendor_runtime_object_group_unavailable",
                       fmt::format("Vendor runtime `{}` could not list object group `{}`: {}", runtime, group, why)));
      continue;
    }
    std::vector<std::string> names;
    try {
      // An array that cannot be read as strings refuses the whole output instead of adding a
      // warning.
      names = json::Codec<std::vector<std::string>>::read(value);
    } catch (const json::Error& e) {
      throw LasError::validation(fmt::format("Failed to parse runtime probe JSON from `{}`: {}", program, e.what()));
    }
    std::sort(names.begin(), names.end());
    // Copies the names, so it has to come before they are moved into the group.
    if (group == "Seismic Data") out.seismic_names.insert(names.begin(), names.end());
    out.groups.push_back({group, std::move(names)});
  }
  return out;
}

}  // namespace quarvel_project::project_vendor_import::opendtect
