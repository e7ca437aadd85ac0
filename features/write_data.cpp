/*
 * Works out structural features of the current model and stores each as atom B values, most of
 * them also as a data file. act85 takes one view of the model and runs a block for each feature
 * named in the first OUTPUT string, in a fixed order. The blocks share the B column, so when
 * several are asked for, the last one run is what stays there.
 */
#include "features/write_data.h"

#include <algorithm>
#include <string>
#include <vector>

#include "features/accessibility.h"
#include "features/dihedrals.h"
#include "features/neighbours.h"
#include "features/secondary_structure.h"
#include "features/structure_view.h"
#include "foundation/messages.h"
#include "foundation/text.h"
#include "foundation/words.h"
#include "residues/atom_names.h"
#include "state/qfx_dat_common.h"
#include "state/run.h"

namespace {

constexpr int kOutputUnit = 14;
constexpr int kNeighbourLimit = 50;

// Sets each atom's B value to the value of its residue.
template <class ValueOf>
void b_by_residue(model_common& m, ValueOf&& value_of) {
  for (int a = 1; a <= m.natm; ++a) {
    const int r = m.iresatm(a);
    // Atoms whose residue index lies outside 1..nres get 0, which also keeps value_of from
    // indexing outside its per-residue vectors.
    m.biso(a) = r >= 1 && r <= m.nres ? static_cast<float>(value_of(r)) : 0.0f;
  }
}

void accessibility(Run& run, const StructureView& v, const std::string& root, bool atomic) {
  top_common& top = run.top;
  model_common& m = run.model;
  if (run.topol.ntres == 0) wrtmsg(637, "act85");
  int warned = 0;
  std::vector<int> atom_type(static_cast<std::size_t>(m.natm));
  for (int a = 1; a <= m.natm; ++a) {
    const int r = m.iresatm(a);
    atom_type[static_cast<std::size_t>(a - 1)] =
        iup2crm(run.residues, run.topol, run.radii, m.atmnam(a).view(),
                r >= 1 && r <= m.nres ? m.irestyp(r) : 0, warned);
  }
  // The radii of the topology submodel's column, scaled.
  const int column = std::clamp(top.i(topvar::TOPOLOGY_MODEL), 1,
                                std::clamp(run.radii.nmod, 1, radii_common::MAXMOD));
  const float factor = top.r(topvar::RADII_FACTOR);
  // A negative type count would turn into a huge size when cast, hence the floor of 0.
  std::vector<float> type_radius(static_cast<std::size_t>(std::max(run.radii.ntyp, 0)));
  for (int t = 1; t <= run.radii.ntyp; ++t)
    type_radius[static_cast<std::size_t>(t - 1)] = factor * run.radii.radtyp[t][column];

  std::vector<float> radius(atom_type.size()), area(atom_type.size());
  std::vector<ResidueAccessibility> values(static_cast<std::size_t>(m.nres));
  std::vector<int> restyp(static_cast<std::size_t>(m.nres));
  for (int i = 1; i <= m.nres; ++i) restyp[static_cast<std::size_t>(i - 1)] = m.irestyp(i);
  // The probe and the step are the TOP variables themselves: a 0 is
  // replaced in the store.
  float& probe = top.r(topvar::PROBE_RADIUS);
  float& step = top.r(topvar::INTEGRATION_STEP);
  // Must run before the writers and the B assignment below, which use the radii, areas and residue
  // values it fills in.
  psa(ACC_CONTACT, probe, step, v, atom_type, type_radius, restyp, radius, area, values);
  for (int a = 1; a <= m.natm; ++a) m.atmacc(a) = area[static_cast<std::size_t>(a - 1)];
  wrsol(kOutputUnit, root + ".sol", v, radius, area, probe, step, ACC_CONTACT);
  wrpsa(kOutputUnit, root + ".psa", v, values, probe, step, ACC_CONTACT);
  if (atomic) {
    for (int a = 1; a <= m.natm; ++a) m.biso(a) = area[static_cast<std::size_t>(a - 1)];
  } else {
    // Picks one of ten per-residue values, counted from 1: a setting of 0 gives 1 and 14 gives 10.
    const int k = std::max(std::min(top.i(topvar::ACCESSIBILITY_TYPE), 10), 1);
    b_by_residue(m, [&](int r) { return values[static_cast<std::size_t>(r - 1)][static_cast<std::size_t>(k - 1)]; });
  }
}

}  // namespace

void act85(Run& run) {
  top_common& top = run.top;
  model_common& m = run.model;
  const std::string& words = top.s(topvar::OUTPUT, 1);
  // ALL turns on every block but not ATOMIC_SOL, which is tested by itself; with ALL alone, the
  // accessibility block stores residue values, not atom areas.
  auto asked = [&](std::string_view w) { return strgin(words, w) || strgin(words, "ALL"); };
  const std::string root(trim_both(top.s(topvar::FILE, 1)));
  const StructureView v = structure_of(m);

  if (asked("PSA")) accessibility(run, v, root, strgin(words, "ATOMIC_SOL"));

  if (asked("NGH")) {
    const float contact = run.qfx_dat.distngh;
    std::vector<int> count(static_cast<std::size_t>(m.nres));
    // One flat block with 50 slots per residue, so 120 residues take 6000 entries.
    std::vector<int> list(count.size() * kNeighbourLimit);
    neighs(v, contact, kNeighbourLimit, count, list);
    wrngh(kOutputUnit, root + ".ngh", count, list, v, kNeighbourLimit, run.qfx_dat.sdchngh, contact);
    b_by_residue(m, [&](int r) { return count[static_cast<std::size_t>(r - 1)]; });
  }

  if (asked("DIH")) {
    // At least 1, because it is the column length of the dih table; the writer gets the true
    // residue count separately.
    const int nres = std::max(m.nres, 1);
    std::vector<float> dih(static_cast<std::size_t>(nres) * MDIHTYP);
    diheds(v, DihedralFlags{}, run.dihlib, run.residues, dih, nres);
    wrdih(kOutputUnit, root + ".dih", dih, nres, v.resnam, m.nres, run.dihlib.ndihtyp);
    // The lower bound is applied last, so k is 1 even when the library has no dihedral types.
    const int k = std::max(std::min(top.i(topvar::ACCESSIBILITY_TYPE), run.dihlib.ndihtyp), 1);
    b_by_residue(m, [&](int r) {
      // Stored one dihedral type after another: with nres 100, residue 5 and k 3 give index 4 + 2
      // * 100 = 204.
      return dih[static_cast<std::size_t>(r - 1) + static_cast<std::size_t>(k - 1) * nres];
    });
  }

  if (asked("SSM")) {
    const SecondaryStructure ss = defss(v, run.sstruc);
    wrss(kOutputUnit, root + ".ssm", ss, v, run.sstruc);
    b_by_residue(m, [&](int r) { return ss.code[static_cast<std::size_t>(r - 1)]; });
  }

  // Curvature goes only to the B column, at a tenth of its value (90 is stored as 9); no file is
  // written.
  if (asked("CRV")) {
    const std::vector<float> curv = defmcc(v);
    b_by_residue(m, [&](int r) { return 0.1f * curv[static_cast<std::size_t>(r - 1)]; });
  }
}
