/*
 * Wraps the restraint kernels for callers that want feature values, derivatives or differences one
 * at a time. The feature code is checked first, then the kernels compute, and the fault codes they
 * return are turned into numbered messages by report_fault. featder takes the values that feature
 * gave for the same atoms and coordinates, so the two are called in that order.
 */
#include "restraints/features.h"

#include <cmath>
#include <string>

#include "foundation/angles.h"
#include "foundation/format.h"
#include "foundation/log.h"
#include "foundation/messages.h"
#include "foundation/undefined.h"
#include "restraints/kernels.h"

namespace kern {

// After this warning add_dihedral_grad carries on with the squared bond length raised to 1e-15.
void warn_short_central_bond(float length) {
  log_line(fmt_line("(a,2g15.5)", "ddihedr_W> central bond too short: ", length));
}

}  // namespace kern

namespace {

// The rejected code lies inside the range of valid codes and so needs its own test.
bool supported(int feat) {
  return feat >= FEAT_DISTANCE && feat <= FEAT_NEIGHBOUR_COUNT && feat != FEAT_UNSUPPORTED;
}

}  // namespace

bool feature(const Coords& c, const int* atoms, int m, int feat, float v[2]) {
  if (!supported(feat)) {
    wrtmsg(202, "feature");
    return false;
  }
  kern::feature_values(c, atoms, m, feat, v);
  return true;
}

void featder(const Coords& c, const int* atoms, int m, const float v[2], int feat, float* dfdx,
             float* dfdy, float* dfdz) {
  if (!supported(feat)) {
    wrtmsg(202, "feature");
    return;
  }
  // The kernels add to the arrays, so old contents would otherwise end up in the result.
  for (int i = 0; i < m; ++i) dfdx[i] = dfdy[i] = dfdz[i] = 0.0f;
  // The kernels add derivatives at atom indices; positions 1..m stand in for
  // the atoms so that they land at their list positions.
  static constexpr int pos[8] = {1, 2, 3, 4, 5, 6, 7, 8};
  Grad g{dfdx, dfdy, dfdz};
  switch (feat) {
    case FEAT_DISTANCE:
      // The value serves as the divisor: a difference of (3, 0, 4) with v[0] = 5 gives (0.6, 0,
      // 0.8) for the first atom and its negative for the second.
      kern::add_distance_grad(g, 1, 2, kern::at(c, atoms[0]) - kern::at(c, atoms[1]), v[0], 1.0f);
      break;
    case FEAT_ANGLE:
      // The single-precision pi is slightly above the true one, so its sine comes out just below
      // 0; the absolute value keeps the sign of the derivatives.
      kern::add_angle_grad(g, pos, kern::angle_geom(c, atoms), std::cos(v[0]),
                           std::fabs(std::sin(v[0])), 1.0f);
      break;
    case FEAT_DIHEDRAL:
      kern::add_dihedral_grad(g, pos, kern::dihedral_geom(c, atoms), 1.0f);
      break;
    case FEAT_DIHEDRAL_PAIR:
      kern::add_dihedral_grad(g, pos, kern::dihedral_geom(c, atoms), 1.0f);
      kern::add_dihedral_grad(g, pos + 4, kern::dihedral_geom(c, atoms + 4), 1.0f);
      break;
    case FEAT_MIN_DISTANCE: {
      int k;
      kern::min_distance(c, atoms, m, k);
      // k is a 0-based list position: when the second pair is closest, k is 2 and the derivatives
      // land at positions 3 and 4.
      kern::add_distance_grad(g, k + 1, k + 2, kern::at(c, atoms[k]) - kern::at(c, atoms[k + 1]),
                              v[0], 1.0f);
      break;
    }
    default:
      break;  // per-atom values: zero derivatives
  }
}

float deltaf(float x, float ref, int feat) {
  int fault = kern::FAULT_NONE;
  const float d = kern::deltaf(x, ref, feat, fault);
  if (fault != kern::FAULT_NONE) report_fault(fault, 0, feat, "");
  return d;
}

float deltafn(float x, float ref, float sd, int feat) { return deltaf(x, ref, feat) / sd; }

std::array<float, 2> deltaf2(const float x[2], const float ref[2]) {
  return {diffrad2(x[0], ref[0]), diffrad2(x[1], ref[1])};
}

// The division also applies to the undefined mark, so with a deviation of 0.5 it arrives as
// -1998.0.
std::array<float, 2> deltafn2(const float x[2], const float ref[2], const float sd[2]) {
  return {diffrad(x[0], ref[0]) / sd[0], diffrad(x[1], ref[1]) / sd[1]};
}

// The routine name is used only for a bad form code; the other faults carry fixed names.
void report_fault(int fault, int form, int feat, const char* routine) {
  switch (fault) {
    case kern::FAULT_FORM:
      wrtmsg(235, routine, {.I = {form}});
      break;
    case kern::FAULT_FEATURE:
      wrtmsg(202, "feature");
      break;
    case kern::FAULT_DIFFERENCE: {
      const bool pair = feat == FEAT_DIHEDRAL_PAIR || feat == FEAT_UNSUPPORTED;
      wrtmsg(235, pair ? "featpdf" : "deltaf", {.I = {feat}});
      break;
    }
    default:
      break;
  }
}
