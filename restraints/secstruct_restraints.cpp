/*
 * Turns a residue range or a pair of atoms into restraints with fixed ideal values.
 * make_secstruct_restraints resolves the identifiers, reserves room for the largest number of
 * restraints the walk can make, and then calls r_alpha, r_strand or r_sheet. These append to the
 * shared restraint record through the helpers binormal and distance. The room has to be reserved
 * first, because addone stores nothing when the arrays are full and the helpers do not pass its
 * result on.
 */
#include "restraints/secstruct_restraints.h"

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "features/structure_view.h"
#include "foundation/messages.h"
#include "foundation/text.h"
#include "foundation/undefined.h"
#include "residues/atom_specs.h"
#include "restraints/make_restraints.h"
#include "restraints/restraint_set.h"
#include "state/run.h"

namespace {

constexpr int kPhi = 2, kPsi = 3;

// One distance of the ideal helix: atoms of residues i and i + s.
struct HelixDistance {
  // Atom a belongs to residue i and b to residue i + s, so the order matters: {"O", "CA", 3} runs
  // from O of i to CA of i + 3.
  const char* a;
  const char* b;
  int s;
  float mean, sd;
};

// CA-CA for s = 2..9, O-O for s = 2..9, O-CA for s = 2..6 (angstrom).
constexpr HelixDistance kLadder[] = {
    {"CA", "CA", 2, 5.4f, 0.1f},   {"CA", "CA", 3, 5.2f, 0.1f},   {"CA", "CA", 4, 6.25f, 0.1f},
    {"CA", "CA", 5, 8.7f, 0.15f},  {"CA", "CA", 6, 10.1f, 0.15f}, {"CA", "CA", 7, 10.7f, 0.2f},
    {"CA", "CA", 8, 12.5f, 0.2f},  {"CA", "CA", 9, 14.5f, 0.2f},  {"O", "O", 2, 5.0f, 0.1f},
    {"O", "O", 3, 5.0f, 0.15f},    {"O", "O", 4, 6.3f, 0.15f},    {"O", "O", 5, 8.6f, 0.2f},
    {"O", "O", 6, 9.9f, 0.2f},     {"O", "O", 7, 10.6f, 0.2f},    {"O", "O", 8, 12.5f, 0.2f},
    {"O", "O", 9, 14.4f, 0.2f},    {"O", "CA", 2, 4.45f, 0.15f},  {"O", "CA", 3, 3.75f, 0.15f},
    {"O", "CA", 4, 4.0f, 0.15f},   {"O", "CA", 5, 6.5f, 0.2f},    {"O", "CA", 6, 8.2f, 0.2f},
};
constexpr float kHelixHbond[2] = {2.96f, 0.11f};  // O(i)-N(i+4)

// Position of a class symbol in the symbol string (1-based), 0 when absent.
int class_of(const std::string& symbols, char c) {
  // In the string "ABP" the symbol P gives 3. The result indexes the class tables from 1, which
  // leaves 0 free to mean absent.
  const auto at = symbols.find(c);
  return at == std::string::npos ? 0 : static_cast<int>(at) + 1;
}

// The binormal restraint of class c on residue i when its phi and psi are
// both defined.
void binormal(int i, int c, restr_common& r, const model_common& m, const cmpcsr_common& lib) {
  if (m.idihres(1, kPhi, i) == UNDEFINED_I || m.idihres(1, kPsi, i) == UNDEFINED_I) return;
  const int t = m.irestyp(i);
  // Both values index the class tables below; a residue type or class outside them gets no
  // restraint.
  if (t < 1 || t > 150 || c < 1 || c > cmpcsr_common::MAXMNCH) return;
  int atoms[8];
  // The four phi atoms come first, then the four psi atoms, making the eight that a dihedral pair
  // reads.
  for (int k = 0; k < 4; ++k) atoms[k] = m.idihres(k + 1, kPhi, i), atoms[4 + k] = m.idihres(k + 1, kPsi, i);
  const float p[6] = {1.0f, lib.mnchtab1(c, 1, t), lib.mnchtab1(c, 2, t), lib.mnchtab3(c, 1, t),
                      lib.mnchtab3(c, 2, t), lib.mnchtab2(c, t)};
  addone(r, atoms, p, FORM_MULTI_BINORMAL, 1, FEAT_DIHEDRAL_PAIR, GRP_PHI_PSI_BINORMAL);
}

void distance(int a, int b, float mean, float sd, int group, restr_common& r) {
  const int atoms[2] = {a, b};
  const float p[2] = {mean, sd};
  addone(r, atoms, p, FORM_GAUSSIAN, 1, FEAT_DISTANCE, group);
}

// The residue range of RESIDUE_IDS; false when it has no two residues.
bool residue_range(Run& run, int& f, int& l) {
  top_common& top = run.top;
  const model_common& m = run.model;
  // Identifiers after the second are ignored.
  const int n = std::min(top.len(3, topvar::RESIDUE_IDS), 2);
  std::vector<std::string> ids;
  for (int e = 1; e <= n; ++e) ids.push_back(top.s(topvar::RESIDUE_IDS, e));
  const StructureView v = structure_of(m);
  const std::vector<int> idx = iresinda(ids, v.resnum, v.chain, m.nres);
  // Fewer than two identifiers, or one that names no residue (message 277),
  // leaves no range to walk.
  if (idx.size() < 2 || idx[0] < 1 || idx[1] < 1) return false;
  // The order is kept as given, so f may be greater than l; the strand walks backwards then, and
  // the helix is not built.
  f = idx[0], l = idx[1];
  return true;
}

}  // namespace

