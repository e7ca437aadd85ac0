#include "interpreter/startup_libraries.h"

#include <algorithm>
#include <memory>
#include <string>

#include "alignment/aln_commands.h"
#include "foundation/messages.h"
#include "foundation/random.h"
#include "foundation/words.h"
#include "residues/atom_classes.h"
#include "residues/dihedral_library.h"
#include "residues/feature_names.h"
#include "residues/library_file.h"
#include "residues/mainchain_classes.h"
#include "residues/radii.h"
#include "residues/residue_types.h"
#include "residues/rr_matrix.h"
#include "residues/sigma_equiv.h"
#include "residues/sstruc_resgrp.h"
#include "state/file_names.h"
#include "state/groups.h"
#include "state/growth.h"
#include "state/run.h"

namespace {

constexpr std::string_view kRoutine = "topini";
constexpr int kUnit = 11;

// Position of the atom type "UNDF" among the first n names; 0 when absent.
int find_undf(const std::array<std::string, radii_common::MATTYP + 1>& names, int n) {
  for (int i = 1; i <= std::min(n, radii_common::MATTYP); ++i)
    if (indexw(names[i], "UNDF") > 0) return i;
  return 0;
}

void read_radius_tables(Run& run) {
  radii_common& r = run.radii;
  rdvdw(kUnit, r.radfil, r.typnam, r.radtyp, r.ntyp, r.nmod);
  run.special.iundf = find_undf(r.typnam, r.ntyp);
  if (run.special.iundf < 1) wrtmsg(627, kRoutine);

  rdvdw(kUnit, r.rad14fil, r.typn14, r.rad14, r.ntyp14, r.nmod14);
  if (r.ntyp14 != r.ntyp) wrtmsg(628, kRoutine);
  if (r.nmod14 != r.nmod) wrtmsg(629, kRoutine);
  for (int i = 1; i <= std::min(r.ntyp, radii_common::MATTYP); ++i)
    if (r.typn14[i] != r.typnam[i]) wrtmsg(630, kRoutine);
  run.special.iundf = find_undf(r.typn14, r.ntyp14);
  if (run.special.iundf < 1) wrtmsg(631, kRoutine);
}

void read_mainchain_classes(Run& run) {
  qfx_qfx_common& q = run.qfx_qfx;
  cmpcsr_common& c = run.cmpcsr;
  // The class symbols are read now, the table of every residue type when
  // first asked for; so are the weights, after the heads of their files.
  // Until then their texts are set aside: the files are read again then.
  auto regions = std::make_shared<RegionText>(read_region_file(kUnit, q.mnchdef_lib, q.nmnchcls, q.mnchsym));
  regions->text.set_aside();
  q.regions.defer([&run, regions] {
    regions->text.take_back(kRoutine);
    fill_regions(run.residues, *regions, run.qfx_qfx.mnchreg);
  });
  auto check = [&](int msg) {
    if (c.ncls != q.nmnchcls) wrtmsg(msg, kRoutine, {.I = {q.nmnchcls, c.ncls}});
  };
  rdclass(run.residues, kUnit, c.mnch_lib, c.mnchtab1, c.mnchtab3, c.mnchtab2, c.ncls);
  check(632);
  auto read_weights = [&](const std::string& path, std::string_view routine) {
    auto w = std::make_shared<WeightText>(read_weight_file(kUnit, path, routine, c.ncls));
    w->text.set_aside();
    return w;
  };
  auto w1 = read_weights(c.mnch1_lib, "rdrwgh1");
  check(633);
  auto w2 = read_weights(c.mnch2_lib, "rdrwgh2");
  check(634);
  auto w3 = read_weights(c.mnch3_lib, "rdrwgh2");
  check(635);
  c.weights.defer([&run, w1, w2, w3] {
    for (const auto& w : {w1, w2, w3}) w->text.take_back(kRoutine);
    fill_weights1(run.residues, *w1, run.cmpcsr.wght1);
    fill_weights2(run.residues, *w2, run.cmpcsr.wght2);
    fill_weights2(run.residues, *w3, run.cmpcsr.wght3);
  });
}

// The dihedral library: the file read and its head and counts taken now
// (its messages with the others'), its entries parsed when first needed,
// from the file read again. A file that ends within its entries is parsed
// now, for its message.
void read_dihedral_library(Run& run) {
  dihlib_common& lib = run.dihlib.unfilled();
  auto file = std::make_shared<DihedralText>(read_dihedral_file(lib, kUnit, lib.dihfil));
  if (!file->usable) return;
  if (!file->complete) {
    fill_dihedrals(lib, run.residues, *file);
    return;
  }
  report_dihedrals(lib, *file);
  file->text.set_aside();
  run.dihlib.defer([&run, file] {
    file->text.take_back(kRoutine);
    fill_dihedrals(run.dihlib.unfilled(), run.residues, *file);
  });
}

// The atom equivalences: the file read now (its text set aside), its pairs
// taken when first needed, from the file read again.
void read_atom_equivalences(Run& run) {
  auto text = std::make_shared<LibraryText>(read_library_file(kUnit, run.equiv.atmeqv_lib));
  text->set_aside();
  run.equiv.pairs.defer([&run, text] {
    text->take_back(kRoutine);
    fill_atom_equivalences(run.equiv, *text);
  });
}

void set_start_values(Run& run) {
  run.opt.rngstat = 25.0f;
  run.restr.ncsr = 0;
  run.restr.nindcsr = 0;
  model_common& m = run.model;
  m.natm = m.natmps = m.natselp = m.nsegm = m.nss = 0;
  m.natsel.fill(0);
  m.remark = std::string(80, ' ');
  run.topol.ntopf = 0;
  run.top.i(topvar::N_SCHEDULE) = 1;
  run.sched.imthsch[1] = 1;
  run.sched.irngsch[1][1] = 0;
  run.sched.irngsch[1][2] = 1000000;
  for (int g = 1; g <= sched_common::NGROUP; ++g) run.sched.scfsch[1][g] = 1.0f;
  run.lib.lastchnfil = "%#$%$";
  run.lib.lastdbfil = "*$&%%$";
  run.qfx_rd.qfxform = "FORMATTED           ";
  run.qfx_dat.distngh = 6.0f;
  run.qfx_dat.sdchngh = 0;
  run.qfx_qfx.offsetmode = 0;
  run.qfx_qfx.resoffset = 1;
  run.qfx_dat.qfxmode = 1;
}

}  // namespace

