/*
 * Keeps the atom selection sets of the model and its pseudo atoms in step. The lists indats store
 * a set and the flags picatm are its working form: pick_atoms loads flags from the list, search
 * sets or clears them by residue, name and distance, and picka2 turns them back into list, count
 * and residue flags. Order matters for pseudo atoms: psdjob sets natmps before pickall reads it,
 * and addpsd follows the last change of set 1, since it counts on from natsel(1). Names taken with
 * atom_names before a model change let keep_sets23 judge whether sets 2 and 3 still hold.
 */
#include "residues/atom_selection.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "foundation/convert.h"
#include "foundation/format.h"
#include "foundation/log.h"
#include "foundation/messages.h"
#include "foundation/text.h"
#include "foundation/words.h"
#include "residues/atom_specs.h"
#include "residues/residue_types.h"
#include "state/align_common.h"
#include "state/model_common.h"
#include "state/pseudo_common.h"

// The pseudo atoms sit right behind the real ones: with natm = 100 and npsd = 3 they are atoms 101
// to 103. Their indices shift with natm, so this has to run again when natm changes.
void psdjob(model_common& mdl, const pseudo_common& psd) {
  const int npsd = psd.npsd < 0 ? 0 : (psd.npsd > pseudo_common::MAXPSD ? pseudo_common::MAXPSD : psd.npsd);
  mdl.natmps = mdl.natm + npsd;
  for (int k = 1; k <= npsd; ++k) {
    const int a = mdl.natm + k;
    if (!mdl.atmnam.contains(1, a)) break;
    // ipsd holds the 1-based place in indpsd where the defining atoms of pseudo atom k begin. A
    // place outside the table counts as having no defining atom.
    const int slot = psd.ipsd[k - 1];
    const int first = slot >= 1 && slot <= pseudo_common::MAXPSDATM ? psd.indpsd[slot - 1] : 0;
    mdl.iresatm(a) = first >= 1 && first <= mdl.natm ? mdl.iresatm(first) : 0;
    mdl.atmnam(a) = "PSD";
    mdl.iattyp(a) = 0;
  }
}

void pickall(model_common& mdl) {
  const int natmps = std::min(mdl.natmps, mdl.indats.extent(1));
  for (int j = 1; j <= natmps; ++j) {
    mdl.indats(j, 1) = j;
    mdl.picatm(j, 1) = true;
  }
  const int nres = std::min(mdl.nres, mdl.picres.extent(1));
  for (int i = 1; i <= nres; ++i) mdl.picres(i, 1) = true;
  // Two counts split one list: with natm = 100 and natmps = 103, entries 1 to 100 are real atoms
  // and 101 to 103 pseudo atoms.
  mdl.natsel[0] = std::min(mdl.natm, natmps);
  mdl.natselp = natmps;
}

namespace {

// The key is eight raw characters without a terminator, so blanks take part in comparisons. The
// residue index is tested first because one outside 1..nres has no name to copy.
AtomKey atom_name(const model_common& mdl, int a) {
  AtomKey name;
  const int r = mdl.iresatm(a);
  if (r >= 1 && r <= mdl.nres)
    std::memcpy(name.data(), mdl.resnam(r).c.data(), 4);
  else
    std::memset(name.data(), ' ', 4);
  std::memcpy(name.data() + 4, mdl.atmnam(a).c.data(), 4);
  return name;
}

// Bounds the callers' loops by the storage as well as by natm; a negative natm becomes 0, so the
// conversion to size_t cannot wrap.
int real_atoms(const model_common& mdl) {
  return std::clamp(mdl.natm, 0, std::min(mdl.atmnam.extent(1), mdl.iresatm.extent(1)));
}

}  // namespace

AtomNames atom_names(const model_common& mdl) {
  AtomNames names;
  const int natm = real_atoms(mdl);
  names.reserve(static_cast<std::size_t>(natm));
  for (int a = 1; a <= natm; ++a) names.push_back(atom_name(mdl, a));
  return names;
}

