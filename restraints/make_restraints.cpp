/*
 * Turns the one restraint type named by a word into new entries of the restraint set held in
 * run.restr. The word becomes a code from 1 to 30, the code picks one maker, and the makers append
 * to the shared arrays, asking for room through a callback as they go. The selection is settled
 * only afterwards, from the restraint count noted just before the maker ran. The order therefore
 * matters: emptying the set and dropping old omega restraints come first, then the counts are
 * noted, then restraints are derived and selected.
 */
#include "restraints/make_restraints.h"

#include <algorithm>

#include "foundation/messages.h"
#include "foundation/text.h"
#include "foundation/words.h"
#include "restraints/dihedral_restraints.h"
#include "restraints/distance_restraints.h"
#include "restraints/omega_checks.h"
#include "restraints/pair_restraints.h"
#include "restraints/phipsi_restraints.h"
#include "restraints/restraint_set.h"
#include "restraints/secstruct_restraints.h"
#include "restraints/stereo_restraints.h"
#include "state/growth.h"
#include "state/run.h"

namespace {

// Positions in run.top.com_ran, which derive reads before stereo restraints to choose among
// messages 419 to 421.
constexpr int kGenerateTopology = 54;
constexpr int kReadTopology = 56;
constexpr int kReadParameters = 57;

// Type codes by what they derive.
bool table_type(int code) { return code >= 1 && code <= 9; }
// The codes come in pairs, plain type then its 14 variant: 20 and 21 sphere, 22 and 23
// Lennard-Jones, 24 and 25 Coulomb.
bool nonbonded_type(int code) { return code >= 20 && code <= 25; }
bool secondary_structure_type(int code) { return code >= 26 && code <= 28; }

// Gives makers that see only restr_common a way to enlarge it. The callback holds run by
// reference, so it must not outlive it.
RsrGrow grower(Run& run) {
  return [&run](int restraints, int atoms, int params) {
    ensure_restraint_room(run, restraints, atoms, params);
  };
}

// Chooses the maker by code range first, then by single code. The selection need not be right on
// return, since make_restraints rebuilds its end from the restraint count.
void derive(Run& run, int code, const MakeRsrOptions& opt) {
  restr_common& r = run.restr;
  const int lo = r.nrspan[1], hi = r.nrspan[2];
  if (nonbonded_type(code)) {
    NonbondedOptions o;
    o.sphere = code == 20 || code == 21;
    o.lennard_jones = code == 22 || code == 23;
    o.coulomb = code == 24 || code == 25;
    // The odd code of each pair is the 14 variant, so code 23 sets lennard_jones and only14 and
    // leaves the other kinds off.
    o.only14 = code == 21 || code == 23 || code == 25;
    o.intersegment = opt.intersegment;
    o.radii_factor = opt.radii_factor;
    o.radius_column = opt.topology_model;
    o.nonbonded_sel_atoms = opt.nonbonded_sel_atoms;
    o.contact_shell = opt.contact_shell;
    o.sign = opt.residue_span_sign;
    o.span_lo = lo, o.span_hi = hi;
    o.maxatm = run.dynamic_allocation.maxatm;
    o.undf = run.special.iundf;
    r_nonb_pair(r, run.hash, run.model, run.radii, run.param.nbeps14, run.param.nbrmin14,
                topology_lists(run.mkilst), o, grower(run));
    return;
  }
  if (table_type(code)) {
    if (code == 9)
      make_phipsi_restraints(run, opt);
    else
      make_dihedral_restraints(run, opt, code);
    return;
  }
  if (secondary_structure_type(code)) {
    make_secstruct_restraints(run, code);
    return;
  }
  switch (code) {
    case 10:
      make_distance_restraints(run, opt, grower(run));
      break;
    case 11: case 12: case 13: case 14: case 15: {
      StereoOptions so;
      // Codes 11 to 15 share this case, so the kinds come from the type word itself. Without any
      // kind, the break comes before the three messages.
      so.kinds = stereo_kinds(opt.type);
      if (!so.kinds.any()) break;
      const auto& ran = run.top.com_ran;
      // These three checks only write messages; none of them leaves the case, so r_stereo is still
      // called after them.
      if (!ran[kReadTopology]) wrtmsg(419, "r_stereo");
      if (!ran[kReadParameters]) wrtmsg(420, "r_stereo");
      if (!ran[kGenerateTopology]) wrtmsg(421, "r_stereo");
      so.restraint_sel_atoms = opt.restraint_sel_atoms;
      so.icys = run.residues.icys;
      r_stereo(r, run.param, run.mkilst, run.model, run.radii, so, grower(run));
      break;
    }
    case 29:
      r_user_distance(r, run.model, opt.restraint_parameters, opt.residue_span_sign, lo, hi,
                      grower(run));
      break;
    case 30:
      r_one_atom(r, run.model, grower(run));
      break;
    default:
      break;  // 16 to 19: no restraint is made
  }
}

}  // namespace

