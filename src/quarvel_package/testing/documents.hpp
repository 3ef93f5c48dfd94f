/*
 * Builds complete LasFile values in memory, with fixed contents and no file read. Cell lists come
 * from numbers or ramp, curve wraps one as a CurveItem, and document sets such curves behind its
 * own depth column. The helpers keep no state between calls, so equal arguments give equal
 * contents.
 */
#pragma once
// Small hand-built well-log documents for the package tests.

#include <cmath>
#include <limits>
#include <string>
#include <utility>
#include <vector>

#include "quarvel_core/asset/las_file.hpp"

namespace quarvel_package::testing {

using quarvel_core::asset::CurveItem;
using quarvel_core::asset::HeaderItem;
using quarvel_core::asset::IndexKind;
using quarvel_core::asset::LasFile;
using quarvel_core::asset::LasValue;
using quarvel_core::asset::MnemonicCase;
using quarvel_core::asset::SectionItems;

inline std::vector<LasValue> numbers(std::initializer_list<double> xs) {
  std::vector<LasValue> out;
  for (double x : xs) out.emplace_back(x);
  return out;
}

// Each value is computed from start, not from the one before, so rounding errors do not add up
// over a long column. An n of 0 gives an empty column.
inline std::vector<LasValue> ramp(std::size_t n, double start, double step) {
  std::vector<LasValue> out;
  for (std::size_t i = 0; i < n; ++i) out.emplace_back(start + step * static_cast<double>(i));
  return out;
}

// A complete document: index DEPT (M) and the given further curves.
inline LasFile document(std::vector<CurveItem> more = {}, std::size_t rows = 5,
                        MnemonicCase rule = MnemonicCase::Preserve) {
  LasFile f;
  f.provenance.source_path = "wells/A-1.las";
  f.provenance.original_filename = "A-1.las";
  f.provenance.source_fingerprint = "00112233aabbccdd";
  f.provenance.imported_at_unix_seconds = 1700000000;
  // Copied from the provenance so that the two records agree.
  f.summary.source_path = f.provenance.source_path;
  f.summary.original_filename = f.provenance.original_filename;
  f.summary.source_fingerprint = f.provenance.source_fingerprint;
  f.summary.las_version = "2.0";
  f.summary.wrap_mode = "NO";
  f.summary.delimiter = " ";
  f.encoding = "utf-8";
  f.index = {"DEPT", "DEPT", "M", IndexKind::Depth};
  f.index_unit = "M";
  f.version = SectionItems<HeaderItem>::from_items(
      {HeaderItem("VERS", "", LasValue(2.0), "CWLS LAS 2.0"), HeaderItem("WRAP", "", LasValue("NO"), "one line")},
      rule);
  f.well = SectionItems<HeaderItem>::from_items(
      {HeaderItem("WELL", "", LasValue("A-1"), "well"), HeaderItem("STRT", "M", LasValue(1000.0), "start")}, rule);
  f.params = SectionItems<HeaderItem>::from_items({HeaderItem("BHT", "DEGC", LasValue(85.5), "temperature")}, rule);
  std::vector<CurveItem> curves;
  // With the default 5 rows the depths run from 1000.0 to 1002.0, starting at STRT above. Only
  // this column follows rows: curves in more keep their own lengths, so an even table needs rows
  // cells in each.
  curves.emplace_back("DEPT", "M", LasValue(), "depth", ramp(rows, 1000.0, 0.5));
  for (auto& c : more) curves.push_back(std::move(c));
  f.curves = SectionItems<CurveItem>::from_items(std::move(curves), rule);
  f.other = "free text";
  f.extra_sections = {{"TOPS", "A 1000"}};
  // Counted only once the curves are in place; a test that changes them later must update these
  // fields itself.
  f.summary.row_count = f.row_count();
  f.summary.curve_count = f.curves.len();
  f.summary.issue_count = 0;
  return f;
}

inline CurveItem curve(std::string name, std::vector<LasValue> data, std::string unit = "GAPI") {
  return CurveItem(std::move(name), std::move(unit), LasValue(), "a curve", std::move(data));
}

}  // namespace quarvel_package::testing
