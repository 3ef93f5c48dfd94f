/*
 * Creates and changes the record of which coordinate reference a store was found with and which
 * one is in effect. An import sets both to the same reference; a later override replaces only the
 * effective one, so the detected one remains available to return to. The binding and the survey's
 * own reference are updated in the same call to keep them in step.
 */
#include "quarvel_seismic/contracts/coordinate_reference.hpp"

#include <algorithm>

#include "quarvel_platform/text/utf8.hpp"

namespace quarvel_seismic::contracts::domain {

namespace text = quarvel_platform::text;

std::optional<CoordinateReferenceBinding> imported_coordinate_reference_binding(
    const std::optional<CoordinateReferenceDescriptor>& declared, CoordinateReferenceSource source) {
  if (!declared) return std::nullopt;
  return CoordinateReferenceBinding{declared, declared, source, {}};
}

namespace {

std::optional<std::string> given(const std::optional<std::string>& s) {
  if (!s) return std::nullopt;
  std::string_view t = text::trim(*s);
  if (t.empty()) return std::nullopt;
  return std::string(t);
}

void drop_override_note(std::vector<std::string>& notes) {
  std::erase_if(notes, [](const std::string& n) { return n == kUserOverrideNote; });
}

}  // namespace

void apply_native_coordinate_reference_override(std::optional<CoordinateReferenceBinding>& binding,
                                                std::optional<CoordinateReferenceDescriptor>* spatial_reference,
                                                const std::optional<std::string>& id,
                                                const std::optional<std::string>& name) {
  const std::optional<std::string> new_id = given(id);
  const std::optional<std::string> new_name = given(name);
  CoordinateReferenceBinding b =
      binding ? *binding
              : CoordinateReferenceBinding{std::nullopt, std::nullopt, CoordinateReferenceSource::Unknown, {}};

  if (new_id || new_name) {
    CoordinateReferenceDescriptor reference;
    // Starting from the reference in use keeps its datum and unit, which the caller cannot supply
    // here.
    if (b.effective) reference = *b.effective;
    else if (b.detected) reference = *b.detected;
    else if (spatial_reference && *spatial_reference) reference = **spatial_reference;
    if (new_id) {
      reference.id = new_id;
      if (new_name) reference.name = new_name;
    } else {
      // The old identifier belongs to the replaced reference, so a name given alone must clear it.
      reference.id.reset();
      reference.name = new_name;
    }
    b.effective = reference;
    b.source = CoordinateReferenceSource::UserOverride;
    // Removing the note before adding it keeps a single copy after repeated overrides.
    drop_override_note(b.notes);
    b.notes.emplace_back(kUserOverrideNote);
    binding = std::move(b);
    if (spatial_reference) *spatial_reference = reference;
    return;
  }

  // With neither identifier nor name given, the detected reference becomes effective again.
  if (b.detected) {
    b.effective = b.detected;
    drop_override_note(b.notes);
    if (spatial_reference) *spatial_reference = b.detected;
    binding = std::move(b);
    return;
  }

  // Nothing was detected to fall back on, so binding and survey reference are both cleared.
  binding.reset();
  if (spatial_reference) spatial_reference->reset();
}

bool is_epsg_reference(const std::optional<CoordinateReferenceDescriptor>& reference) {
  if (!reference || !reference->id) return false;
  // Only the prefix is tested: "epsg:4326" passes, and so does "EPSG:" without a number.
  return text::ascii_upper(text::trim(*reference->id)).starts_with("EPSG:");
}

}  // namespace quarvel_seismic::contracts::domain
