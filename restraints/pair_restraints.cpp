/*
 * Makes restraints from the current atom selections and appends them to the restraint set:
 * nonbonded pairs found by a distance search, pairs between two selected sets with parameters
 * given by the user, and single-atom restraints looked up by atom class. Each path filters its
 * atoms, asks for room through the grow callback and only then adds the restraint. The nonbonded
 * search also needs its exclusion table built first, because every candidate pair is looked up
 * there. Each path ends by reporting how many restraints it made.
 */
#include "restraints/pair_restraints.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "foundation/convert.h"
#include "foundation/format.h"
#include "foundation/log.h"
#include "foundation/messages.h"
#include "residues/radii.h"
#include "restraints/excluded_pairs.h"
#include "state/mkilst_common.h"
#include "state/model_common.h"
#include "state/restr_common.h"

// Takes the first segment whose last atom is not below the given one, so the ends must ascend.
// With ends 100 and 250, atom 101 is in segment 2, while atom 251 gives message 247 and the number
// 3.
int iatmsgm(int atom, std::span<const int> segment_ends) {
  for (std::size_t k = 0; k < segment_ends.size(); ++k)
    if (segment_ends[k] >= atom) return static_cast<int>(k) + 1;
  wrtmsg(247, "iatmsgm", {.I = {atom, static_cast<int>(segment_ends.size())}});
  return static_cast<int>(segment_ends.size()) + 1;
}

// Each list is viewed as one flat run of atom numbers, so 10 bonds make a span of 20. The spans
// own nothing and are valid only while the arrays of l stay in place. A count beyond the array is
// cut to its extent.
TopologyLists topology_lists(const mkilst_common& l) {
  auto packed = [](const IntArray<2>& a, int count, int width) {
    const int c = std::clamp(count, 0, a.extent(2));
    return std::span<const int>(a.data(), static_cast<std::size_t>(c) * static_cast<std::size_t>(width));
  };
  return {packed(l.iatb, l.nbnd, 2), packed(l.iata, l.nang, 3), packed(l.iatd, l.ndih, 4)};
}

namespace {

void report_nonbonded(int natm, int nsel, const NonbondedOptions& o, int nsphere, int nlj,
                      int ncoul) {
  // The arguments must follow the format in kind and order: two integers, two logicals, an
  // integer, two reals and three integers, each group after its label.
  for (const std::string& line : fmt_lines(
           "(a,2i10/2(a,l10/),a,i10/a,f10.2/a,f15.5/ 3(a,i10/))",
           "r_nonb_pair____> All atoms, selected atoms    : ", natm, nsel,
           "r_nonb_pair____> 1--4 pairs only              : ", o.only14,
           "r_nonb_pair____> Intersegment restraints      : ", o.intersegment,
           "r_nonb_pair____> NONBONDED_SEL_ATOMS          : ", o.nonbonded_sel_atoms,
           "r_nonb_pair____> CONTACT_SHELL                : ", o.contact_shell,
           "r_nonb_pair____> RADII_FACTOR                 : ", o.radii_factor,
           "r_nonb_pair____> New soft sphere   restraints : ", nsphere,
           "r_nonb_pair____> New Lennard-Jones restraints : ", nlj,
           "r_nonb_pair____> New Coulomb       restraints : ", ncoul))
    log_line(line);
}

}  // namespace

