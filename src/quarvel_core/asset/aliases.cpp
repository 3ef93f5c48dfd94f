/*
 * Maps free-form curve names and units onto fixed vocabularies by comparing whole strings. Input
 * is trimmed and raised to ASCII upper case, then looked up in one of two function-local tables
 * or, for the index kind, compared with four literals. A name or unit outside the vocabulary gives
 * an empty optional or `Unknown`, never an error.
 */
#include "quarvel_core/asset/aliases.hpp"

#include <array>
#include <initializer_list>
#include <span>

#include "quarvel_platform/text/utf8.hpp"

namespace quarvel_core::asset {

namespace text = quarvel_platform::text;

namespace {

// Forms must be written in upper case, because the input is upper-cased before the comparison; a
// lower-case form would never match.
struct AliasRow {
  std::string_view name;
  std::initializer_list<std::string_view> forms;
};

// The tables are built on first use: as namespace-scope objects their
// initializer lists would be filled by a static initialiser in every command.
std::span<const AliasRow> aliases() {
  static const AliasRow rows[] = {
      {"depth", {"DEPT", "DEPTH"}},
      {"time", {"TIME", "ETIM"}},
      {"gamma_ray", {"GR", "GAMN", "GRC", "GRAX", "GR1AX"}},
      {"bulk_density", {"RHOB", "RHO", "RHOZ", "DEN", "DENS", "BDCX"}},
      {"neutron_porosity", {"NPHI", "NPLX", "CNL"}},
      {"sonic", {"DT", "DTC", "DTCO", "AC"}},
      {"shear_sonic", {"DTS", "DTSM", "DTSH"}},
      {"p_velocity", {"VP", "PVEL", "P_VEL"}},
      {"s_velocity", {"VS", "SVEL", "S_VEL"}},
      {"spontaneous_potential", {"SP", "SPBL"}},
      {"deep_resistivity", {"ILD", "RESD"}},
      {"medium_resistivity", {"ILM", "RESM"}},
      {"shallow_resistivity", {"SFLA", "RESS", "MSFL", "RX0", "RXO"}},
  };
  // The span outlives the call only because `rows` is static, which also keeps the arrays behind
  // the initializer lists alive.
  return rows;
}

struct UnitRow {
  std::string_view result;
  std::initializer_list<std::string_view> forms;
};

// The last two metre forms are the UTF-8 bytes of Cyrillic "метер" and "м"
// read as windows-1252, as mis-decoded files carry them.
std::span<const UnitRow> depth_units() {
  static const UnitRow rows[] = {
      {"FT", {"FT", "F", "FEET", "FOOT"}},
      {"M",
       {"M", "METER", "METERS", "METRE", "METRES",
        "\xC3\x90\xC2\xBC\xC3\x90\xC2\xB5\xC3\x91\xE2\x80\x9A\xC3\x90\xC2\xB5\xC3\x91\xE2\x82\xAC",
        "\xC3\x90\xC2\xBC"}},
      {".1IN", {".1IN", "0.1IN", ".1INCH", "0.1INCH"}},
  };
  return rows;
}

std::string normalized_mnemonic(std::string_view m) { return text::ascii_upper(text::trim(m)); }

}  // namespace

CanonicalAlias derive_canonical_alias(std::string_view mnemonic, std::string_view unit) {
  CanonicalAlias alias;
  std::string m = normalized_mnemonic(mnemonic);
  // The scan does not stop at a match, so a form listed in two rows would take the name of the
  // later one.
  for (const auto& row : aliases())
    for (auto form : row.forms)
      if (form == m) alias.mnemonic = std::string(row.name);
  std::string_view u = text::trim(unit);
  if (!u.empty()) alias.unit_hint = text::ascii_lower(u);
  return alias;
}

// Repeats the forms of the "depth" and "time" rows, so a form added there must be added here too.
IndexKind derive_index_kind(std::string_view mnemonic) {
  std::string m = normalized_mnemonic(mnemonic);
  if (m == "DEPT" || m == "DEPTH") return IndexKind::Depth;
  if (m == "TIME" || m == "ETIM") return IndexKind::Time;
  return IndexKind::Unknown;
}

std::optional<std::string> normalized_depth_unit(std::optional<std::string_view> unit) {
  if (!unit) return std::nullopt;
  // " 0.1in " becomes "0.1IN" and returns ".1IN"; a blank unit becomes "", which equals no form.
  std::string u = text::ascii_upper(text::trim(*unit));
  for (const auto& row : depth_units())
    for (auto form : row.forms)
      if (form == u) return std::string(row.result);
  return std::nullopt;
}

}  // namespace quarvel_core::asset
