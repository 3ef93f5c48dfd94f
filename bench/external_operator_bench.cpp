// The exchange with an external Python operator after the gate (request
// serialisation, the child on three pipes, reading and checking the
// answer) against the same runner started alone on the same request read
// from a file with its answer thrown away. The operator passes its one
// input curve through. The cost of the exchange is the difference; the
// goal: at most 25 % of the runner's own time at 1,000,000 samples and at
// most 3 ms at 1,000.
//
// Environment: QUARVEL_PYTHON_BIN (default Debian's /usr/bin/python3).

#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "quarvel_compute/external/operator_documents.hpp"
#include "quarvel_platform/fs/tree.hpp"
#include "quarvel_project/project/catalog/quarvel_project.hpp"
#include "quarvel_project/project/compute/external_operators.hpp"
#include "quarvel_project/project/compute/operator_lock.hpp"

// Compares a full exchange with an external Python operator against the bare runner process, and
// times the request serialisation by itself. Fixture writes a small operator package and a project
// that refers to it; the exchange and the bare runner share that one instance. request_of builds
// the same deterministic request for each benchmark, so at equal sample counts the timings can be
// subtracted from one another. Input preparation stays outside the timed part, and a wrong answer
// or a failed process throws, so it does not pass for a fast run.
extern char** environ;

namespace {

namespace fs = std::filesystem;
namespace ext = quarvel_compute::external;
namespace qp = quarvel_project::project;

// Returns the values as received, which lets BM_Exchange check the answer by its length. The key
// "curve" has to match the one request_of fills in.
const char* kOperator = R"(def run(request):
    curve = request["payload"]["inputs"]["curve"]
    return {"kind": "log", "computed_curve": {"curve_name": "OUT", "original_mnemonic": "OUT",
            "unit": curve["unit"], "description": None, "semantic_type": "Computed", "values": curve["values"]}}
)";

// The package name, version, provider and operator id appear again in the project's lock entry and
// in request_of; change them together.
const char* kManifest = R"({"schema_version":1,"package_name":"bench","package_version":"1.0.0","provider":"bench",
"runtime":"python","compatibility":{"quarvel_api":"0.1.0"},"entrypoint":"operator.py","operators":[{"id":"bench:pass",
"provider":"bench","name":"Pass","asset_family":"Log","category":"Bench","description":"Passes a curve through.",
"default_output_mnemonic":"OUT","output_curve_type":"Computed","output_lifecycle":"derived_asset",
"deterministic":true,"stability":"preview","tags":[]}]})";

struct Fixture {
  // Declared first because package is initialised from it. Members are destroyed in reverse order,
  // so the project goes before the folder it lives in.
  quarvel_platform::fs::TempDir dir = quarvel_platform::fs::TempDir::create("quarvel-external-bench-");
  fs::path package = dir.path() / "package";
  std::unique_ptr<qp::QuarvelProject> project;
  qp::ResolvedOperator resolved;

  Fixture() {
    // Leaves a value set by the user alone. Afterwards the variable exists, which BM_RunnerAlone
    // relies on when it builds a string from getenv.
    if (!std::getenv("QUARVEL_PYTHON_BIN")) ::setenv("QUARVEL_PYTHON_BIN", "/usr/bin/python3", 1);
    fs::create_directories(package);
    // These streams are temporaries, closed at the end of each statement, so the package files are
    // fully written before the project work below.
    std::ofstream(package / "operator.py") << kOperator;
    std::ofstream(package / "operator-package.json") << kManifest;
    project = std::make_unique<qp::QuarvelProject>(qp::QuarvelProject::create(dir.path() / "project"));
    // Opening the stream truncates the file, so this text replaces what was there and adds the
    // lock entry pointing at the package. It has to precede the lookup of the operator below.
    std::ofstream(dir.path() / "project" / "quarvel-project.json")
        << R"({"schema_version":"0.6.0","created_at_unix_seconds":1,"operator_lock":{"schema_version":1,"packages":[)"
        << R"({"package_name":"bench","package_version":"1.0.0","provider":"bench","runtime":"python",)"
        << R"("source_kind":"path","source_reference":")" << (package / "operator-package.json").string() << R"("}]}})";
    resolved = qp::resolved_operator_entry(*project, "bench:pass");
  }

  static Fixture& get() {
    // Constructed on first use, before either caller enters its timed loop. A run filtered to the
    // serialisation benchmark does not build it.
    static Fixture f;
    return f;
  }
};

