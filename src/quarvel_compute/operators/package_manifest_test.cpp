// Reading, validating and writing operator package manifests; catalog
// entries of their operators.

#include "quarvel_compute/operators/package_manifest.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "quarvel_compute/testing/las_outcome.hpp"
#include "quarvel_platform/fs/files.hpp"
#include "quarvel_platform/fs/tree.hpp"

namespace quarvel_compute::operators {
namespace {

using testing::outcome;
namespace json = quarvel_platform::json;

// Builds manifest texts from small string pieces and checks how they are read, validated, written
// and turned into catalog entries. The helpers nest: `op` makes one operator, `with_ops` joins
// operators into a list, `package` adds the braces, and `head_with` varies one part of the shared
// head. `outcome` turns a call into "ok" or its error text, so one table can hold successes and
// failures. Error texts include column numbers, so the exact length of the helper strings is part
// of what is tested.
const std::string kBom = "\xEF\xBB\xBF";

// Builds a log operator with its required keys and leaves out `input_specs`, `parameters` and
// `tags`. Arguments are pasted in without escaping, so a quote in `id` or `name` would break the
// JSON. `extra` has to begin with its own comma, because it follows the last key directly.
std::string op(std::string_view id, std::string_view name = "Smooth", std::string_view extra = "") {
  return std::string(R"({"id":")") + std::string(id) + R"(","provider":"acme","name":")" + std::string(name) +
         R"(","asset_family":"Log","category":"Filters","description":"Smooths a curve.",)"
         R"("default_output_mnemonic":"SMOOTH","output_curve_type":"Computed",)"
         R"("output_lifecycle":"derived_asset","deterministic":true,"stability":"preview")" +
         std::string(extra) + "}";
}

// The package keys without braces, so that callers can edit them and append more. It has no
// `entrypoint`, which suits the host runtime.
constexpr std::string_view kHead =
    R"("schema_version":1,"package_name":"acme-ops","package_version":"1.0.0","provider":"acme",)"
    R"("runtime":"host","compatibility":{"quarvel_api":"0.1.0"})";

// The comma is added only when there is a tail. An empty tail therefore gives valid JSON with no
// `operators` key at all, which `with_ops` cannot produce, since it writes at least an empty list.
std::string package(std::string_view head, std::string_view tail) {
  std::string s = "{" + std::string(head);
  if (!tail.empty()) s += "," + std::string(tail);
  return s + "}";
}

// The comma goes before each operator except the first. With no operators the result holds
// "operators":[], a present but empty list.
std::string with_ops(std::string_view head, const std::vector<std::string>& ops) {
  std::string list;
  for (const auto& o : ops) list += (list.empty() ? "" : ",") + o;
  return package(head, R"("operators":[)" + list + "]");
}

// Replaces the first match in a fresh copy of `kHead`, so edits from two calls do not add up. If
// the text to replace is not found, `replace` throws std::out_of_range; a mistyped pattern then
// fails the test instead of quietly checking the unedited head. An empty `by` deletes the match,
// which is how the `schema_version` key is removed.
std::string head_with(std::string_view replace, std::string_view by) {
  std::string h(kHead);
  h.replace(h.find(replace), replace.size(), by);
  return h;
}

TEST(OperatorPackageManifest, ReadingTable) {
  const std::string valid = with_ops(kHead, {op("acme:smooth")});
  const std::string python = head_with(R"("runtime":"host")", R"("runtime":"python")");
  struct Case {
    const char* what;
    std::string text;
    std::string expected;
  };
  // Columns follow from the text itself. The missing `schema_version` is noticed at the final
  // brace, and that text is 416 characters long. `Python` is reported at 108, the closing quote of
  // the value: 90 characters before the runtime key, 10 for the key and colon, 8 for the quoted
  // word. The repeated `provider` is reported at 100, where the second key ends. Changing `kHead`
  // or `op` moves these numbers.
  const std::vector<Case> cases = {
      {"valid", valid, "ok"},
      {"one leading mark", kBom + valid, "ok"},
      {"several leading marks", kBom + kBom + kBom + valid, "ok"},
      {"a mark between tokens", "{" + kBom + valid.substr(1),
       "Serialization error: key must be a string at line 1 column 2"},
      {"schema 2", with_ops(head_with(R"("schema_version":1)", R"("schema_version":2)"), {op("acme:smooth")}),
       "Validation error: unsupported operator package manifest schema version '2'"},
      {"no schema", with_ops(head_with(R"("schema_version":1,)", ""), {op("acme:smooth")}),
       "Serialization error: missing field `schema_version` at line 1 column 416"},
      {"no operators key", package(kHead, ""),
       "Validation error: operator package manifests must declare at least one operator"},
      {"empty operators", with_ops(kHead, {}),
       "Validation error: operator package manifests must declare at least one operator"},
      {"blank version",
       with_ops(head_with(R"("package_version":"1.0.0")", R"("package_version":"   ")"), {op("acme:smooth")}),
       "Validation error: field 'package_version' must not be empty"},
      {"blank api", with_ops(head_with(R"("quarvel_api":"0.1.0")", R"("quarvel_api":"\u3000\t")"), {op("a:b")}),
       "Validation error: field 'compatibility.quarvel_api' must not be empty"},
      {"name with spaces around a word",
       with_ops(head_with(R"("package_name":"acme-ops")", R"("package_name":"  acme  ")"), {op("a:b")}), "ok"},
      {"python without entrypoint", with_ops(python, {op("acme:smooth")}),
       "Validation error: python operator packages require an entrypoint"},
      {"python with null entrypoint", package(python, R"("entrypoint":null,"operators":[)" + op("a:b") + "]"),
       "Validation error: python operator packages require an entrypoint"},
      {"python with blank entrypoint", package(python, R"("entrypoint":"  ","operators":[)" + op("a:b") + "]"),
       "Validation error: field 'entrypoint' must not be empty"},
      {"python with entrypoint", package(python, R"("entrypoint":"ops.main","operators":[)" + op("a:b") + "]"), "ok"},
      {"host with blank entrypoint", package(kHead, R"("entrypoint":" ","operators":[)" + op("a:b") + "]"), "ok"},
      {"blank name beats a later duplicate", with_ops(kHead, {op("a:one"), op("a:two", " "), op("a:one")}),
       "Validation error: field 'operator.name' must not be empty"},
      {"duplicate id", with_ops(kHead, {op("a:one"), op("a:two"), op("a:one")}),
       "Validation error: duplicate operator id 'a:one'"},
      {"ids differing in case or spacing", with_ops(kHead, {op("a:one"), op("A:One"), op(" a:one ")}), "ok"},
      {"unknown keys at every level",
       package(head_with(R"({"quarvel_api":"0.1.0"})", R"({"quarvel_api":"0.1.0","min_api":"0"})"),
               R"("homepage":"x","operators":[)" + op("a:b", "Smooth", R"(,"icon":{"svg":true})") + "]"),
       "ok"},
      {"Python capitalised", with_ops(head_with(R"("runtime":"host")", R"("runtime":"Python")"), {op("a:b")}),
       "Serialization error: unknown variant `Python`, expected `host` or `python` at line 1 column 108"},
      {"duplicate key", with_ops(head_with(R"("provider":"acme")", R"("provider":"acme","provider":"x")"), {op("a:b")}),
       "Serialization error: duplicate field `provider` at line 1 column 100"},
  };
  // The case name is printed on failure, since the manifest text alone would be hard to tell apart
  // from its neighbours. The parsed manifest is discarded; this table checks only whether reading
  // succeeds or how it fails.
  for (const Case& c : cases)
    EXPECT_EQ(outcome([&] { parse_operator_package_manifest(c.text); }), c.expected) << c.what;
}

TEST(OperatorPackageManifest, MarksAndSpacesAreKeptWhereTheyAreText) {
  // One mark sits inside the package name, behind the two leading ones. Stripping stops at the
  // opening brace, so the inner mark and the leading space must survive.
  const auto m = parse_operator_package_manifest(
      kBom + kBom +
      with_ops(head_with(R"("package_name":"acme-ops")", "\"package_name\":\" acme" + kBom + "\""), {op("a:b")}));
  EXPECT_EQ(m.package_name, " acme" + kBom);
  // Comparing whole manifests shows that a leading mark leaves no trace in any member.
  EXPECT_EQ(parse_operator_package_manifest(kBom + with_ops(kHead, {op("a:b")})),
            parse_operator_package_manifest(with_ops(kHead, {op("a:b")})));
}

TEST(OperatorPackageManifest, FilesThatCannotBeReadAreIoErrors) {
  auto dir = quarvel_platform::fs::TempDir::create("operator-manifest-");
  const auto file = dir.path() / "operator-package.json";
  // The byte 0xFF never occurs in valid UTF-8. It sits inside an operator name, so the surrounding
  // JSON is well formed and only the encoding check can refuse the file.
  quarvel_platform::fs::write_file(file, with_ops(kHead, {op("a:b", "Sm\xFFooth")}));
  EXPECT_EQ(outcome([&] { load_operator_package_manifest(file); }), "I/O error: stream did not contain valid UTF-8");
  // The numbers 21 and 2 in these messages are the Linux error codes for a directory and for a
  // missing file, so the expected texts depend on the platform.
  EXPECT_EQ(outcome([&] { load_operator_package_manifest(dir.path()); }), "I/O error: Is a directory (os error 21)");
  EXPECT_EQ(outcome([&] { load_operator_package_manifest(dir.path() / "missing.json"); }),
            "I/O error: No such file or directory (os error 2)");
  // Overwrites the bad file at the same path. It shows that a leading mark also gets through the
  // file reader, since U+FEFF is valid UTF-8, and is dropped by the parser afterwards.
  quarvel_platform::fs::write_file(file, kBom + with_ops(kHead, {op("a:b")}));
  EXPECT_EQ(load_operator_package_manifest(file).operators.at(0).id, "a:b");
}

TEST(OperatorPackageManifest, WritesEveryKeyInOrder) {
  // Keys in another order, optional lists left out.
  const std::string text =
      R"({"operators":[{"tags":["x"],"stability":"stable","deterministic":false,"output_lifecycle":"view_only",)"
      R"("output_curve_type":"GammaRay","default_output_mnemonic":"M","description":"D","category":"C",)"
      R"("asset_family":"TopSet","name":"N","provider":"p","id":"p:n"}],"compatibility":{"quarvel_api":"2"},)"
      R"("runtime":"host","provider":"acme","package_version":"3","package_name":"pkg","schema_version":1})";
  const auto m = parse_operator_package_manifest(text);
  // The output follows the order of the record definitions, not of the input: `schema_version`
  // came last and is written first. The absent entrypoint appears as null, and the lists left out
  // appear as [].
  EXPECT_EQ(json::to_compact(m),
            R"({"schema_version":1,"package_name":"pkg","package_version":"3","provider":"acme","runtime":"host",)"
            R"("compatibility":{"quarvel_api":"2"},"entrypoint":null,"operators":[{"id":"p:n","provider":"p",)"
            R"("name":"N","asset_family":"TopSet","category":"C","description":"D","default_output_mnemonic":"M",)"
            R"("output_curve_type":"GammaRay","input_specs":[],"parameters":[],"output_lifecycle":"view_only",)"
            R"("deterministic":false,"stability":"stable","tags":["x"]}]})");
  // Reads the indented form back through the parser, so it checks validation as well as layout.
  // The null entrypoint has to return as absent for the two manifests to be equal.
  EXPECT_EQ(parse_operator_package_manifest(json::to_pretty(m)), m);
}

TEST(OperatorPackageManifest, CatalogEntries) {
  // The first list describes the curves and the second names the numeric ones. Both curves appear
  // in both lists, and there is no bulk density curve, so the second operator has nothing to bind.
  const LogCatalogContext context{{CurveSemanticDescriptor{"DEPT", "DEPT", "m", CurveSemanticType::Depth, {}, {}},
                                   CurveSemanticDescriptor{"GR", "GR", "gAPI", CurveSemanticType::GammaRay, {}, {}}},
                                  {"DEPT", "GR"}};
  // The three operators cover a match, a failed match and a family without curve binding. The last
  // is written out in full because `op` fixes the asset family to Log.
  const auto m = parse_operator_package_manifest(with_ops(
      kHead,
      {op("acme:gr", "Gr",
          R"(,"input_specs":[{"SingleCurve":{"parameter_name":"gr","allowed_types":["GammaRay"]}}],"tags":["t"],)"
          R"("parameters":[{"Number":{"name":"w","label":"W","description":"Width"}}])"),
       op("acme:rhob", "Rhob",
          R"(,"input_specs":[{"SingleCurve":{"parameter_name":"rhob","allowed_types":["BulkDensity"]}}])"),
       R"({"id":"acme:tops","provider":"acme","name":"Tops","asset_family":"TopSet","category":"C",)"
       R"("description":"D","default_output_mnemonic":"T","output_curve_type":"Computed",)"
       R"("input_specs":[{"SingleCurve":{"parameter_name":"gr","allowed_types":[]}}],)"
       R"("output_lifecycle":"analysis_only","deterministic":false,"stability":"internal"})"}));

  const auto gr = available_catalog_entry_for_operator(m.operators[0], &context);
  // `DEPT` is numeric too but has type Depth, which the spec does not allow, so `GR` is the sole
  // match. The parameter gave no default, limits or unit, and these are written as null.
  EXPECT_EQ(json::to_compact(gr),
            R"({"metadata":{"id":"acme:gr","provider":"acme","name":"Gr","category":"Filters",)"
            R"("description":"Smooths a curve.","default_output_mnemonic":"SMOOTH","output_curve_type":"Computed",)"
            R"("tags":["t"]},"input_specs":[{"SingleCurve":{"parameter_name":"gr","allowed_types":["GammaRay"]}}],)"
            R"("parameters":[{"Number":{"name":"w","label":"W","description":"Width","default":null,"min":null,)"
            R"("max":null,"unit":null}}],"binding_candidates":[{"parameter_name":"gr","allowed_types":["GammaRay"],)"
            R"("matches":[{"curve_name":"GR","original_mnemonic":"GR","semantic_type":"GammaRay","unit":"gAPI"}]}],)"
            R"("availability":"Available"})");
  // The raw string needs the delimiter j because the message contains a closing parenthesis
  // followed by a quote, which would end a plain raw string early.
  EXPECT_EQ(json::to_compact(available_catalog_entry_for_operator(m.operators[1], &context).availability),
            R"j({"Unavailable":{"reasons":["no compatible curve matches 'rhob' (Bulk Density)"]}})j");
  // The same operator that was Unavailable above becomes Available here. Without a context no
  // candidates are computed, so nothing can be reported as unmatched; Available does not mean that
  // a curve was found.
  const auto without_context = available_catalog_entry_for_operator(m.operators[1], nullptr);
  EXPECT_TRUE(without_context.binding_candidates.empty());
  EXPECT_EQ(json::to_compact(without_context.availability), R"("Available")");
  // A top-set operator never binds curves, even with a log context.
  const auto tops = available_catalog_entry_for_operator(m.operators[2], &context);
  EXPECT_TRUE(tops.binding_candidates.empty());
  // The specs are copied into the entry even though they were not used to look for curves.
  EXPECT_EQ(tops.input_specs, m.operators[2].input_specs);
  EXPECT_EQ(json::to_compact(tops.availability), R"("Available")");
}

}  // namespace
}  // namespace quarvel_compute::operators
