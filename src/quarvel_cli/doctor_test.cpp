/*
 * Checks the self-check report and the separate checks it is built from, using environments filled
 * in by hand instead of read from the process. The tests that touch the disk work in a TempDir,
 * and most of those start from isolated() and then spoil or add single fields to steer one check
 * into a chosen outcome. Check functions are called directly for their variant result, and
 * doctor_report is called to see how the same outcome becomes an entry, a status and a count. Path
 * lists and messages are compared as exact text, so a change of wording or order shows up here.
 */
#include "quarvel_cli/doctor.hpp"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <chrono>

#include <fmt/format.h>

#include "quarvel_package/storage/files.hpp"
#include "quarvel_platform/fs/tree.hpp"
#include "quarvel_platform/json/codec.hpp"

namespace {

namespace files = quarvel_package::storage::files;
using quarvel_platform::fs::TempDir;
using namespace quarvel_cli;

// An environment that finds nothing of the real process.
DoctorEnvironment isolated(const fs::path& tmp) {
  // Fields not set below stay empty: home, userprofile and sample_las. The cache check can
  // therefore only use qhome, and a test that resets quarvel_home has no folder left to fall back
  // on.
  DoctorEnvironment env;
  env.quarvel_home = (tmp / "qhome").string();
  // This folder is named but not created, so looking for a sample under it finds nothing until a
  // test creates it.
  env.current_dir = tmp / "cwd";
  // The value is an fs::path, which selects the path alternative of the variant and so means that
  // the executable was resolved.
  env.executable = tmp / "bin" / "quarvel";
  env.temp_dir = tmp / "t";
  // The temporary folder has to exist, because the project check makes its own folder inside it
  // and fails when the parent is missing.
  files::create_dirs(tmp / "t");
  return env;
}

// Builds a small LAS 2.0 text in which the depth column counts as one of the curves. With curves 3
// and rows 100 the header lists DEPT, C1 and C2, and the data runs from "100 0.5 0.5" through "101
// 1.5 2.5" to "199 99.5 198.5".
std::string sample_las(int curves, int rows) {
  std::string s = "~VERSION INFORMATION\n VERS. 2.0 : CWLS LAS 2.0\n WRAP. NO : one line\n~WELL INFORMATION\n"
                  " STRT.M 100 : start\n STOP.M 199 : stop\n STEP.M 1 : step\n NULL. -999.25 : null\n"
                  " WELL. W-1 : well\n~CURVE INFORMATION\n DEPT.M : depth\n";
  // Starts at 1 because DEPT, already in the header, is column 0. The data loop starts at 1 too,
  // which keeps the number of values in a row equal to the number of declared curves.
  for (int c = 1; c < curves; ++c) s += fmt::format(" C{}.U : curve\n", c);
  s += "~A\n";
  // The header fixes STRT at 100 and STOP at 199 with a step of 1, so only 100 rows agree with it:
  // the last depth is 100 + 99.
  for (int r = 0; r < rows; ++r) {
    s += fmt::format("{}", 100 + r);
    for (int c = 1; c < curves; ++c) s += fmt::format(" {}.5", c * r);
    s += "\n";
  }
  return s;
}

// Searches the entries in order and returns the first with that name. Callers keep the report in a
// local variable for as long as they use the returned reference.
const json::Value& check_named(const json::Value& report, std::string_view name) {
  for (const auto& c : report.find("checks")->items())
    if (c.find("name")->as_string() == name) return c;
  // Throwing ends the calling test with a failure, so callers can use the result without testing
  // it first.
  throw std::runtime_error("no check");
}

// One row of the cache folder table. The optionals keep a variable that is unset apart from one
// that is set to an empty string, since the two give different folders.
struct CacheCase {
  const char* name;
  std::optional<std::string> quarvel_home, home, userprofile;
  std::string expected;  // path, or the failure text
  bool ok;
};

TEST(Doctor, CacheFolder) {
  // The rows pin the precedence: quarvel_home, then home, then userprofile. The first gets "cache"
  // appended directly, while the other two get ".quarvel/cache". An empty quarvel_home still
  // counts as set, so it wins over home and leaves the relative path "cache".
  const std::vector<CacheCase> cases = {
      {"quarvel home", "/opt/q", "/home/u", std::nullopt, "/opt/q/cache", true},
      {"empty quarvel home is relative", "", "/home/u", std::nullopt, "cache", true},
      {"home", std::nullopt, "/home/u", "/win/u", "/home/u/.quarvel/cache", true},
      {"userprofile", std::nullopt, std::nullopt, "/win/u", "/win/u/.quarvel/cache", true},
      {"nothing", std::nullopt, std::nullopt, std::nullopt, "Could not determine home directory for Quarvel cache.",
       false},
  };
  for (const auto& c : cases) {
    // Adds the row's name to a failure message, which would otherwise not tell which row of the
    // loop failed.
    SCOPED_TRACE(c.name);
    DoctorEnvironment env;
    env.quarvel_home = c.quarvel_home;
    env.home = c.home;
    env.userprofile = c.userprofile;
    auto r = quarvel_cache_root(env);
    // If the result holds the other alternative, std::get throws and the test fails, so the kind
    // of outcome is checked together with its text.
    if (c.ok) EXPECT_EQ(std::get<fs::path>(r).string(), c.expected);
    else EXPECT_EQ(std::get<std::string>(r), c.expected);
  }
}

// Covers both outcomes of the probe: a cache folder that can be made and written, and one that
// cannot.
TEST(Doctor, WritableCache) {
  auto tmp = TempDir::create("quarvel-doctor-test-");
  auto env = isolated(tmp.path());
  auto ok = writable_cache_check(env);
  ASSERT_TRUE(std::holds_alternative<fs::path>(ok));
  // Neither qhome nor cache existed before the call, so the check itself must have created both
  // levels.
  EXPECT_TRUE(files::is_directory(tmp.path() / "qhome" / "cache"));
  EXPECT_TRUE(fs::is_empty(tmp.path() / "qhome" / "cache"));  // the probe is gone

  // A plain file takes the place of the quarvel home. No cache folder can be created beneath it,
  // and the system's error text is handed back as the failure.
  files::write_bytes(tmp.path() / "plain", "x");
  env.quarvel_home = (tmp.path() / "plain").string();
  auto bad = writable_cache_check(env);
  EXPECT_EQ(std::get<std::string>(bad), "Not a directory (os error 20)");
}

// Fixes the layout of the report that readers of the JSON depend on: key order, check order and
// the details of several entries. The environment has no sample file, which gives exactly one
// warning and no failure.
TEST(Doctor, ReportShape) {
  auto tmp = TempDir::create("quarvel-doctor-test-");
  auto env = isolated(tmp.path());
  json::Value r = doctor_report(env);
  std::vector<std::string> keys, names;
  for (const auto& m : r.members()) keys.push_back(m.key);
  // Comparing whole vectors checks the order of the keys as well as their presence; a renamed,
  // added or moved key fails here.
  EXPECT_EQ(keys, (std::vector<std::string>{"ok", "status", "product", "doctor_schema_version", "cli_version",
                                            "summary", "checks"}));
  for (const auto& c : r.find("checks")->items()) {
    names.push_back(c.find("name")->as_string());
    std::vector<std::string> ck;
    for (const auto& m : c.members()) ck.push_back(m.key);
    EXPECT_EQ(ck, (std::vector<std::string>{"name", "status", "message", "details"}));
  }
  // The check order is part of the report's contract, so a new check needs its place in this list
  // and a new total in the summaries below.
  EXPECT_EQ(names, (std::vector<std::string>{"native_runtime", "platform", "writable_cache", "project_runtime",
                                             "operation_catalog", "sample_workflow"}));
  EXPECT_EQ(r.find("product")->as_string(), "Quarvel");
  EXPECT_EQ(r.find("cli_version")->as_string(), "0.1.0");
  // Nothing found: a warning that leaves the report passing.
  const auto& sample = check_named(r, "sample_workflow");
  EXPECT_EQ(sample.find("status")->as_string(), "warn");
  EXPECT_EQ(sample.find("message")->as_string(), "No bundled sample LAS file was found from this install context.");
  EXPECT_EQ(r.find("status")->as_string(), "pass");
  EXPECT_TRUE(r.find("ok")->as_bool());
  // A warning is counted apart from failures: six checks, none failed, one warned, and the overall
  // status stays "pass".
  EXPECT_EQ(json::to_compact(*r.find("summary")), R"({"checks":6,"failures":0,"warnings":1})");
  const auto& cat = check_named(r, "operation_catalog");
  // The count is the number of rows in the operation catalog text, so adding or removing an
  // operation means changing 56 here.
  EXPECT_EQ(json::to_compact(*cat.find("details")),
            R"({"catalog_name":"quarvel-operations","schema_version":1,"operation_count":56})");
  const auto& project = check_named(r, "project_runtime");
  EXPECT_EQ(project.find("status")->as_string(), "pass");
  // The report still names the folder although it has been removed by now, which lets the test
  // look for leftovers at that exact path.
  fs::path project_root = project.find("details")->find("temporary_project_root")->as_string();
  EXPECT_EQ(project_root.parent_path(), tmp.path() / "t");
  // Searching with rfind from position 0 can only match at the start, so a result of 0 means the
  // name begins with this prefix and the process id. The rest of the name varies from run to run.
  EXPECT_EQ(project_root.filename().string().rfind(fmt::format("quarvel-doctor-{}-", ::getpid()), 0), 0u);
  EXPECT_FALSE(files::exists_no_follow(project_root));  // removed afterwards
  // The project is newly made for the check, so it holds no assets.
  EXPECT_EQ(project.find("details")->find("summary")->find("asset_count")->as_u64_raw(), 0u);
  const auto& native = check_named(r, "native_runtime");
  // No file exists at this path in the test; the entry repeats what the environment says without
  // requiring the file to be there.
  EXPECT_EQ(native.find("details")->find("path")->as_string(), (tmp.path() / "bin" / "quarvel").string());
}

// Breaks three checks at once and expects a complete report of six entries, not an exception. The
// missing sample remains a warning beside them.
TEST(Doctor, FailuresBecomeEntries) {
  auto tmp = TempDir::create("quarvel-doctor-test-");
  auto env = isolated(tmp.path());
  env.quarvel_home.reset();
  // The explicit std::string selects the error alternative. A bare literal would convert equally
  // well to a path or a string, and the assignment would not compile.
  env.executable = std::string("No such file or directory (os error 2)");
  // The folder is never created, so making the project folder inside it fails with the system's
  // "No such file" error.
  env.temp_dir = tmp.path() / "not-there";
  json::Value r = doctor_report(env);
  EXPECT_EQ(r.find("status")->as_string(), "fail");
  EXPECT_FALSE(r.find("ok")->as_bool());
  EXPECT_EQ(json::to_compact(*check_named(r, "writable_cache").find("details")),
            R"({"error":"Could not determine home directory for Quarvel cache."})");
  EXPECT_EQ(check_named(r, "native_runtime").find("message")->as_string(),
            "Quarvel CLI executable path could not be resolved.");
  // The delimiter j is needed because the expected text contains a closing parenthesis followed by
  // a quote, which would end a plain raw string early.
  EXPECT_EQ(json::to_compact(*check_named(r, "project_runtime").find("details")),
            R"j({"error":"No such file or directory (os error 2)"})j");
  // The three failures are the executable, the cache folder and the project; the one warning is
  // the sample.
  EXPECT_EQ(json::to_compact(*r.find("summary")), R"({"checks":6,"failures":3,"warnings":1})");
}

// Checks the search order as a plain list of paths; none of these files has to exist. The
// variable's file comes first, then the current folder, then the executable's path and its
// parents.
TEST(Doctor, SampleCandidates) {
  auto tmp = TempDir::create("quarvel-doctor-test-");
  auto env = isolated(tmp.path());
  env.sample_las = "/x/s.las";
  // Deep enough to show the limit on the climb. Six folders are tried, from the executable's own
  // path up to /a/b/c, while /a/b, /a and the root are left out.
  env.executable = fs::path("/a/b/c/d/e/f/g/quarvel");
  auto c = sample_las_candidates(env);
  std::vector<std::string> got;
  for (const auto& p : c) got.push_back(p.string());
  std::string cwd = (tmp.path() / "cwd").string();
  EXPECT_EQ(got, (std::vector<std::string>{
                     "/x/s.las", cwd + "/examples/sample.las", "/a/b/c/d/e/f/g/quarvel/examples/sample.las",
                     "/a/b/c/d/e/f/g/examples/sample.las", "/a/b/c/d/e/f/examples/sample.las",
                     "/a/b/c/d/e/examples/sample.las", "/a/b/c/d/examples/sample.las", "/a/b/c/examples/sample.las"}));
  // A short path ends the climb early: /q itself and then the root, with no entry repeated once
  // the root is reached.
  env.executable = fs::path("/q");
  env.sample_las.reset();
  // With the variable and the current folder both unset, their entries disappear from the list
  // instead of leaving empty paths behind.
  env.current_dir.reset();
  got.clear();
  for (const auto& p : sample_las_candidates(env)) got.push_back(p.string());
  EXPECT_EQ(got, (std::vector<std::string>{"/q/examples/sample.las", "/examples/sample.las"}));
}

// Takes the sample check through its outcomes by changing only sample_las, while a good file stays
// in the current folder as the next candidate.
TEST(Doctor, SampleWorkflow) {
  auto tmp = TempDir::create("quarvel-doctor-test-");
  auto env = isolated(tmp.path());
  files::create_dirs(tmp.path() / "cwd" / "examples");
  files::write_bytes(tmp.path() / "cwd" / "examples" / "sample.las", sample_las(3, 100));
  auto read = sample_workflow_check(env);
  ASSERT_TRUE(std::holds_alternative<SampleRead>(read));
  // The depth column is included in the curve count, hence 3. Doubled braces are how fmt writes a
  // literal brace.
  EXPECT_EQ(json::to_compact(std::get<SampleRead>(read).details),
            fmt::format(R"({{"path":"{}","curve_count":3,"sample_count":100}})",
                        (tmp.path() / "cwd" / "examples" / "sample.las").string()));

  // The variable's file is taken first, and a failure there is final.
  files::write_bytes(tmp.path() / "notes.txt", "just some text\n");
  // The good sample in the current folder is still there, so falling through to it would give
  // SampleRead and fail the test.
  env.sample_las = (tmp.path() / "notes.txt").string();
  auto failed = sample_workflow_check(env);
  ASSERT_TRUE(std::holds_alternative<SampleFailed>(failed));
  EXPECT_FALSE(std::get<SampleFailed>(failed).error.empty());
  json::Value r = doctor_report(env);
  const auto& s = check_named(r, "sample_workflow");
  EXPECT_EQ(s.find("status")->as_string(), "fail");
  EXPECT_EQ(s.find("message")->as_string(), "Bundled sample LAS file exists but could not be parsed.");
  // The entry carries the same error text as the direct call, so the report neither rewords nor
  // drops the reason.
  EXPECT_EQ(s.find("details")->find("error")->as_string(), std::get<SampleFailed>(failed).error);

  // Existing is enough to be chosen; being a regular file is not required. Reading the folder as
  // LAS then fails, and the search does not go on.
  env.sample_las = tmp.path().string();  // a folder exists, so it is taken
  EXPECT_TRUE(std::holds_alternative<SampleFailed>(sample_workflow_check(env)));

  env.sample_las = (tmp.path() / "dangling").string();
  // The link itself exists but its target does not. Candidates are therefore tested through links,
  // and this one counts as absent.
  ASSERT_EQ(::symlink("/nonexistent", (tmp.path() / "dangling").c_str()), 0);
  EXPECT_TRUE(std::holds_alternative<SampleRead>(sample_workflow_check(env)));  // skipped: next candidate
}

// Names planted in the temporary folder for the next seconds, as links to a
// folder of someone else's: the check must create its own folder or fail,
// never build a project inside (or later delete) what a link points at.
TEST(Doctor, TemporaryProjectIsCreatedExclusively) {
  // The folder name holds the process id and a time in milliseconds, so the test can predict it by
  // planting a link for every millisecond of a window.
  auto tmp = TempDir::create("quarvel-doctor-test-");
  auto env = isolated(tmp.path());
  fs::path victim = tmp.path() / "victim";
  files::create_dirs(victim);
  files::write_bytes(victim / "precious", "x");
  // Must use the same clock and unit as the names made by the check, or the planted names would
  // not meet them.
  auto millis = [] {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
        .count();
  };
  // The check must name its folder inside the planted window: a machine that
  // stalls past it takes a wider one, and a set-up that never lands fails.
  Outcome<json::Value> r = std::string();
  bool landed = false;
  // At most three attempts, with windows of 3000, 12000 and 48000 milliseconds.
  for (long long window = 3000; window <= 48000 && !landed; window *= 4) {
    const long long now = millis();
    for (long long ms = now; ms < now + window; ++ms) {
      fs::path name = env.temp_dir / fmt::format("quarvel-doctor-{}-{}", ::getpid(), ms);
      if (::symlink(victim.c_str(), name.c_str()) != 0) {
        // A later window can overlap an earlier one, so a name that is already planted is fine.
        // Another error means the set-up itself is broken.
        ASSERT_EQ(errno, EEXIST) << name;
      }
    }
    r = project_runtime_check(env);
    // The last planted name is now + window - 1. If the clock is still below now + window after
    // the call, the time the check used also lay inside the window.
    landed = millis() < now + window;
  }
  ASSERT_TRUE(landed) << "set-up: the check never ran inside the planted window";
  ASSERT_TRUE(std::holds_alternative<std::string>(r));
  // Creating the folder must fail on an existing name, even when that name is a link to a real
  // folder.
  EXPECT_EQ(std::get<std::string>(r), "File exists (os error 17)");
  // The remaining checks look through the victim folder: its file is unchanged and no part of a
  // project was written there.
  EXPECT_EQ(files::read_bytes(victim / "precious"), "x");
  EXPECT_FALSE(files::exists_no_follow(victim / "catalog.sqlite"));
  EXPECT_FALSE(files::exists_no_follow(victim / "assets"));
}

// Statuses are matched by exact text, and a status that no entry has gives zero.
TEST(Doctor, CountingStatuses) {
  json::Value checks = json::Value::array();
  checks.push(doctor_check("a", "fail", "m", json::Value::object()));
  checks.push(doctor_check("b", "warn", "m", json::Value::object()));
  // An entry whose status is a number and which has no name must be passed over without an error
  // and without being counted.
  json::Value odd = json::Value::object();
  odd.set("status", json::Value(1));
  checks.push(odd);
  checks.push(doctor_check("c", "fail", "m", json::Value::object()));
  EXPECT_EQ(checks_with_status(checks, "fail"), 2u);
  EXPECT_EQ(checks_with_status(checks, "warn"), 1u);
  EXPECT_EQ(checks_with_status(checks, "pass"), 0u);
}

}  // namespace