ext::ExternalOperatorRequest request_of(std::size_t samples) {
  quarvel_compute::functions::LogCurveData curve;
  curve.curve_name = "GR";
  curve.original_mnemonic = "GR";
  curve.unit = "GAPI";
  curve.depths.resize(samples);
  curve.values.resize(samples);
  for (std::size_t i = 0; i < samples; ++i) {
    curve.depths[i] = 1000.0 + 0.1524 * double(i);
    // Every 97th sample is a gap, starting with the first: 1,000 samples hold 11 of them, at 0, 97
    // and so on to 970. The others swing between -20 and 100.
    curve.values[i] = (i % 97 == 0) ? std::nan("") : 40.0 + 60.0 * std::sin(double(i) * 0.01);
  }
  ext::LogOperatorInputs inputs;
  inputs.inputs.emplace("curve", std::move(curve));
  return ext::ExternalOperatorRequest{"bench:pass", "bench", "1.0.0", {}, std::move(inputs)};
}

void BM_Exchange(benchmark::State& state) {
  Fixture& f = Fixture::get();
  const auto request = request_of(std::size_t(state.range(0)));
  for (auto _ : state) {
    // A run hands its request over; the copy for each round is not timed.
    state.PauseTiming();
    ext::ExternalOperatorRequest copy = request;
    state.ResumeTiming();
    auto answer = qp::exchange_with_python_operator(*f.project, f.resolved.entry, f.resolved.package, std::move(copy));
    // An answer of another kind makes std::get throw, and one of the wrong length throws here.
    if (std::get<ext::LogOperatorOutput>(answer.payload).computed_curve.values.size() != std::size_t(state.range(0)))
      throw std::runtime_error("wrong answer");
    benchmark::DoNotOptimize(answer);
  }
}

// The runner started with the same argv, folder and PYTHONPATH, its input
// from a file and its output to /dev/null.
void BM_RunnerAlone(benchmark::State& state) {
  // Has to come before the getenv below, since the fixture's constructor supplies the default
  // interpreter.
  Fixture& f = Fixture::get();
  const fs::path file = f.dir.path() / ("request-" + std::to_string(state.range(0)) + ".json");
  // Written once before the loop, so the runner's time includes reading the request but not
  // producing it.
  std::ofstream(file, std::ios::binary) << ext::external_operator_request_text(request_of(std::size_t(state.range(0))));
  const std::string python = std::getenv("QUARVEL_PYTHON_BIN");
  const std::string pythonpath = "PYTHONPATH=" + qp::external_pythonpath();
  // PYTHONSAFEPATH keeps Python from putting the working folder on the module path when started
  // with -m. The loop below drops an inherited PYTHONPATH, so that the child sees one value for
  // it.
  std::vector<std::string> env_texts{pythonpath, "PYTHONSAFEPATH=1"};
  for (char** e = environ; *e; ++e)
    if (std::string_view(*e).rfind("PYTHONPATH=", 0) != 0) env_texts.emplace_back(*e);
  // Pointers are taken once env_texts is complete; growing that vector later could move the
  // strings and leave them dangling. The same holds for argv below.
  std::vector<char*> envp;
  for (auto& t : env_texts) envp.push_back(t.data());
  envp.push_back(nullptr);
  std::vector<std::string> argv_texts{
      python, "-m", "quarvel_sdk.external_runner", "--entrypoint", "operator.py", "--manifest-dir", f.package.string()};
  std::vector<char*> argv;
  for (auto& t : argv_texts) argv.push_back(t.data());
  argv.push_back(nullptr);
  for (auto _ : state) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, file.c_str(), O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    // Actions run in the order added, so standard input is opened before the folder changes.
    posix_spawn_file_actions_addchdir_np(&actions, f.package.c_str());
    pid_t pid;
    // Unlike posix_spawnp this does no PATH search, so the interpreter has to be given as a path.
    if (posix_spawn(&pid, python.c_str(), &actions, nullptr, argv.data(), envp.data()) != 0)
      throw std::runtime_error("spawn failed");
    posix_spawn_file_actions_destroy(&actions);
    int status = 0;
    // Waiting inside the loop makes an iteration cover the child's whole life, interpreter start
    // included.
    waitpid(pid, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) throw std::runtime_error("runner failed");
  }
}

// The serialisation of the request alone, in process.
void BM_SerialiseRequest(benchmark::State& state) {
  const auto request = request_of(std::size_t(state.range(0)));
  for (auto _ : state) {
    std::string text = ext::external_operator_request_text(request);
    benchmark::DoNotOptimize(text);
  }
}

}  // namespace

// Wall time is needed here because the work happens in a child process, whose CPU time is not
// counted as this process's own.
BENCHMARK(BM_RunnerAlone)->Arg(1000)->Arg(1000000)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);
BENCHMARK(BM_Exchange)->Arg(1000)->Arg(1000000)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);
BENCHMARK(BM_SerialiseRequest)->Arg(1000)->Arg(1000000)->Unit(benchmark::kMillisecond)->UseRealTime();

BENCHMARK_MAIN();
