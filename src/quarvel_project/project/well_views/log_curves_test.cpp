/*
 * Runs the compute curve builder over one small document with several name filters. The document
 * holds an index, two numeric curves and a text curve, each of five samples. Each case lists the
 * names expected back, and every returned curve must carry the full index depths.
 */
#include "quarvel_project/project/well_views/log_curves.hpp"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "quarvel_package/testing/documents.hpp"

namespace {

namespace t = quarvel_package::testing;
using quarvel_project::project::log_curve_data_for_compute;

// Every compute curve carries the index depths, whichever curves are asked
// for, and text curves are left out.
TEST(LogCurveDataForCompute, EveryCurveHoldsTheIndexDepths) {
  const auto file = t::document(
      {t::curve("GR", t::numbers({1, 2, 3, 4, 5})),
       t::curve("NAME", {t::LasValue("a"), t::LasValue("b"), t::LasValue("c"), t::LasValue("d"), t::LasValue("e")}),
       t::curve("RHOB", t::numbers({2.1, 2.2, 2.3, 2.4, 2.5}), "G/C3")});
  const std::vector<double> depths = {1000.0, 1000.5, 1001.0, 1001.5, 1002.0};
  struct Case {
    std::vector<std::string> only;  // empty: every curve
    std::vector<std::string> expected;
  };
  // Naming RHOB before GR still gives GR first, as the document orders them. Naming only the text
  // curve gives an empty result.
  const std::vector<Case> cases = {
      {{}, {"DEPT", "GR", "RHOB"}},         {{"GR"}, {"GR"}}, {{"RHOB", "GR"}, {"GR", "RHOB"}}, {{"NAME"}, {}},
      {{"DEPT", "RHOB"}, {"DEPT", "RHOB"}},
  };
  for (const auto& c : cases) {
    std::set<std::string> only(c.only.begin(), c.only.end());
    // An empty list must become a null pointer, because a pointer to an empty set would select no
    // curve.
    auto curves = log_curve_data_for_compute(file, {}, c.only.empty() ? nullptr : &only);
    // A wrong count ends the test here, before the loop indexes past the expected names.
    ASSERT_EQ(curves.size(), c.expected.size());
    for (std::size_t i = 0; i < curves.size(); ++i) {
      EXPECT_EQ(curves[i].curve_name, c.expected[i]);
      EXPECT_EQ(curves[i].depths, depths) << curves[i].curve_name;
    }
  }
}

}  // namespace
