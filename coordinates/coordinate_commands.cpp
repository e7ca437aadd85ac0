// The command handlers of the coordinates subsystem: each reads its command's
// TOP variables, checks them and calls the operations of this folder.
#include "coordinates/coordinate_commands.h"

#include <algorithm>
#include <array>
#include <span>
#include <string>
#include <vector>

#include "alignment/aln_checks.h"
#include "coordinates/atom_order.h"
#include "coordinates/compare.h"
#include "coordinates/dihedral_rotation.h"
#include "coordinates/principal_components.h"
#include "coordinates/rigid_motions.h"
#include "coordinates/superpose.h"
#include "coordinates/transfer.h"
#include "foundation/format.h"
#include "foundation/log.h"
#include "foundation/messages.h"
#include "foundation/words.h"
#include "residues/atom_specs.h"
#include "restraints/rsr_checks.h"
#include "state/file_names.h"
#include "state/run.h"

namespace {

// Codes of the commands whose run a handler checks for.
constexpr int kReadModel = 34, kBuildModel = 53, kGenerateTopology = 54, kReadTopology = 56;
// Units handed to principal_components: the matrix is read on the first, the coordinates are
// written on the second.
constexpr int kInputUnit = 11, kOutputUnit = 14;

}  // namespace

// Builds two parallel lists, entry k of ires1 and of ires2 being one pair of residues, and hands
// them to superpose. They come from equal residue numbers when there is no alignment, otherwise
// from its first two columns. m is bound as const, so of the two models only m2 can be changed
// here.
void act35(Run& run) {
  top_common& top = run.top;
  SuperposeOptions opt;
  opt.fit = top.l(topvar::FIT) != 0;
  opt.refine = top.l(topvar::REFINE_EQUIVALENCES) != 0;
  opt.cutoff = top.r(topvar::RMS_CUTOFFS, 1);
  opt.reference_atom = top.s(topvar::REFERENCE_ATOM);
  opt.reference_distance = top.r(topvar::REFERENCE_DISTANCE);
  opt.match_option = top.s(topvar::MATCH_OPTION);
  const model_common& m = run.model;
  model2_common& m2 = run.model2;
  align_common& aln = run.align;

  log_lines(fmt_lines("(//a/)", "SUPERPOSITION OF TWO 3D STRUCTURES (MODEL2 onto MODEL):"));
  std::vector<int> ires1, ires2;
  if (aln.noaln) {
    // Residue k with residue k. The pairing stays local: the alignment
    // record keeps what it holds, and stays marked empty.
    compatm(span1(m.atmnam).first(static_cast<std::size_t>(std::max(m.natm, 0))),
            span1(m2.atm2nam).first(static_cast<std::size_t>(std::max(m2.natm2, 0))));
    // The shorter model sets the length: with 120 and 100 residues the pairs are 1-1 to 100-100,
    // and residues 101 to 120 stay unpaired.
    const int n = std::max(0, std::min(m.nres, m2.nres2));
    for (int k = 1; k <= n; ++k) ires1.push_back(k), ires2.push_back(k);
  } else {
    log_lines(fmt_lines("((a3,2x,a)/)", "#", "ALGNMT CODE"));
    for (int e = 1; e <= 2; ++e) {
      // The first 15 characters of the code, left-adjusted.
      std::string code = top.s(topvar::ALIGN_CODES, e);
      code.resize(15, ' ');
      log_line(fmt_line("(i3,2x,a15,2x,a35)", e, code));
    }
    // The clamp keeps p within the alignment array even if the stored count is larger than it.
    const int naln = std::clamp(aln.naln, 0, aln.ialn.extent(1));
    // An alignment of one column gives each residue of the first model the partner 0, and the
    // check of the second column is then left out.
    const bool two = aln.ialn.extent(2) >= 2;
    for (int p = 1; p <= naln; ++p) {
      ires1.push_back(aln.ialn(p, 1));
      ires2.push_back(two ? aln.ialn(p, 2) : 0);
    }
    const std::span<const int> types1(m.irestyp.data(), static_cast<std::size_t>(std::max(m.nres, 0)));
    const std::span<const int> types2(m2.krestyp.data(), static_cast<std::size_t>(std::max(m2.nres2, 0)));
    // The address of the first alignment character is formed only when there is at least one
    // position.
    if (naln > 0)
      chk_aln_model(ires1, std::span<const char>(&aln.caln(1, 1), naln), types1, m.nres,
                    run.residues, "superpose");
    if (two && naln > 0)
      chk_aln_model(ires2, std::span<const char>(&aln.caln(1, 2), naln), types2, m2.nres2,
                    run.residues, "superpose");
  }
  // Residue indices beyond a model pair nothing.
  for (std::size_t k = 0; k < ires1.size(); ++k) {
    // With 100 residues an index of 105 becomes 0. This runs after chk_aln_model, which therefore
    // sees the indices as the alignment gave them.
    if (ires1[k] > m.nres) ires1[k] = 0;
    if (ires2[k] > m2.nres2) ires2[k] = 0;
  }
  match(m, m2, run.residues, opt.match_option);
  superpose(opt, m, m2, ires1, ires2, static_cast<int>(ires1.size()));
}