bool same_atoms(const AtomNames& before, const model_common& mdl) {
  const int natm = real_atoms(mdl);
  // A natm that had to be cut to the storage cannot be compared in full and counts as different.
  // Equal sizes also keep the index a - 1 below inside `before`.
  if (natm != mdl.natm || static_cast<std::size_t>(natm) != before.size()) return false;
  for (int a = 1; a <= natm; ++a)
    if (atom_name(mdl, a) != before[static_cast<std::size_t>(a - 1)]) return false;
  return true;
}

// `before` has to be taken with atom_names while the old model is still in place. `same` is shared
// by both sets, so a single changed atom in either ends the comparison for both.
void keep_sets23(model_common& mdl, const AtomNames& before, const char* caller) {
  const int natm = std::min(real_atoms(mdl), static_cast<int>(before.size()));
  bool same = true;
  for (int k = 2; k <= 3; ++k)
    for (int i = 1; i <= std::min(mdl.natsel[k - 1], mdl.indats.extent(1)) && same; ++i) {
      const int a = mdl.indats(i, k);
      same = a >= 1 && a <= natm && atom_name(mdl, a) == before[static_cast<std::size_t>(a - 1)];
    }
  // Saved here because picka2 overwrites natsel below, while message 742 gives the old counts.
  const int n2 = mdl.natsel[1], n3 = mdl.natsel[2];
  // The flags are made again from the lists (or cleared), so that no flag
  // of an atom index the new model gave to another atom stays set.
  for (int k = 2; k <= 3; ++k) {
    for (int j = 1; j <= mdl.picatm.extent(1); ++j) mdl.picatm(j, k) = false;
    // The list has to be read before picka2 rewrites it. When the atoms differ the flags stay
    // clear, and picka2 arrives at a count of 0.
    if (same)
      for (int i = 1; i <= std::min(mdl.natsel[k - 1], mdl.indats.extent(1)); ++i)
        if (const int a = mdl.indats(i, k); a >= 1 && a <= mdl.picatm.extent(1)) mdl.picatm(a, k) = true;
    for (int i = 1; i <= mdl.picres.extent(1); ++i) mdl.picres(i, k) = false;
    picka2(mdl, k);
  }
  if (!same) wrtmsg(742, caller, {.I = {n2, n3}});
}

// Order and repeats do not matter, as each value is looked up by itself: {2, 2} is contained in
// {5, 2}.
bool cnsin1(std::span<const int> a, std::span<const int> b) {
  if (a.empty()) return true;
  for (int v : a)
    if (std::find(b.begin(), b.end(), v) == b.end()) return false;
  return true;
}

bool cnsin2(std::span<const int> a, std::span<const int> b) {
  for (int v : a)
    if (std::find(b.begin(), b.end(), v) != b.end()) return true;
  return false;
}

void addpsd(model_common& mdl, const pseudo_common& psd) {
  mdl.natselp = mdl.natsel[0];
  const int nsel = std::min(mdl.natsel[0], mdl.indats.extent(1));
  if (nsel < 1) return;
  // Covers the real entries only. The appends below write behind them, so one pseudo atom cannot
  // bring in another, and a repeated call overwrites the earlier entries instead of adding them
  // twice.
  std::span<const int> real(&mdl.indats(1, 1), static_cast<std::size_t>(nsel));
  const int npsd = std::min(psd.npsd, pseudo_common::MAXPSD);
  for (int p = 1; p <= npsd; ++p) {
    const int start = psd.ipsd[p - 1], n = psd.nindpsd[p - 1];
    // The defining atoms fill entries start to start + n - 1 of indpsd. A skipped pseudo atom
    // still uses up its number p, so the others keep their index natm + p.
    if (start < 1 || n < 1 || start + n - 1 > pseudo_common::MAXPSDATM) continue;
    std::span<const int> defining(&psd.indpsd[start - 1], static_cast<std::size_t>(n));
    if (!cnsin2(defining, real)) continue;
    if (mdl.natselp + 1 > mdl.indats.extent(1)) break;
    mdl.indats(++mdl.natselp, 1) = mdl.natm + p;
  }
}

