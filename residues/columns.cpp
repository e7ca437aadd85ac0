#include "residues/columns.h"

#include <cmath>

namespace cols {

bool read_real(std::string_view f, int decimals, float& value) {
  if (read_plain_decimal(f, value)) return true;
  // Digits are gathered into an integer mantissa with a decimal exponent, so
  // a field is converted with one rounding, as a formatted read does.
  double mant = 0.0;
  int exp10 = 0;
  bool neg = false, digits = false, point = false, sign_seen = false;
  std::size_t k = 0;
  for (; k < f.size(); ++k) {
    char c = f[k];
    if (c == ' ') continue;
    if ((c == '+' || c == '-') && !sign_seen && !digits && !point) {
      sign_seen = true;
      neg = c == '-';
    } else if (c >= '0' && c <= '9') {
      mant = mant * 10.0 + (c - '0');
      if (point) --exp10;
      digits = true;
    } else if (c == '.' && !point) {
      point = true;
    } else if (c == 'E' || c == 'e' || c == 'D' || c == 'd') {
      break;
    } else {
      return false;
    }
  }
  if (k < f.size()) {  // exponent part
    if (!digits) return false;
    ++k;
    int e = 0;
    bool eneg = false, edigits = false, esign = false;
    for (; k < f.size(); ++k) {
      char c = f[k];
      if (c == ' ') continue;
      if ((c == '+' || c == '-') && !esign && !edigits) {
        esign = true;
        eneg = c == '-';
      } else if (c >= '0' && c <= '9') {
        if (e < 1000) e = e * 10 + (c - '0');
        edigits = true;
      } else {
        return false;
      }
    }
    if (!edigits) return false;
    exp10 += eneg ? -e : e;
  } else if (!point) {
    if (!digits) {
      if (sign_seen) return false;  // a lone sign is no number
      value = 0.0f;                 // an empty field
      return true;
    }
    exp10 -= decimals;
  }
  if (!digits) return false;
  // Powers of ten up to 1e22 are exact doubles: the table gives the same
  // value as pow without its cost on every coordinate.
  static constexpr double kExact[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                      1e8,  1e9,  1e10, 1e11, 1e12, 1e13, 1e14, 1e15,
                                      1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};
  const int ae = exp10 < 0 ? -exp10 : exp10;
  const double scale = ae <= 22 ? kExact[ae] : std::pow(10.0, ae);
  double v = exp10 >= 0 ? mant * scale : mant / scale;
  const float x = static_cast<float>(neg ? -v : v);
  if (!std::isfinite(x)) return false;  // too large for a real: no value
  value = x;
  return true;
}

bool read_int(std::string_view f, int& value) {
  long long v = 0;
  bool neg = false, digits = false, sign_seen = false;
  for (char c : f) {
    if (c == ' ') continue;
    if ((c == '+' || c == '-') && !sign_seen && !digits) {
      sign_seen = true;
      neg = c == '-';
    } else if (c >= '0' && c <= '9') {
      v = v * 10 + (c - '0');
      if (v > 2147483647LL) return false;
      digits = true;
    } else {
      return false;
    }
  }
  if (!digits && sign_seen) return false;
  value = static_cast<int>(neg ? -v : v);
  return true;
}

}  // namespace cols