void act36(Run& run) { compare(run); }

// Collects the options of rotate_dihedrals from the TOP variables. RAND_SEED is passed by
// reference, so the state of the random generator is kept in the TOP variable and the next random
// command goes on from there.
void act43(Run& run) {
  top_common& top = run.top;
  if (!top.com_ran[kGenerateTopology]) wrtmsg(583, "act43");
  chk_model(run.model.natselp, run.model.natm, "act43");
  DihedralRotation opt;
  const int nt = std::clamp(top.len(3, topvar::DIHEDRAL_TYPES), 0, top_common::MSVAL);
  for (int k = 1; k <= nt; ++k) opt.types.push_back(top.s(topvar::DIHEDRAL_TYPES, k));
  opt.randomize = strgin(top.s(topvar::DIHEDRAL_ACTION, 1), "RANDOMIZE");
  opt.deviation = top.r(topvar::DEVIATION, 1);
  rotate_dihedrals(opt, run.restr, run.model, run.mkilst, run.dihlib(), run.residues,
                   top.i(topvar::RAND_SEED));
}

// Only gathers the motion; rotate_model applies the translation first, then the matrix, then the
// turn about the axis.
void act60(Run& run) {
  top_common& top = run.top;
  if (!top.com_ran[kReadModel] && !top.com_ran[kBuildModel]) wrtmsg(586, "act60");
  model_common& m = run.model;
  // The count is natmps here, not the natm that the other motions of the model go by, and it is
  // bounded by the size of the coordinate arrays.
  const int n = std::min(m.natmps, m.x.extent(1));
  std::array<float, 3> t{}, axis{};
  std::array<float, 9> r{};
  for (int k = 0; k < 3; ++k) t[k] = top.r(topvar::TRANSLATION, k + 1);
  // The nine values keep their TOP order, which rotate_model takes as columns: values 1 to 3
  // multiply x, 4 to 6 multiply y and 7 to 9 multiply z.
  for (int k = 0; k < 9; ++k) r[k] = top.r(topvar::ROTATION_MATRIX, k + 1);
  for (int k = 0; k < 3; ++k) axis[k] = top.r(topvar::ROTATION_AXIS, k + 1);
  rotate_model(span1(m.x), span1(m.y), span1(m.z), n, t, r, axis, top.r(topvar::ROTATION_ANGLE));
}

// Needs a model, whether read or built, and also a topology that was read; each lack has its own
// message.
void act62(Run& run) {
  const top_common& top = run.top;
  if (!top.com_ran[kReadModel] && !top.com_ran[kBuildModel]) wrtmsg(586, "act62");
  if (!top.com_ran[kReadTopology]) wrtmsg(583, "act62");
  reorder_atoms(run.model, run.topol, run.dihlib());
}

void act67(Run& run) {
  TransferOptions o;
  o.cluster_cut = run.top.r(topvar::CLUSTER_CUT);
  o.cluster_option = run.top.s(topvar::CLUSTER_OPTION);
  transfer_xyz(run, o, run.top.len(KIND_STRING, topvar::ALIGN_CODES));
}

// The sign of DEVIATION chooses the mode in randomize_xyz: positive shifts the atoms, negative
// places them anew, and zero leaves them alone.
void act68(Run& run) {
  randomize_xyz(run.model, run.top.r(topvar::DEVIATION), run.ranlib, run.top.i(topvar::RAND_SEED));
}

void act76(Run& run) { orient_model(run.model); }

// The completed file names are stored back, so after the command MATRIX_FILE and FILE hold the
// names that were used. The closing 2 is the number of coordinates each item gets.
void act86(Run& run) {
  top_common& top = run.top;
  const std::string in = top_file_name(top, topvar::MATRIX_FILE, ".G");
  top.s(topvar::MATRIX_FILE) = in;
  const std::string out = top_file_name(top, topvar::FILE, ".dat");
  top.s(topvar::FILE) = out;
  principal_components(kInputUnit, kOutputUnit, in, out, 2);
}

// The two lists carry their lengths differently: nc tells how many entries of ids count, while
// starts is already cut to its own count.
void act92(Run& run) {
  top_common& top = run.top;
  const int nc = std::clamp(top.len(3, topvar::CHAIN_IDS), 0, top_common::MSVAL);
  const std::span<std::string> ids = top.s_all(topvar::CHAIN_IDS);
  const int nn = std::clamp(top.len(2, topvar::START_RESIDUE_NUMBERS), 0, top_common::MIVAL);
  const std::span<const int> starts(&top.i(topvar::START_RESIDUE_NUMBERS, 1),
                                    static_cast<std::size_t>(nn));
  rename_segments(run.model, ids, nc, starts);
}