namespace {

// The atoms and residues that the arrays of the model can hold.
int atoms_of(const model_common& mdl) {
  return std::min({mdl.natm, mdl.picatm.extent(1), mdl.indats.extent(1), mdl.iresatm.extent(1),
                   mdl.x.extent(1), mdl.y.extent(1), mdl.z.extent(1)});
}
int residues_of(const model_common& mdl) {
  return std::min({mdl.nres, mdl.picres.extent(1), mdl.iatmr1.extent(1)});
}
// iatmr1 holds first atoms, so a residue ends just before the next one starts: with starts 1, 6
// and 14, residue 2 has atoms 6 to 13. The last residue has no successor and ends at natm.
int last_atom(const model_common& mdl, int i) {
  return i < mdl.nres ? mdl.iatmr1(i + 1) - 1 : mdl.natm;
}

}  // namespace

// The flags are the source here, so a change made to indats alone is lost. A flagged atom outside
// the range of every residue does not enter the list. natselp is left as it was; addpsd recounts
// it for set 1.
void picka2(model_common& mdl, int k) {
  const int natm = atoms_of(mdl);
  const int nres = residues_of(mdl);
  int n = 0;
  for (int i = 1; i <= nres; ++i) {
    mdl.picres(i, k) = false;
    const int last = std::min(last_atom(mdl, i), natm);
    for (int j = std::max(mdl.iatmr1(i), 1); j <= last; ++j) {
      if (!mdl.picatm(j, k)) continue;
      mdl.indats(++n, k) = j;
      mdl.picres(i, k) = true;
    }
  }
  mdl.natsel[k - 1] = n;
}

void dispsel(const model_common& mdl, int k) {
  if (!wrt_level(2)) return;
  for (const std::string& line :
       fmt_lines("(//2a//a7,1x,a7,1x,a4,1x,a3,1x,a7,1x,a4,3x,a4)",
                 "List of segments of contiguous residues with at ", "least one selected atom: ",
                 "SEGMENT", "RESNUM", "AA", "---", "RESNUM", "AA", "LEN"))
    log_line(line);
  const int nres = residues_of(mdl);
  int run = 0;
  for (int i = 1; i <= nres; ++i) {
    // A run starts at a selected residue whose predecessor is not selected; its later residues
    // fail this test, so i need not jump ahead. Flags 1 1 0 1 give runs 1 to 2 (LEN 2) and 4 to 4
    // (LEN 1). Chains are not compared, so a run can pass from one chain into the next.
    if (!mdl.picres(i, k) || (i > 1 && mdl.picres(i - 1, k))) continue;
    int last = i;
    while (last < nres && mdl.picres(last + 1, k)) ++last;
    const std::string c1(1, mdl.chain(i)), c2(1, mdl.chain(last));
    log_line(fmt_line("(i7,1x,a5,a1,a1,1x,a4,1x,a3,1x,a5,a1,a1,1x,a4,3x,i4)", ++run,
                      mdl.resnum(i).view(), ":", c1, mdl.resnam(i).view(), "---",
                      mdl.resnum(last).view(), ":", c2, mdl.resnam(last).view(), last - i + 1));
  }
  log_line("");
  log_line("");
}

bool onlygaps(const align_common& aln, int p, int a, int b) {
  if (p < 1 || p > aln.ialn.extent(1)) return true;
  // A value above 0 is a residue number, anything else a gap. The range is cut to the entries that
  // the alignment can hold.
  for (int e = std::max(a, 1); e <= std::min(b, aln.ialn.extent(2)); ++e)
    if (aln.ialn(p, e) > 0) return false;
  return true;
}