// A code is the word's place in this list, counted from 1: OMEGA_DIHEDRAL is third and gives 3,
// the value make_restraints tests before calling omgdel. The ranges and cases above depend on the
// order, so a word put in the middle would shift every code after it.
int restraint_type_code(std::string_view word) {
  // The words, made when a type is first looked up.
  static const std::array<std::string, kRestraintTypes> kRestraintTypeWords = {
      "PHI_DIHEDRAL",  "PSI_DIHEDRAL", "OMEGA_DIHEDRAL", "CHI1_DIHEDRAL", "CHI2_DIHEDRAL",
      "CHI3_DIHEDRAL", "CHI4_DIHEDRAL", "CHI5_DIHEDRAL", "PHI-PSI_BINORMAL", "DISTANCE",
      "STEREO",        "BOND",         "ANGLE",          "IMPROPER",      "DIHEDRAL",
      "MRFP_STEREO",   "MRFP_BOND",    "MRFP_ANGLE",     "MRFP_DIHEDRAL", "SPHERE",
      "SPHERE14",      "LJ",           "LJ14",           "COULOMB",       "COULOMB14",
      "ALPHA",         "STRAND",       "SHEET",          "USER_DISTANCE", "ONE_ATOM"};
  return ifind5word(word, std::span<const std::string>(kRestraintTypeWords));
}

void ensure_restraint_room(Run& run, int restraints, int atoms, int params) {
  const restr_common& r = run.restr;
  if (rsr_fits(r, restraints, atoms, params)) return;
  const RsrCapacity c = rsr_capacity(r);
  // Room for what is asked and, so that growth stays rare, twice what is held.
  const long long need = std::max({static_cast<long long>(r.ncsr) + restraints + 1,
                                   (static_cast<long long>(r.natcsr) + atoms + 2) / 3,
                                   (static_cast<long long>(r.nprmcns) + params + 14) / 15,
                                   2LL * c.maxcns});
  update_maxcns(run, report_level(run.top), static_cast<int>(std::min<long long>(need, INT32_MAX)));
}