void r_nonb_pair(restr_common& r, hash_common& h, const model_common& m,
                 const radii_common& radii, std::span<const float> eps14,
                 std::span<const float> rmin14, const TopologyLists& lists,
                 const NonbondedOptions& opt, const RsrGrow& grow) {
  const int natm = std::min({m.natm, m.x.extent(1), m.iresatm.extent(1), m.iattyp.extent(1),
                             m.picatm.extent(1), m.charge.extent(1)});
  std::span<const int> types(m.iattyp.data(), static_cast<std::size_t>(std::max(natm, 0)));
  std::span<const int> residue(m.iresatm.data(), static_cast<std::size_t>(std::max(natm, 0)));

  // The table is used in two ways. Normally it marks pairs to leave out; for 1--4 pairs a single
  // switch is on, and the marked pairs are the ones wanted. The test on free below turns round
  // accordingly.
  ExclusionSwitches sw;
  if (opt.only14) sw = {false, false, true, false};
  mkexcl(h, opt.maxatm, sw, lists.bonds, lists.angles, lists.dihedrals, r, types, residue,
         opt.undf);

  // A type counts as known only if every table covers it, so the smallest size decides.
  const int ntyp = std::min<int>({radii.ntyp, radii_common::MATTYP,
                                  static_cast<int>(eps14.size()), static_cast<int>(rmin14.size())});
  std::vector<float> a, b;
  // The coefficients depend on the two types alone, so they are computed once here and looked up
  // for each pair.
  if (opt.lennard_jones)
    lnrdcrm(1.0f, eps14.first(static_cast<std::size_t>(std::max(ntyp, 0))),
            rmin14.first(static_cast<std::size_t>(std::max(ntyp, 0))), a, b);
  const int column = std::clamp(opt.radius_column, 1, radii_common::MAXMOD);

  // The segment of every atom, once (message 247 for an atom beyond the last).
  std::vector<int> segment;
  if (!opt.intersegment) {
    std::span<const int> ends(m.iatms2.data(), static_cast<std::size_t>(std::clamp(m.nsegm, 0, model_common::MAXSEG)));
    // One place more than there are atoms, because atoms count from 1 and place 0 stays unused.
    segment.resize(static_cast<std::size_t>(natm) + 1);
    for (int k = 1; k <= natm; ++k) segment[static_cast<std::size_t>(k)] = iatmsgm(k, ends);
  }

  const int nsel = std::min(m.natsel[0], m.indats.extent(1));
  // Squared once so that no pair needs a square root: a shell of 4.0 becomes 16.0. The comparison
  // is strict, so a pair at exactly 4.0 is left out.
  const double shell2 = static_cast<double>(opt.contact_shell) * opt.contact_shell;
  int nsphere = 0, nlj = 0, ncoul = 0;
  for (int n = 1; n <= nsel; ++n) {
    const int i = m.indats(n, 1);
    if (i < 1 || i > natm) continue;
    const float xi = m.x(i), yi = m.y(i), zi = m.z(i);
    // The partner always has the higher number, so a pair is reached only from its lower atom,
    // which must be selected. Whether the higher one must be selected too depends on
    // nonbonded_sel_atoms.
    for (int j = i + 1; j <= natm; ++j) {
      if (opt.nonbonded_sel_atoms <= 0 && !m.picatm(j, 1)) continue;
      const int free = gethash(h, i, j, types, residue, opt.undf);
      if (opt.only14 ? free != 0 : free != 1) continue;
      if (!opt.intersegment && segment[static_cast<std::size_t>(i)] != segment[static_cast<std::size_t>(j)]) continue;
      const double dx = m.x(j) - xi, dy = m.y(j) - yi, dz = m.z(j) - zi;
      if (!(dx * dx + dy * dy + dz * dz < shell2)) continue;
      if (!covalent_dist_pept2(m.iresatm(i), m.iresatm(j), opt.sign, opt.span_lo, opt.span_hi))
        continue;
      const int ti = m.iattyp(i), tj = m.iattyp(j);
      const bool typed = ti >= 1 && tj >= 1 && ti <= ntyp && tj <= ntyp;
      if ((opt.sphere || opt.lennard_jones) && !typed) {
        // No radius or coefficient exists for a missing type: no restraint.
        wrtmsg(597, "r_nonb_pair", {.I = {ti, tj}});
        // Charges belong to atoms, not types, so a Coulomb restraint can still be made when a type
        // is unknown.
        if (!opt.coulomb) continue;
      }
      const int atoms[2] = {i, j};
      // Room for the largest case, all three kinds on one pair, each with two atoms and two
      // parameters.
      make_room(r, grow, 3, 6, 6);
      if (opt.sphere && typed) {
        // The bound is the scaled sum of the radii: 1.9 and 1.6 with a factor of 0.82 give 2.87.
        const float p[2] = {(radii.radtyp[ti][column] + radii.radtyp[tj][column]) * opt.radii_factor, 1.0f};
        if (addone(r, atoms, p, FORM_LOWER_BOUND, 1, FEAT_DISTANCE, GRP_SOFT_SPHERE)) ++nsphere;
      }
      if (opt.lennard_jones && typed) {
        // Row by first type, column by second: with 50 types, types 3 and 7 read place 2 * 50 + 6
        // = 106.
        const std::size_t at = static_cast<std::size_t>(ti - 1) * ntyp + (tj - 1);
        const float p[2] = {a[at], b[at]};
        // A zero coefficient makes no restraint, and one that addone turns down is not counted.
        // The same holds for zero charges below.
        if (p[0] != 0.0f && p[1] != 0.0f &&
            addone(r, atoms, p, FORM_LENNARD_JONES, 1, FEAT_DISTANCE, GRP_LENNARD_JONES))
          ++nlj;
      }
      if (opt.coulomb) {
        const float p[2] = {m.charge(i), m.charge(j)};
        if (p[0] != 0.0f && p[1] != 0.0f &&
            addone(r, atoms, p, FORM_COULOMB, 1, FEAT_DISTANCE, GRP_COULOMB))
          ++ncoul;
      }
    }
  }
  report_nonbonded(m.natm, m.natsel[0], opt, nsphere, nlj, ncoul);
}

