#include "sizing/rules.h"

#include <algorithm>
#include <climits>
#include <cstdint>

#include "foundation/messages.h"

namespace {

// A product clamped to the positive 32-bit range.
int at_least_1(std::int64_t v) {
  return static_cast<int>(std::clamp<std::int64_t>(v, 1, INT_MAX));
}

}  // namespace

int maxatm2maxbnd(int maxatm) { return at_least_1(maxatm); }
int maxatm2maxang(int maxatm) { return at_least_1(2 * std::int64_t{maxatm}); }
int maxatm2maxdih(int maxatm) { return at_least_1(3 * std::int64_t{maxatm}); }
int maxatm2maxlic(int maxatm) { return at_least_1(4 * std::int64_t{maxatm}); }
int maxatm2nbuckets(int maxatm, int per_bucket) {
  return at_least_1(2 * std::int64_t{maxatm} * per_bucket);
}
int maxatm2maxcns(int maxatm) { return at_least_1(15 * std::int64_t{maxatm}); }
int maxcns2matmcns(int maxcns) { return at_least_1(3 * std::int64_t{maxcns}); }
int maxcns2mprmcns(int maxcns) { return at_least_1(15 * std::int64_t{maxcns}); }
int maxres2maximp(int maxres) { return at_least_1(5 * std::int64_t{maxres}); }
int mattmod2mgrpatm(int mattmod) { return at_least_1(mattmod); }
int mattmod2maxacns(int mattmod) {
  return at_least_1(std::int64_t{mattmod} * (std::int64_t{mattmod} + 1) / 2);
}

int maxres2maxatm(int nres, int topology_model) {
  if (topology_model < 1 || topology_model > 9)
    wrtmsg(235, "maxres2maxatm", {.err = {}, .I = {topology_model}});
  return atoms_for_residues(nres, topology_model);
}

int atoms_for_residues(int nres, int topology_model) {
  // Atoms per residue and a constant; the product is raised to 1 before the
  // constant is added.  A submodel outside 1 to 9 takes the largest rule.
  struct Rule {
    int per_residue, constant;
  };
  static constexpr Rule rules[] = {{20, 0}, {16, 0}, {12, 0}, {5, 50}, {4, 200},
                                   {3, 50}, {1, 50}, {4, 200}, {3, 100}};
  const bool known = topology_model >= 1 && topology_model <= 9;
  const Rule rule = known ? rules[topology_model - 1] : rules[0];
  const std::int64_t product = std::max<std::int64_t>(std::int64_t{rule.per_residue} * nres, 1);
  return at_least_1(product + rule.constant);
}

int natm2mpairs(int natm, float cutoff) {
  const double q = static_cast<double>(cutoff) / 1.5;
  const double m = 1.5 * q * q * q;  // neighbours per atom
  const std::int64_t n = natm;
  // A cut-off of 0 or below (CONTACT_SHELL as the user set it) has no
  // neighbours; a huge negative one must not reach the integer conversion.
  const std::int64_t k = m >= static_cast<double>(n) ? n : m > 0.0 ? static_cast<std::int64_t>(m) : 0;
  return at_least_1(n * k / 2);
}