void read_pdb_entry_list(Run& run, int level) {
  ipdbnam(run.units, kUnit, run.lib.pdbent_lib, run.pdbnam, 1);
  if (run.pdbnam.npdbfil <= 0) return;
  update_npdbfil(run, level, run.pdbnam.npdbfil);
  ipdbnam(run.units, kUnit, run.lib.pdbent_lib, run.pdbnam, 0);
}

void load_startup_libraries(Run& run) {
  const int level = run.top.i(topvar::OUTPUT_CONTROL, 5);
  inialloc(run, level);

  read_restyp_lib(run.residues, kUnit, run.top.s(topvar::RESIDUE_TYPE_LIB, 1));
  read_dihedral_library(run);
  rdresgrp(run.resgrp, kUnit, run.resgrp.grpfil);
  rdamod(run.sigma, kUnit, run.sigma.amod_lib);
  rdqfxfil(kUnit, run.qfx_qfx.qfx_lib, run.qfx_qfx.qfxfiles, run.qfx_qfx.nqfxfiles);
  read_atom_equivalences(run);
  read_radius_tables(run);
  rdsslib(run.sstruc, kUnit, run.sstruc.ssfil);
  rdfeats(kUnit, run.lib.feats_lib, run.restr.grpnam, run.restr.nmthcns, run.restr.nfeat,
          run.restr.nphycns);
  read_mainchain_classes(run);
  // The distance matrix is read now (its messages with the others'), its
  // values written into the matrix's pages when first needed.
  float kind = 0.0f;
  auto rr = std::make_shared<const RrMatrixText>(
      read_rr_matrix(run.residues, kUnit, run.qfx_dat.rr_mat, kind));
  run.qfx_dat.rrwght.pending.defer([&run, rr] { fill_rr_matrix(*rr, run.qfx_dat.rrwght); });
  if (kind != 1.0f) wrtmsg(636, kRoutine, {.R = {kind}});

  load_atom_classes(run);
  read_pdb_entry_list(run, level);

  // The alignment starts empty, with no residue counts.
  int status = 0;
  delete_alignment(status, run.align, run.mem);
  std::fill(run.align.nresn.begin(), run.align.nresn.end(), 0);

  set_start_values(run);

  warm_up_random(run.ranlib, run.top.i(topvar::RAND_SEED));
}
