#pragma once
// Turns a tree of LAS files into log packages laid out in a mirror tree.

#include <filesystem>
#include <string>
#include <vector>

#include "quarvel_platform/json/codec.hpp"

namespace quarvel_cli {

// Package paths written, in path order. Top-level "packages" and "3.0"
// folders of the input are not read.
std::vector<std::filesystem::path> generate_fixture_packages(const std::filesystem::path& input_root,
                                                             const std::filesystem::path& output_root);

// Component by component, each compared by its bytes; a proper prefix first.
bool path_order_less(const std::filesystem::path& a, const std::filesystem::path& b);

struct FixtureGenerationDocument {
  std::string input_root;
  std::string output_root;
  std::vector<std::string> generated_packages;
};

constexpr auto json_record(FixtureGenerationDocument*) {
  using namespace quarvel_platform::json;
  using R = FixtureGenerationDocument;
  return record<R>("FixtureGenerationDocument", field("input_root", &R::input_root),
                   field("output_root", &R::output_root), field("generated_packages", &R::generated_packages));
}

}  // namespace quarvel_cli