// Without a class A in the symbols only the phi-psi restraints are left out; the hydrogen bonds
// and the ladder are still made. A distance with a missing atom is skipped by itself.
void r_alpha(int f, int l, const std::string& symbols, restr_common& r, const model_common& m,
             const cmpcsr_common& c) {
  const int cls = class_of(symbols, 'A');
  if (cls == 0) wrtmsg(428, "r_alpha", {.S = {symbols}});
  const StructView v = structure_of(m).lookup();
  if (cls > 0)
    for (int i = f; i <= l; ++i) binormal(i, cls, r, m, c);
  // The partner i + 4 must stay in the range: residues 1 to 10 give bonds starting at 1 to 6. The
  // ladder stops by the same rule, so its s = 9 entry fits only once there.
  for (int i = f; i <= l - 4; ++i) {
    const int o = indxatm("O", i, v), n = indxatm("N", i + 4, v);
    if (o > 0 && n > 0) distance(o, n, kHelixHbond[0], kHelixHbond[1], GRP_HBOND, r);
  }
  for (const HelixDistance& d : kLadder)
    for (int i = f; i <= l - d.s; ++i) {
      const int a = indxatm(d.a, i, v), b = indxatm(d.b, i + d.s, v);
      if (a > 0 && b > 0) distance(a, b, d.mean, d.sd, GRP_HELIX_DISTANCE, r);
    }
}

void r_strand(int f, int l, const std::string& symbols, int pro, restr_common& r,
              const model_common& m, const cmpcsr_common& c) {
  const int cb = class_of(symbols, 'B'), cp = class_of(symbols, 'P');
  if (cb == 0) wrtmsg(430, "r_strand", {.S = {symbols}});
  if (cp == 0) wrtmsg(431, "r_strand", {.S = {symbols}});
  // The walk goes from f to l in either direction. The end test follows the work, so l is included
  // and a range of one residue is handled.
  const int step = l >= f ? 1 : -1;
  for (int i = f;; i += step) {
    // Residues of type pro take class P and the others class B. If one symbol is absent, only the
    // residues that need it are passed over.
    const int cls = m.irestyp(i) == pro ? cp : cb;
    if (cls > 0) binormal(i, cls, r, m, c);
    if (i == l) break;
  }
}

