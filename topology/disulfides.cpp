/*
 * Finds close SG pairs, either in the model or in the aligned templates, and turns them into DISU
 * patches on model residues. Both entry points collect a complete list of residue pairs first,
 * then hand it to patch_pairs, and finish_bridges comes last because the dihedral lists must
 * reflect the patched topology. The template route also reads the structures and maps each residue
 * through the alignment before a pair counts.
 */
#include "topology/disulfides.h"

#include <algorithm>
#include <array>
#include <utility>
#include <vector>

#include "alignment/aln_bookkeeping.h"
#include "alignment/aln_records.h"
#include "features/describe.h"
#include "features/structure_view.h"
#include "features/template_reader.h"
#include "foundation/messages.h"
#include "foundation/undefined.h"
#include "residues/atom_specs.h"
#include "residues/dihedral_index.h"
#include "state/qfx_dat_common.h"
#include "state/run.h"
#include "topology/patch.h"

namespace {

constexpr float kCutoff = 2.5f;
constexpr int kReadUnit = 11;

// Room for every pair of n SG atoms: the pair lists are bounded by the
// structure alone.
int all_pairs(int n) { return std::max(1, n * (n - 1) / 2); }

// The SG atom of each residue (0 when it has none, or none with
// coordinates) and how many residues have one.
std::pair<std::vector<int>, int> sg_atoms(const StructureView& s) {
  std::vector<int> sg = fndatmi(s.lookup(), "SG");
  int count = 0;
  for (int& a : sg) {
    // Atom numbers start at 1 and the coordinate spans at 0. An unusable atom is zeroed rather
    // than erased, so the list stays indexed by residue and the pairs found from it are residue
    // numbers.
    if (a > 0 && a <= s.natm && undefined_r(s.x[static_cast<std::size_t>(a - 1)])) a = 0;
    count += a > 0;
  }
  return {sg, count};
}

void patch_pairs(Run& run, const std::vector<std::pair<int, int>>& pairs) {
  TopologyRecords rec = topology_records(run);
  for (const auto& [a, b] : pairs) {
    const std::array<int, 2> list{a, b};
    patch(rec, list, "DISU");
  }
}

// Message 522 and the dihedral atom lists, after the patches.
void finish_bridges(Run& run, std::string_view routine) {
  if (run.model.nss > 0) wrtmsg(522, routine, {.I = {run.model.nss}});
  inddihs(run.model, run.dihlib());
}

}  // namespace

void patch_ss_model(Run& run) {
  const model_common& m = run.model;
  const StructureView s = structure_of(m);
  const auto [sg, count] = sg_atoms(s);
  const auto pairs = fndss(all_pairs(count), sg, s.natm, s.x, s.y, s.z, kCutoff);
  // This only reports pairs that share a residue, such as 3-40 and 40-55; the list itself goes to
  // patch_pairs unchanged.
  for (std::size_t p = 0; p < pairs.size(); ++p)
    for (std::size_t q = p + 1; q < pairs.size(); ++q) {
      const auto [a, b] = pairs[p];
      const auto [c, d] = pairs[q];
      if (a == c || a == d || b == c || b == d) wrtmsg(523, "patch_ss_model");
    }
  patch_pairs(run, pairs);
  finish_bridges(run, "patch_ss_model");
}

void patch_ss_templates(Run& run) {
  constexpr std::string_view kRoutine = "patch_ss_templates";
  top_common& top = run.top;
  align_common& aln = run.align;
  const int n = top.len(KIND_STRING, topvar::ALIGN_CODES);
  if (aln.noaln != 0) wrtmsg(335, kRoutine);
  if (n <= 1) wrtmsg(336, kRoutine);
  defali(aln_view(aln, top), aln_codes(run.residues), aln.noaln != 0, n);

  std::vector<std::pair<int, int>> pairs;
  if (n > 1) {
    TemplateSource src = template_source(top, kReadUnit);
    src.n = n - 1;
    src.check_sequence = aln.noaln == 0;
    rdabrk(src, aln, run.qfx_dat, run.mem, run.residues, run.pdbnam);
    const model_common& m = run.model;
    std::vector<char> taken(static_cast<std::size_t>(m.nres) + 1, 0);
    // Goes from residue i of template t to its alignment position, then to the residue of entry n
    // there. If residue 12 sits at position 15 and entry n has residue 10 there, the result is 10;
    // 0 means no counterpart.
    auto model_residue = [&](int i, int t) {
      if (i < 1 || i > aln.nresn(t)) return 0;
      const int p = aln.invaln(i, t);
      return p >= 1 && p <= aln.naln ? aln.ialn(p, n) : 0;
    };
    for (int t = 1; t < n; ++t) {
      // A template the reader rejected is not looked at.
      if (!run.qfx_dat.accepts(t)) continue;
      const StructureView s = structure_of(run.qfx_dat.entry(t));
      const auto [sg, count] = sg_atoms(s);
      for (const auto& [i, j] : fndss(all_pairs(count), sg, s.natm, s.x, s.y, s.z, kCutoff)) {
        const int a = model_residue(i, t), b = model_residue(j, t);
        if (a <= 0 || b <= 0 || a > m.nres || b > m.nres) continue;
        if (m.irestyp(a) != run.residues.icys || m.irestyp(b) != run.residues.icys) continue;
        // Template order decides: once 10-45 is accepted, a later 10-60 or a repeated 10-45 is
        // skipped. Pairs rejected by the tests above reserve nothing.
        if (taken[a] || taken[b]) continue;
        taken[a] = taken[b] = 1;
        pairs.emplace_back(a, b);
      }
    }
  }
  patch_pairs(run, pairs);
  finish_bridges(run, kRoutine);
}
