#pragma once
// Minimum, maximum and null count of a page or column chunk, the way Parquet
// writers compute them: NaN never takes part in a double's min or max, a
// zero minimum is written as -0 and a zero maximum as +0, and text compares
// as unsigned bytes.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string>
#include <string_view>

#include "quarvel_platform/parquet/metadata.hpp"

namespace quarvel_platform::parquet {

struct ValueStats {
  explicit ValueStats(bool text) : is_text(text) {}

  bool is_text;
  std::size_t null_count = 0;
  bool any = false;
  double dmin = std::numeric_limits<double>::infinity();
  double dmax = -std::numeric_limits<double>::infinity();
  std::string smin, smax;

  bool has_min_max() const { return any; }

  void add_doubles(const double* d, std::size_t n) {
    double mn = dmin, mx = dmax;
    bool seen = false;
    for (std::size_t i = 0; i < n; ++i) {
      double v = d[i];
      if (v != v) continue;
      seen = true;
      mn = v < mn ? v : mn;
      mx = v > mx ? v : mx;
    }
    if (seen) any = true, dmin = mn, dmax = mx;
  }
  void add_doubles_masked(const double* d, const std::uint8_t* valid, std::size_t n) {
    for (std::size_t i = 0; i < n; ++i) {
      double v = d[i];
      if (!valid[i] || v != v) continue;
      any = true;
      if (v < dmin) dmin = v;
      if (v > dmax) dmax = v;
    }
  }
  void add_text(std::string_view s) {
    if (!any) {
      smin.assign(s);
      smax.assign(s);
      any = true;
      return;
    }
    if (s.compare(smin) < 0) smin.assign(s);
    if (s.compare(smax) > 0) smax.assign(s);
  }
  void merge(const ValueStats& o) {
    null_count += o.null_count;
    if (!o.any) return;
    if (is_text) {
      if (!any) {
        smin = o.smin, smax = o.smax;
      } else {
        if (o.smin.compare(smin) < 0) smin = o.smin;
        if (o.smax.compare(smax) > 0) smax = o.smax;
      }
    } else {
      if (!any || o.dmin < dmin) dmin = o.dmin;
      if (!any || o.dmax > dmax) dmax = o.dmax;
    }
    any = true;
  }

  static std::string double_bytes(double v) {
    std::string s(8, '\0');
    std::memcpy(s.data(), &v, 8);
    return s;
  }
  std::string min_bytes() const {
    if (is_text) return smin;
    return double_bytes(dmin == 0.0 ? -0.0 : dmin);
  }
  std::string max_bytes() const {
    if (is_text) return smax;
    return double_bytes(dmax == 0.0 ? 0.0 : dmax);
  }

  Statistics to_statistics() const {
    Statistics s;
    s.null_count = static_cast<std::int64_t>(null_count);
    if (any) {
      s.min_value = min_bytes();
      s.max_value = max_bytes();
      s.is_min_value_exact = true;
      s.is_max_value_exact = true;
      // The legacy fields are only meaningful for signed orders.
      if (!is_text) {
        s.min = s.min_value;
        s.max = s.max_value;
      }
    }
    return s;
  }
};

// Compares two encoded values of one column (doubles numerically, text as
// unsigned bytes).
inline int compare_encoded(const std::string& a, const std::string& b, bool is_text) {
  if (is_text) {
    int c = a.compare(b);
    return c < 0 ? -1 : c > 0 ? 1 : 0;
  }
  double x = 0, y = 0;
  std::memcpy(&x, a.data(), 8);
  std::memcpy(&y, b.data(), 8);
  return x < y ? -1 : x > y ? 1 : 0;
}

// A lower bound of `s` at most `limit` bytes long, cut at a character boundary.
std::string truncate_min(const std::string& s, std::size_t limit);
// An upper bound of `s` at most `limit` bytes long: the cut prefix with its
// last character incremented; `s` itself when no such bound exists.
std::string truncate_max(const std::string& s, std::size_t limit);

}  // namespace quarvel_platform::parquet