namespace {

// Serves as a radius or slab limit beyond any real coordinate, which turns a distance test off
// without a branch of its own.
constexpr float kHuge = 1.0e32f;

// The switches of one search.
struct Search {
  // The type switches are alternatives: one that fits is enough to let a residue or an atom pass.
  bool sdch = false, mnch = false, all_atoms = false;
  bool std_res = false, het = false, blk = false, all_res = false;
  bool residue_mode = false;
  bool value = true;  // set (true) or remove (false)
};

// SDCH and MNCH both rest on this list, so a name added here moves from the side chain to the main
// chain. Keep it equal to the names of mnch_atom.
bool mainchain(std::string_view name) {
  static const char* const kMain[] = {"O", "OT1", "OT2", "C", "CA", "N"};
  name = trim(name);
  for (const char* m : kMain)
    if (name == m) return true;
  return false;
}

// STD means neither block nor hetero, so STD alone leaves both out. A residue that no class admits
// can still pass by its own name in RES_TYPES.
bool residue_passes(const model_common& mdl, int i, const Search& s, const PickOptions& opt,
                    const residues_common& lib) {
  const std::string_view name = trim(mdl.resnam(i).view());
  const bool block = name == "BLK";
  const bool hetero = is_hetatm4(lib, mdl.resnam(i).view());
  if (block && s.blk) return true;
  if (!block && !hetero && s.std_res) return true;
  if (hetero && s.het) return true;
  if (s.all_res) return true;
  return !name.empty() && indexw(opt.res_types, name) > 0;
}

// SDCH takes every name that is not in the main-chain list, hydrogens such as HA included.
bool atom_passes(std::string_view name, const Search& s, const PickOptions& opt) {
  const bool main = mainchain(name);
  name = trim(name);
  if (!main && s.sdch) return true;
  if (s.all_atoms) return true;
  if (main && s.mnch) return true;
  if (!name.empty() && indexw(opt.atom_types, name) > 0) return true;
  // A request for O also takes OT1, whereas OT2 has to be named itself or come in through MNCH or
  // ALL.
  return name == "OT1" && indexw(opt.atom_types, "O") > 0;
}

// One search (selatm2): residues with their flag set, candidate atoms within
// the radius of the centre and within the slab along z.
void search(model_common& mdl, int k, const std::vector<char>& residue_flag,
            const std::vector<char>& candidate, float cx, float cy, float cz, float radius,
            float slab_lo, float slab_hi, const Search& s, const PickOptions& opt,
            const residues_common& lib) {
  // Only picatm is written and it is not read here, so the order of the atoms has no effect and
  // calls with different centres add up.
  const int natm = atoms_of(mdl);
  const int nres = residues_of(mdl);
  // Squared in double because kHuge squared is about 1e64, far above the largest float of about
  // 3.4e38.
  const double r2 = static_cast<double>(radius) * radius;
  for (int i = 1; i <= nres; ++i) {
    if (!residue_flag[i] || !residue_passes(mdl, i, s, opt, lib)) continue;
    const int last = std::min(last_atom(mdl, i), natm);
    for (int j = std::max(mdl.iatmr1(i), 1); j <= last; ++j) {
      if (!candidate[j]) continue;
      const float z = mdl.z(j);
      // The slab limits count from the centre and are inclusive. Both this and the distance test
      // are negated comparisons, so an atom with a NaN coordinate is left out.
      if (!(cz + slab_lo <= z && z <= cz + slab_hi)) continue;
      const double dx = mdl.x(j) - cx, dy = mdl.y(j) - cy, dz = z - cz;
      // The limit itself is excluded: with radius 0 not even an atom at the centre is taken.
      if (!(dx * dx + dy * dy + dz * dz < r2)) continue;
      if (!atom_passes(mdl.atmnam(j).view(), s, opt)) continue;
      // One hit carries all candidate atoms of its residue, including those that fail the name,
      // slab or radius test. With REMOVE they are cleared in the same way.
      if (s.residue_mode) {
        const int res = mdl.iresatm(j);
        if (res < 1 || res > nres) continue;
        for (int a = std::max(mdl.iatmr1(res), 1); a <= std::min(last_atom(mdl, res), natm); ++a)
          if (candidate[a]) mdl.picatm(a, k) = s.value;
      } else {
        mdl.picatm(j, k) = s.value;
      }
    }
  }
}

void report(std::string_view format, const std::vector<FmtValue>& values) {
  if (!wrt_level(2)) return;
  for (const std::string& line : fmt_lines(format, values)) log_line(line);
}

// The central atom of the sphere search, 0 when there is none.
int central_atom(const model_common& mdl, const PickOptions& opt, int& residue) {
  // There are two forms: {"INDEX", "57"} names atom 57 directly, otherwise the texts are a residue
  // identifier and an atom name. `residue` is a second result, for the report.
  residue = 0;
  const int natm = atoms_of(mdl);
  const int nres = residues_of(mdl);
  if (trim(opt.central[0]) == "INDEX") {
    int a = 0, ierr = 0;
    str_i(opt.central[1], a, ierr);
    if (ierr == 0 && a >= 1 && a <= natm) {
      residue = mdl.iresatm(a);
      return a;
    }
    wrtmsg(460, "selatm", {.S = {opt.central[0]}});
    return 0;
  }
  const StructView v = model_view(mdl);
  residue = iresind(opt.central[0], v.resnum, v.chain, nres);
  if (residue < 1 || residue > nres) {
    wrtmsg(460, "selatm", {.S = {opt.central[0]}});
    residue = 0;
    return 0;
  }
  const std::string word(trim_both(opt.central[1]));
  const int last = std::min(last_atom(mdl, residue), natm);
  // The first matching atom wins, and an empty name matches none. When the atom is not found,
  // `residue` stays set, so the report still shows which residue was searched.
  for (int a = std::max(mdl.iatmr1(residue), 1); a <= last; ++a)
    if (!word.empty() && indexw(mdl.atmnam(a).view(), word) > 0) return a;
  wrtmsg(461, "selatm", {.S = {opt.central[1]}});
  return 0;
}

// The residues of the LOOPS segment: windows around insertions and
// deletions of the model (the last alignment entry).
void loop_residues(const model_common& mdl, const PickOptions& opt, const align_common& aln,
                   std::vector<char>& flag) {
  const int nres = residues_of(mdl);
  const int e = opt.nseq;
  if (e < 1 || e > aln.ialn.extent(2)) return;
  int last = 0;
  for (int p = 1; p <= std::min(aln.naln, aln.ialn.extent(1)); ++p) {
    const int r = aln.ialn(p, e);
    if (r > 0) last = r;
    // These values give a length of -1 - 0 + 1 = 0, so a position that is neither insertion nor
    // deletion marks nothing.
    int lo = 0, hi = -1;
    // Insertion: the model has a residue where the other entries have gaps. With r = 10 and an
    // extension of 1, residues 9 to 11 are marked. When the model is the only entry, the range 1
    // to 0 is empty and every model residue counts as inserted.
    if (r > 0 && onlygaps(aln, p, 1, e - 1)) {
      lo = std::max(1, r - opt.loop_extension[0]);
      hi = std::min(nres, r + opt.loop_extension[0]);
    } else if (last > 1 && last < nres && onlygaps(aln, p, e, e)) {
      // Deletion: the gap lies between residues last and last + 1, and the + 1 centres the window
      // on that joint. With last = 10 and an extension of 2 it is 9 to 12, two residues on each
      // side.
      lo = std::max(1, last - opt.loop_extension[1] + 1);
      hi = std::min(nres, last + opt.loop_extension[1]);
    }
    // Each window is measured by itself, after the cut at the ends of the model. One longer than
    // the limit is dropped whole, not shortened.
    const int len = hi - lo + 1;
    if (len > 0 && len <= opt.max_loop_length)
      for (int i = std::max(lo, 1); i <= hi; ++i) flag[i] = 1;
  }
}

// The residues of the IDENTICAL segment: model residues (of the last
// alignment entry) aligned with a residue of the same type in at least one
// other entry, the residues whose whole side chain a template gives.
void identical_residues(const model_common& mdl, const PickOptions& opt, const align_common& aln,
                        std::vector<char>& flag) {
  const int nres = residues_of(mdl);
  const int e = opt.nseq;
  if (e < 1 || e > aln.ialn.extent(2) || e > aln.irestypn.extent(2)) return;
  const int maxres = aln.irestypn.extent(1);
  for (int p = 1; p <= std::min(aln.naln, aln.ialn.extent(1)); ++p) {
    const int r = aln.ialn(p, e);
    if (r < 1 || r > nres || r > maxres) continue;
    // Stopping at the first match is needed: a later entry with another residue type would
    // otherwise set the flag back to 0.
    for (int t = 1; t < e && !flag[r]; ++t) {
      const int g = aln.ialn(p, t);
      flag[r] = g >= 1 && g <= maxres && aln.irestypn(g, t) == aln.irestypn(r, e);
    }
  }
}

}  // namespace