// Makes the given bond, then walks on from it, alternating between N and O on each strand. From
// N5-O20 the parallel walk goes O5-N22, N7-O22, O7-N24; the antiparallel one goes O5-N20, N7-O18,
// O7-N18. Lengths of 0, 1 and -1 give the first bond only.
void r_sheet(int a1, int r1, int a2, int r2, int length, restr_common& r, const model_common& m) {
  const float mean = length > 0 ? 2.92f : 2.91f;
  constexpr float sd = 0.14f;
  distance(a1, a2, mean, sd, GRP_HBOND, r);
  const int n = std::abs(length);
  if (n < 2) return;
  const StructView v = structure_of(m).lookup();
  auto atom = [&](const char* name, int res) { return res >= 1 && res <= m.nres ? indxatm(name, res, v) : 0; };
  // True while the last bond used N of the first strand; the next then uses its O.
  bool f = trim_both(m.atmnam(a1).view()) == "N";
  for (int k = 1; k < n; ++k) {
    if (length > 0) {
      if (f) r2 += 2;
      else r1 += 2;
    } else if (!f) {
      r1 += 2;
      r2 -= 2;
    }
    // Residues past a chain end have no atoms: the step is skipped.
    const int b1 = f ? atom("O", r1) : atom("N", r1);
    const int b2 = f ? atom("N", r2) : atom("O", r2);
    if (b1 > 0 && b2 > 0) distance(b1, b2, mean, sd, GRP_HBOND, r);
    // Switched even when a bond was skipped, so that the later bonds stay in register.
    f = !f;
  }
}

void make_secstruct_restraints(Run& run, int code) {
  restr_common& r = run.restr;
  const model_common& m = run.model;
  const std::string& symbols = run.qfx_qfx.mnchsym;
  if (code == 26 || code == 27) {
    int f = 0, l = 0;
    const bool ok = residue_range(run, f, l);
    // Written before the result is tested: a range that was not found shows as 0 and 0.
    wrtmsg(code == 26 ? 427 : 429, code == 26 ? "r_alpha" : "r_strand", {.I = {f, l}});
    if (!ok) return;
    const int len = std::abs(l - f) + 1;
    if (code == 26) {
      if (l < f) return;
      // Per residue: 1 binormal, 1 hydrogen bond and 21 ladder distances make 23 restraints, with
      // 8 + 22 * 2 = 52 atoms and 6 + 22 * 2 = 50 parameters. This is an upper bound, as the
      // distance loops stop short of the end.
      ensure_restraint_room(run, 23 * len, 52 * len, 50 * len);
      r_alpha(f, l, symbols, r, m, run.cmpcsr);
    } else {
      ensure_restraint_room(run, len, 8 * len, 6 * len);
      r_strand(f, l, symbols, run.residues.ipro, r, m, run.cmpcsr);
    }
    return;
  }
  // SHEET
  top_common& top = run.top;
  const int nids = top.len(3, topvar::ATOM_IDS);
  if (nids != 2) wrtmsg(426, "r_sheet", {.I = {nids}});
  // A missing identifier stays empty and leads to atom 0, which ends in message 432 below.
  const std::string id1 = nids >= 1 ? top.s(topvar::ATOM_IDS, 1) : "";
  const std::string id2 = nids >= 2 ? top.s(topvar::ATOM_IDS, 2) : "";
  const StructView v = structure_of(m).lookup();
  int r1 = 0, r2 = 0;
  const int a1 = id1.empty() ? 0 : indxatm2(trim_both(id1), v, r1);
  const int a2 = id2.empty() ? 0 : indxatm2(trim_both(id2), v, r2);
  if (a1 < 1 || a2 < 1) {
    wrtmsg(432, "r_sheet", {.I = {a1, a2, r1, r2}, .S = {id1, id2}});
    return;  // no restraint on a missing atom
  }
  const std::string_view n1 = trim_both(m.atmnam(a1).view()), n2 = trim_both(m.atmnam(a2).view());
  if (!((n1 == "N" && n2 == "O") || (n1 == "O" && n2 == "N"))) wrtmsg(433, "r_sheet", {.S = {id1, id2}});
  const int length = top.i(topvar::SHEET_LENGTH);
  if (length > 0)
    wrtmsg(434, "r_sheet", {.I = {length}, .S = {id1, id2}});
  else
    wrtmsg(435, "r_sheet", {.I = {-length}, .S = {id1, id2}});
  // At least 1, because r_sheet makes the first bond even for length 0.
  const int n = std::max(std::abs(length), 1);
  ensure_restraint_room(run, n, 2 * n, 2 * n);
  r_sheet(a1, r1, a2, r2, length, r, m);
}
