/*
 * Pins the embedded catalog to fixed totals and texts, then holds it against what depends on it:
 * the dispatcher's usage lines, the printed JSON and the parser's reading rules. The tests that
 * use the shared catalog only read it, so they do not depend on each other's order. The reading
 * rules work on small inline texts instead. Adding or removing an operation touches several tests
 * at once: the total, the stability tally, perhaps the domain set, and the checks made by
 * position.
 */
#include "quarvel_cli/operation_catalog.hpp"

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "quarvel_cli/dispatch.hpp"
#include "quarvel_platform/json/value.hpp"

namespace oc = quarvel_cli::operation_catalog;
namespace json = quarvel_platform::json;

namespace {

TEST(OperationCatalog, EmbeddedCatalogHeader) {
  const auto& c = oc::operation_catalog();
  EXPECT_EQ(c.schema_version, 1u);
  EXPECT_EQ(c.catalog_name, "quarvel-operations");
  EXPECT_EQ(c.product, "Quarvel");
  // Fatal on a mismatch, because front() and back() below are undefined on an empty vector.
  ASSERT_EQ(c.operations.size(), 56u);
  EXPECT_EQ(c.operations.front().id, "quarvel.doctor");
  EXPECT_EQ(c.operations.back().id, "quarvel.open_package_session");
}

// Compares addresses, not contents: a second parse would give an equal catalog at another address
// and go unnoticed by ==.
TEST(OperationCatalog, ParsedOnceAndShared) {
  const oc::OperationCatalog* seen[4] = {};
  std::vector<std::thread> threads;
  // `i` is captured by value because the loop goes on changing it while the threads start. Each
  // thread writes only its own slot, and the joins come before the reads, so the array needs no
  // lock.
  for (int i = 0; i < 4; ++i) threads.emplace_back([&, i] { seen[i] = &oc::operation_catalog(); });
  for (auto& t : threads) t.join();
  for (auto* p : seen) EXPECT_EQ(p, &oc::operation_catalog());
}

TEST(OperationCatalog, ValuesFollowTheCatalogRules) {
  const auto& ops = oc::operation_catalog().operations;
  std::map<std::string, int> stability;
  std::set<std::string> domains, ids;
  for (const auto& op : ops) {
    SCOPED_TRACE(op.id);
    EXPECT_TRUE(ids.insert(op.id).second) << "duplicate id";
    // Searching backwards from position 0 can match only at index 0, which makes this a prefix
    // test.
    EXPECT_EQ(op.id.rfind("quarvel.", 0), 0u);
    EXPECT_EQ(op.owner, "quarvel");
    EXPECT_FALSE(op.summary.empty());
    EXPECT_EQ(op.summary.back(), '.');
    ++stability[op.stability];
    domains.insert(op.domain);
    // Surfaces and bindings must agree in both directions: a row listing only "host-cli" needs a
    // host_cli binding and must have no host_function. A surface with another name affects neither
    // flag.
    bool cli = false, api = false;
    for (const auto& s : op.surfaces) {
      cli |= s == "host-cli";
      api |= s == "host-api";
    }
    EXPECT_EQ(cli, op.bindings.host_cli.has_value());
    EXPECT_EQ(api, op.bindings.host_function.has_value());
  }
  // The counts add up to the 56 rows (28 + 26 + 2). A new stability word creates its own map
  // entry, so it fails here even if the total stays the same.
  EXPECT_EQ(stability, (std::map<std::string, int>{{"beta", 28}, {"preview", 26}, {"internal", 2}}));
  EXPECT_EQ(domains, (std::set<std::string>{"diagnostics", "las", "package", "validation", "project", "operators",
                                            "compute", "well-import", "vendor-import", "seismic", "ingest", "view",
                                            "map", "geometry", "seismic-analysis", "rock-physics", "session"}));
  // Row 8 is the one row that lists the command surface first.
  EXPECT_EQ(ops[7].surfaces, (std::vector<std::string>{"host-cli", "host-api"}));
  // Indexes count from 0, so this is row 9, with the surfaces the other way round from row 8.
  EXPECT_EQ(ops[8].surfaces, (std::vector<std::string>{"host-api", "host-cli"}));
  EXPECT_EQ(ops[18].summary,
            "Preview a trace-local seismic pipeline for a project survey asset using canonical asset-id requests.");
  EXPECT_EQ(ops[26].summary,
            "Run a velocity scan analysis for a project survey asset using canonical asset-id requests.");
}

// Every command word the dispatcher accepts is bound to exactly one operation.
TEST(OperationCatalog, CommandWordsAreTheDispatcherWords) {
  // Multisets keep repeats, so a word bound to two operations shows up as a difference that a set
  // would hide.
  std::multiset<std::string> bound;
  for (const auto& op : oc::operation_catalog().operations)
    if (op.bindings.host_cli) bound.insert(*op.bindings.host_cli);
  // "examples" is put in by hand, so the usage lines must not yield it as well: a second copy
  // would break the equality below.
  std::multiset<std::string> dispatched{"examples"};
  auto lines = quarvel_cli::usage_lines("q");
  for (std::size_t i = 1; i < lines.size(); ++i) {
    std::string rest = lines[i].substr(std::string("  q ").size());
    dispatched.insert(rest.substr(0, rest.find(' ')));
  }
  // One seeded word plus 49 from the usage lines. As each operation binds at most one word, 6 of
  // the 56 have no command.
  EXPECT_EQ(dispatched.size(), 50u);
  EXPECT_EQ(bound, dispatched);
}

TEST(OperationCatalog, PrintedFormHasBothBindingKeysInRecordOrder) {
  std::string text = quarvel_cli::render(oc::operation_catalog());
  // Parsed into a generic value, not back into the records, because only the generic form still
  // shows key order and explicit nulls.
  json::Value v = json::parse(text);
  ASSERT_TRUE(v.is_object());
  std::vector<std::string> keys;
  for (const auto& m : v.members()) keys.push_back(m.key);
  EXPECT_EQ(keys, (std::vector<std::string>{"schema_version", "catalog_name", "product", "operations"}));
  const auto& ops = v.find("operations")->items();
  ASSERT_EQ(ops.size(), 56u);
  for (std::size_t i = 0; i < ops.size(); ++i) {
    std::vector<std::string> op_keys, binding_keys;
    for (const auto& m : ops[i].members()) op_keys.push_back(m.key);
    EXPECT_EQ(op_keys,
              (std::vector<std::string>{"id", "summary", "owner", "domain", "stability", "surfaces", "bindings"}));
    for (const auto& m : ops[i].find("bindings")->members()) binding_keys.push_back(m.key);
    // An absent binding is printed as a null key, not left out, so both keys are expected on every
    // row.
    EXPECT_EQ(binding_keys, (std::vector<std::string>{"host_function", "host_cli"})) << i;
  }
  // Rows 0 to 6 have no host function; index 7 is the first that names one.
  for (std::size_t i = 0; i < 7; ++i) EXPECT_TRUE(ops[i].find("bindings")->find("host_function")->is_null());
  EXPECT_EQ(ops[7].find("bindings")->find("host_function")->as_string(), "quarvel_cli::generate_fixture_packages");
  EXPECT_NE(text.find("\"host_function\": null,\n        \"host_cli\": \"doctor\""), std::string::npos);
  // The embedded text of row 8 has the opposite key order.
  std::string_view raw = oc::operation_catalog_json();
  // The source text puts host_cli first here, which shows that the printed order comes from the
  // record description and not from the text that was parsed.
  EXPECT_NE(raw.find("{\"host_cli\": \"generate-fixture-packages\", \"host_function\""), std::string_view::npos);
}

struct ReadCase {
  const char* name;
  const char* text;
  const char* error;  // nullptr: reads
};

TEST(OperationCatalog, ReadingRules) {
  const std::vector<ReadCase> cases = {
      {"surfaces absent reads empty",
       R"({"schema_version":1,"catalog_name":"c","product":"p","operations":[
          {"id":"a","summary":"s","owner":"o","domain":"d","stability":"beta","bindings":{}}]})",
       nullptr},
      {"unknown keys ignored everywhere",
       R"({"schema_version":1,"x":2,"catalog_name":"c","product":"p","operations":[
          {"id":"a","summary":"s","owner":"o","domain":"d","stability":"beta","extra":[1],
           "bindings":{"host_cli":"w","other":true}}]})",
       nullptr},
      {"bindings missing",
       R"({"schema_version":1,"catalog_name":"c","product":"p","operations":[
          {"id":"a","summary":"s","owner":"o","domain":"d","stability":"beta"}]})",
       "missing field `bindings`"},
      {"id missing",
       R"({"schema_version":1,"catalog_name":"c","product":"p","operations":[
          {"summary":"s","owner":"o","domain":"d","stability":"beta","bindings":{}}]})",
       "missing field `id`"},
      {"duplicate key", R"({"schema_version":1,"schema_version":1,"catalog_name":"c","product":"p","operations":[]})",
       "duplicate field `schema_version`"},
      {"negative version", R"({"schema_version":-1,"catalog_name":"c","product":"p","operations":[]})",
       "invalid value: integer `-1`, expected u32"},
      {"operations missing", R"({"schema_version":1,"catalog_name":"c","product":"p"})", "missing field `operations`"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The accepted cases share these checks, so a new one must also hold exactly one operation,
    // without surfaces and without a host function.
    if (!c.error) {
      oc::OperationCatalog cat = oc::parse_operation_catalog(c.text);
      ASSERT_EQ(cat.operations.size(), 1u);
      EXPECT_TRUE(cat.operations[0].surfaces.empty());
      EXPECT_FALSE(cat.operations[0].bindings.host_function.has_value());
      continue;
    }
    try {
      oc::parse_operation_catalog(c.text);
      // Reached only when the parse did not throw. It records the failure and lets the remaining
      // cases run.
      ADD_FAILURE() << "expected an error";
    } catch (const json::Error& e) {
      // The whole message is compared, so a change in the reader's wording fails here too.
      EXPECT_EQ(e.message(), c.error);
    }
  }
}

}  // namespace