// The values start with form, modality, feature, group, number of atoms and number of parameters.
// The seventh is not used, and the parameters follow it, so two parameters need at least nine
// values.
void r_user_distance(restr_common& r, const model_common& m, std::span<const float> values,
                     bool sign, int span_lo, int span_hi, const RsrGrow& grow) {
  const int before = r.ncsr;
  int header[6] = {};
  // The header arrives as floats and is rounded to integers. Places not given stay 0, which fails
  // the test for 2 atoms.
  for (int k = 0; k < 6 && k < static_cast<int>(values.size()); ++k) header[k] = nearest_int(values[k]);
  const int np = header[5];
  // The header must name 2 atoms and the parameters must all be given.
  const bool shaped = values.size() >= 7 && header[4] == 2 && np >= 0 &&
                      static_cast<long long>(values.size()) >= 7LL + np;
  if (!shaped) {
    wrtmsg(399, "r_user_distance");
  } else {
    std::span<const float> params = values.subspan(7, static_cast<std::size_t>(np));
    const int n2 = std::min(m.natsel[1], m.indats.extent(1));
    const int n3 = std::min(m.natsel[2], m.indats.extent(1));
    // Atoms the model does not have make no restraint; the first is reported.
    const int natm = std::min(m.natm, m.iresatm.extent(1));
    bool reported = false;
    auto in_model = [&](int a) {
      if (a >= 1 && a <= natm) return true;
      if (!reported) wrtmsg(596, "r_user_distance", {.I = {a, m.natm}});
      reported = true;
      return false;
    };
    // Runs over the second selection against the third. If two atoms are in both, the pair is
    // tried in each order.
    for (int p = 1; p <= n2; ++p) {
      const int a = m.indats(p, 2);
      if (!in_model(a)) continue;
      for (int q = 1; q <= n3; ++q) {
        const int b = m.indats(q, 3);
        if (a == b || !in_model(b)) continue;
        if (!covalent_dist_pept2(m.iresatm(a), m.iresatm(b), sign, span_lo, span_hi)) continue;
        make_room(r, grow, 1, 2, np);
        const int atoms[2] = {a, b};
        addone(r, atoms, params, header[0], header[1], header[2], header[3]);
      }
    }
  }
  // Written for a refused header as well, then with a count of 0.
  wrtmsg(436, "r_user_distance", {.I = {r.ncsr - before, before, r.ncsr}});
}

// Goes from atom to class, from class through iarsr to an entry k, and from k to the header and
// parameters to use. An atom that fails at a step is skipped and the rest go on.
void r_one_atom(restr_common& r, const model_common& m, const RsrGrow& grow) {
  const int before = r.ncsr;
  const int nsel = std::min(m.natsel[0], m.indats.extent(1));
  for (int n = 1; n <= nsel; ++n) {
    const int a = m.indats(n, 1);
    if (a < 1 || a > m.natm || a > m.iatta.extent(1)) continue;
    const int cls = m.iatta(a);
    if (cls <= 0) {
      const int res = m.iresatm(a);
      const std::string resname = res >= 1 && res <= m.nres ? std::string(m.resnam(res).view()) : "";
      wrtmsg(599, "r_one_atom", {.S = {resname, m.atmnam(a).view()}});
      continue;
    }
    // A class beyond the table is treated like one with no entry and gives message 600.
    const int k = cls <= r.iarsr.extent(1) ? r.iarsr(cls) : 0;
    if (k < 1 || k > r.nacsr || k > r.itacsr.extent(2)) {
      wrtmsg(600, "r_one_atom");
      continue;
    }
    if (r.itacsr(HDR_NATOMS, k) != 1) {
      wrtmsg(601, "r_one_atom");
      continue;
    }
    const int np = std::max(r.itacsr(HDR_NPARAMS, k), 0);
    const int start = r.ipacsr(k);
    // The whole parameter run must lie inside pacsr: a start of 11 with 2 parameters uses places
    // 11 and 12. An entry that does not fit is passed over without a message.
    if (start < 1 || start + np - 1 > r.pacsr.extent(1)) continue;
    std::span<const float> params(&r.pacsr(start), static_cast<std::size_t>(np));
    make_room(r, grow, 1, 1, np);
    const int atoms[1] = {a};
    addone(r, atoms, params, r.itacsr(HDR_FORM, k), r.itacsr(HDR_MODALITY, k),
           r.itacsr(HDR_FEATURE, k), r.itacsr(HDR_GROUP, k));
  }
  wrtmsg(598, "r_one_atom", {.I = {r.ncsr - before, r.ncsr, before}});
}
