#pragma once
// The self-check: six checks in a fixed order, every outcome an entry of one
// report. A failing check never fails the command.

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "quarvel_platform/json/value.hpp"

namespace quarvel_cli {

namespace fs = std::filesystem;
namespace json = quarvel_platform::json;

inline constexpr std::string_view kCliVersion = "0.1.0";

// What the checks read of the process environment, gathered in one place.
struct DoctorEnvironment {
  std::optional<std::string> quarvel_home;  // only when set and valid UTF-8
  std::optional<std::string> home;          // HOME, any bytes
  std::optional<std::string> userprofile;   // USERPROFILE, any bytes
  std::optional<std::string> sample_las;    // only when set and valid UTF-8
  std::optional<fs::path> current_dir;
  std::variant<fs::path, std::string> executable;  // path, or the error text
  fs::path temp_dir;

  static DoctorEnvironment from_process();
};

// A value or the failure text.
template <typename T>
using Outcome = std::variant<T, std::string>;

json::Value doctor_report();
json::Value doctor_report(const DoctorEnvironment& env);
json::Value doctor_check(std::string_view name, std::string_view status, std::string_view message, json::Value details);
std::size_t checks_with_status(const json::Value& checks, std::string_view status);

std::optional<fs::path> home_dir(const DoctorEnvironment& env);
Outcome<fs::path> quarvel_cache_root(const DoctorEnvironment& env);
Outcome<fs::path> writable_cache_check(const DoctorEnvironment& env);
Outcome<json::Value> project_runtime_check(const DoctorEnvironment& env);
std::vector<fs::path> sample_las_candidates(const DoctorEnvironment& env);

struct SampleRead {
  json::Value details;
};
struct SampleNotFound {
  json::Value details;
};
struct SampleFailed {
  std::string error;
};
std::variant<SampleRead, SampleNotFound, SampleFailed> sample_workflow_check(const DoctorEnvironment& env);

}  // namespace quarvel_cli