// The result owns its strings and its vector, so later changes to the TOP store do not reach it.
MakeRsrOptions make_restraints_options(Run& run) {
  top_common& top = run.top;
  MakeRsrOptions o;
  o.type = top.s(topvar::RESTRAINT_TYPE);
  o.append = top.l(topvar::APPEND_RESTRAINTS) != 0;
  o.nseq = top.len(3, topvar::ALIGN_CODES);
  o.restraint_sel_atoms = top.i(topvar::RESTRAINT_SEL_ATOMS);
  o.restraint_option = top.s(topvar::RESTRAINT_OPTION);
  o.relative_weight_cut = top.r(topvar::RELATIVE_WEIGHT_CUT);
  o.spline_on_site = top.l(topvar::SPLINE_ON_SITE) != 0;
  o.spline_dx = top.r(topvar::SPLINE_DX);
  o.spline_min_points = top.i(topvar::SPLINE_MIN_POINTS);
  o.spline_range = top.r(topvar::SPLINE_RANGE);
  o.lennard_jones_switch = {top.r(topvar::LENNARD_JONES_SWITCH, 1),
                            top.r(topvar::LENNARD_JONES_SWITCH, 2)};
  o.coulomb_jones_switch = {top.r(topvar::COULOMB_JONES_SWITCH, 1),
                            top.r(topvar::COULOMB_JONES_SWITCH, 2)};
  o.distance_group = top.i(topvar::DISTANCE_GROUP);
  o.distance_sd_type = top.i(topvar::DISTANCE_SD_TYPE);
  o.max_distance = top.r(topvar::MAX_DISTANCE);
  o.distance_sd_scale = {top.r(topvar::DISTANCE_SD_SCALE, 1), top.r(topvar::DISTANCE_SD_SCALE, 2)};
  // Elements in the store count from 1, those of the options array from 0.
  for (int e = 0; e < 4; ++e) o.nonbonded_exclusions[e] = top.l(topvar::NONBONDED_EXCLUSIONS, e + 1) != 0;
  o.residue_span_sign = top.l(topvar::RESIDUE_SPAN_SIGN) != 0;
  o.accessibility_type = top.i(topvar::ACCESSIBILITY_TYPE);
  o.radii_factor = top.r(topvar::RADII_FACTOR);
  o.topology_model = top.i(topvar::TOPOLOGY_MODEL);
  o.nonbonded_sel_atoms = top.i(topvar::NONBONDED_SEL_ATOMS);
  o.intersegment = top.l(topvar::INTERSEGMENT) != 0;
  o.contact_shell = top.r(topvar::CONTACT_SHELL);
  const int n = top.len(1, topvar::RESTRAINT_PARAMETERS);
  for (int e = 1; e <= n; ++e) o.restraint_parameters.push_back(top.r(topvar::RESTRAINT_PARAMETERS, e));
  return o;
}

void make_restraints(Run& run, const MakeRsrOptions& opt) {
  restr_common& r = run.restr;
  wrtmsg(417, "make_restraints", {.S = {opt.type}});
  const int code = restraint_type_code(opt.type);
  // Taken before any emptying, so the closing messages compare with the set as the caller left it.
  const int ncsr0 = r.ncsr, nsel0 = r.nindcsr;
  if (code == 0) {
    // A word that names no type makes nothing and empties nothing.
    wrtmsg(235, "make_restraints", {.I = {0}});
    wrtmsg(235, "make_restraints", {.I = {0}});
    wrtmsg(422, "make_restraints", {.I = {ncsr0, r.ncsr}});
    wrtmsg(423, "make_restraints", {.I = {nsel0, r.nindcsr}});
    return;
  }
  // Only the four counts go back to zero, and they must do so together because restraints,
  // parameters, atoms and selection describe one set. The arrays keep their room.
  if (!opt.append) r.ncsr = r.nprmcns = r.natcsr = r.nindcsr = 0;
  // Omega restraints replace the selected ones on the same peptide atoms.
  if (code == 3) omgdel(r, run.model);
  // Read after omgdel, which can shorten the selection. If 460 of 500 restraints are then selected
  // and 30 are derived, numbers 501 to 530 go to places 461 to 490.
  const int start = r.ncsr, sel = r.nindcsr;
  derive(run, code, opt);
  // Every restraint made is selected, after those selected before.
  r.nindcsr = sel;
  // Also stops when the index array is full, so no write goes past its end.
  for (int i = start + 1; i <= r.ncsr && r.nindcsr < r.indcsr.extent(1); ++i) r.indcsr(++r.nindcsr) = i;
  wrtmsg(422, "make_restraints", {.I = {ncsr0, r.ncsr}});
  wrtmsg(423, "make_restraints", {.I = {nsel0, r.nindcsr}});
}