void pick_atoms(model_common& mdl, int k, const PickOptions& opt, const align_common& aln,
                const residues_common& lib) {
  const int natm = atoms_of(mdl);
  const int nres = residues_of(mdl);

  const bool sphere = strgin(opt.search, "SPHERE");
  const bool sphere_segment = strgin(opt.search, "SPHERE_SEGMENT");
  const bool loops = strgin(opt.segment[0], "LOOPS");
  const bool identical = strgin(opt.segment[0], "IDENTICAL");
  const bool from_all = strgin(opt.from, "ALL");
  const bool remove = strgin(opt.status, "REMOVE");
  const bool initialize = strgin(opt.status, "INITIALIZE");
  // Both words together give an empty set, since it starts without atoms and the search then only
  // clears flags.
  if (initialize && remove) wrtmsg(580, "selatm");

  // Candidates and the starting set.
  const int nlisted = std::min(mdl.natsel[k - 1], natm);
  // `candidate` says which atoms the search may change, picatm what the set starts from. Listed
  // atoms stay candidates under INITIALIZE, so choosing from the current set then narrows it to
  // the atoms that match.
  std::vector<char> candidate(static_cast<std::size_t>(natm) + 1, from_all ? 1 : 0);
  candidate[0] = 0;
  for (int j = 1; j <= natm; ++j) mdl.picatm(j, k) = false;
  for (int n = 1; n <= nlisted; ++n) {
    const int a = mdl.indats(n, k);
    if (a < 1 || a > natm) continue;
    candidate[a] = 1;
    if (!initialize) mdl.picatm(a, k) = true;
  }
  const int ncand = static_cast<int>(std::count(candidate.begin() + 1, candidate.end(), 1));

  Search s;
  s.sdch = strgin(opt.atom_types, "SDCH");
  s.mnch = strgin(opt.atom_types, "MNCH");
  s.all_atoms = strgin(opt.atom_types, "ALL");
  s.std_res = strgin(opt.res_types, "STD");
  s.het = strgin(opt.res_types, "HET");
  s.blk = strgin(opt.res_types, "BLK");
  s.all_res = strgin(opt.res_types, "ALL");
  s.residue_mode = strgin(opt.mode, "RESIDUE");
  s.value = !remove;

  const std::string at(trim_both(opt.atom_types)), rt(trim_both(opt.res_types)),
      md(trim_both(opt.mode)), st(trim_both(opt.status));
  report("(/a,2i6,4(/2a))",
         {"Number of atoms to choose from, total          : ", ncand, natm,
          "Atom types to be searched for (ATOM_TYPES)     : ", at,
          "Residue types to be searched for (RES_TYPES)   : ", rt,
          "Selection mode (SELECTION_MODE)                : ", md,
          "What to do with atoms & sets (SELECTION_STATUS): ", st});

  std::vector<char> flag(static_cast<std::size_t>(nres) + 1, 0);
  // SPHERE is tested first, so the other searches run only when it is not found. If no central
  // atom is found, the starting set is left unchanged.
  if (sphere) {
    int residue = 0;
    const int a = central_atom(mdl, opt, residue);
    const std::string c1 = std::string(opt.central[0]).substr(0, 6);
    const std::string c2 = std::string(opt.central[1]).substr(0, 6);
    report("(a,2i6,2x,2a6/a,5f9.3)",
           {"SPHERE search; Central atom (2i,2a)            : ", residue, a, c1, c2,
            "Slab, sphere center translation (SLAB)         : ", opt.slab[0], opt.slab[1],
            opt.slab[2], opt.slab[3], opt.slab[4]});
    // Without a centre the sphere holds nothing.
    if (a > 0) {
      std::fill(flag.begin() + 1, flag.end(), 1);
      // The slab is counted from the shifted centre: an atom at z = 10 with slab[4] = 2 and limits
      // -3 and 3 keeps z from 9 to 15.
      search(mdl, k, flag, candidate, mdl.x(a) + opt.slab[2], mdl.y(a) + opt.slab[3],
             mdl.z(a) + opt.slab[4], opt.radius, opt.slab[0], opt.slab[1], s, opt, lib);
    }
  } else {
    if (loops) {
      loop_residues(mdl, opt, aln, flag);
      const std::string seg(trim(opt.segment[0]));
      report("(2a)", {sphere_segment ? "SPHERE_SEGMENT search; residues in LOOPS only: "
                                     : "SEGMENT search; residues in LOOPS only: ",
                      seg});
    } else if (identical) {
      identical_residues(mdl, opt, aln, flag);
      report("(a)", {"SEGMENT search; residues identical to a template residue"});
    } else {
      const StructView v = model_view(mdl);
      int lo = range_end(opt.segment[0], v.resnum, v.chain, nres);
      int hi = range_end(opt.segment[1], v.resnum, v.chain, nres);
      // A range end that names no residue of the model widens the segment
      // to the model's first or last residue; the identifier that matched
      // nothing is named, as it may be a typing error.
      if (lo < 0) wrtmsg(926, "selatm", {.S = {trim(opt.segment[0])}});
      if (hi < 0) wrtmsg(926, "selatm", {.S = {trim(opt.segment[1])}});
      // This follows the messages because it replaces the negative values they test. A 0 or a
      // value above nres is widened without a message. In a model without residues hi becomes 0,
      // so nothing is marked.
      if (lo < 1 || lo > nres) lo = 1;
      if (hi < 1 || hi > nres) hi = nres;
      for (int i = lo; i <= hi; ++i) flag[i] = 1;
      // A range given last-first holds no residue: said, as a typing error.
      if (nres >= 1 && lo > hi)
        wrtmsg(927, "selatm", {.S = {trim(opt.segment[0]), trim(opt.segment[1])}});
      // Without the test of nres, an empty model would have its residue numbers read at index 0.
      if (wrt_level(2) && nres >= 1) {
        const std::string id1 = rnumchn(mdl.resnum(lo).view(), mdl.chain(lo));
        const std::string id2 = rnumchn(mdl.resnum(hi).view(), mdl.chain(hi));
        if (sphere_segment)
          report("(a,2i6,2x,2(a7,1x)/a,5f7.3)",
                 {"SPHERE_SEGMENT search; residue range (2i5,2a5)        : ", lo, hi, id1, id2,
                  "Sphere radius                                         : ", opt.radius});
        else
          report("(a,2i6,2x,2(a7,1x))",
                 {"SEGMENT search; residue range (2i5,2a5)        : ", lo, hi, id1, id2});
      }
    }
    if (sphere_segment) {
      // The flags now name the centres, and the whole model is searched around them. Every atom of
      // a flagged residue is a centre, even if it is no candidate or fails the type tests. Each
      // centre costs a full pass over the model.
      std::vector<char> all(flag.size(), 1);
      for (int i = 1; i <= nres; ++i) {
        if (!flag[i]) continue;
        for (int j = std::max(mdl.iatmr1(i), 1); j <= std::min(last_atom(mdl, i), natm); ++j)
          search(mdl, k, all, candidate, mdl.x(j), mdl.y(j), mdl.z(j), opt.radius, -kHuge, kHuge,
                 s, opt, lib);
      }
    } else {
      // With the huge radius and slab the position drops out, and only the residue flags,
      // candidates and names decide.
      search(mdl, k, flag, candidate, 0.0f, 0.0f, 0.0f, kHuge, -kHuge, kHuge, s, opt, lib);
    }
  }

  // The list of the set in ascending atom order.
  int n = 0;
  for (int j = 1; j <= natm; ++j)
    if (mdl.picatm(j, k)) mdl.indats(++n, k) = j;
  mdl.natsel[k - 1] = n;
  wrtmsg(462, "selatm", {.I = {n}});
  // Needed for picres, which the loop above does not fill; the list and count are made once more
  // from the same flags.
  picka2(mdl, k);
}
