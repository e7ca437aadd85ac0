// Integer and fixed-point fields of a given width, as the message writer and
// the closing lines of a run need them: right-aligned, asterisks on overflow.
#pragma once

#include <cmath>
#include <cstdio>
#include <string>

// Integer in w columns ("iw").
inline std::string edit_i(long long v, int w) {
  char buf[32];
  int n = std::snprintf(buf, sizeof buf, "%*lld", w, v);
  if (n > w) return std::string(static_cast<size_t>(w), '*');
  return buf;
}

// Real in w columns with d decimals ("fw.d"); the leading zero of a value
// below 1 is dropped when the field has no room for it.
inline std::string edit_f(double v, int w, int d) {
  if (std::isnan(v)) return w >= 3 ? std::string(static_cast<size_t>(w - 3), ' ') + "NaN"
                                   : std::string(static_cast<size_t>(w), '*');
  if (std::isinf(v)) {
    std::string s = v < 0 ? "-Infinity" : "Infinity";
    if (static_cast<int>(s.size()) > w) s = v < 0 ? "-Inf" : "Inf";
    if (static_cast<int>(s.size()) > w) return std::string(static_cast<size_t>(w), '*');
    return std::string(static_cast<size_t>(w) - s.size(), ' ') + s;
  }
  char buf[400];
  std::snprintf(buf, sizeof buf, "%.*f", d, v);
  std::string s = buf;
  if (static_cast<int>(s.size()) > w) {
    if (s.rfind("0.", 0) == 0) s.erase(0, 1);
    else if (s.rfind("-0.", 0) == 0) s.erase(1, 1);
  }
  if (static_cast<int>(s.size()) > w) return std::string(static_cast<size_t>(w), '*');
  return std::string(static_cast<size_t>(w) - s.size(), ' ') + s;
}
