/*
 * Averages the representative atoms of superposed entries into a framework entry, tabulates how
 * far the entries lie from it, and prepares entries for that work. The atom indices that
 * representative_atoms stores in idsta1 are what atom_at looks up, both for the averaging in mkfrw
 * and for the distances in wrvertaln, so they must be set first. mkfrw must run before wrvertaln,
 * which takes the framework's points, their coordinates and the inverse map invaln from entry f.
 * The other two functions serve the case where no alignment was read: one defines the entries, the
 * other fills their columns straight from the structures.
 */
#include "aligners/framework.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "alignment/aln_bookkeeping.h"
#include "alignment/aln_records.h"
#include "alignment/aln_text.h"
#include "alignment/dendrogram.h"
#include "alignment/setmem.h"
#include "features/structure_view.h"
#include "foundation/format.h"
#include "foundation/messages.h"
#include "foundation/undefined.h"
#include "residues/residue_types.h"
#include "state/qfx_dat_common.h"

namespace {

float distance(const qfx_entry& s, int atom, float x, float y, float z) {
  const float dx = s.xn(atom) - x, dy = s.yn(atom) - y, dz = s.zn(atom) - z;
  return std::sqrt(dx * dx + dy * dy + dz * dz);
}

// The representative atom of entry j's residue at position p, 0 when none
// or when it has no coordinates: such an atom takes no part in the averages.
int atom_at(const AlnView& a, const qfx_dat_common& dat, int p, int j) {
  const int r = a.ialn(p, j);
  const qfx_entry& s = dat.entry(j);
  // A gap (residue 0) ends here too, as does a residue past the end of idsta1, so an entry whose
  // atoms were never selected is skipped rather than read out of bounds.
  if (r < 1 || r > s.nres || r > s.idsta1.size()) return 0;
  const int atom = s.idsta1(r);
  if (atom < 1 || atom > s.natm) return 0;
  return defined_xyz(s.xn(atom), s.yn(atom), s.zn(atom)) ? atom : 0;
}

}  // namespace

void mkfrw(qfx_dat_common& dat, mem_common& mem, const AlnView& a, align_common& aln, int f, int n,
           PositionTest test) {
  if (f <= n || f > a.maxseq) return;  // the framework never replaces an averaged entry
  const int naln = *a.naln;
  std::vector<int> positions;
  for (int p = 1; p <= naln; ++p) {
    if (test(p, a.ialn_, a.maxres, n)) {
      positions.push_back(p);
      // ialn and invaln of entry f are inverse maps. If positions 3, 4 and 7 pass the test,
      // ialn(7, f) is 3 and invaln(3, f) is 7.
      a.ialn(p, f) = int(positions.size());
      a.invaln(int(positions.size()), f) = p;
    } else {
      a.ialn(p, f) = 0;
    }
  }
  const int npts = int(positions.size());
  a.nresn(f) = npts;
  for (int kind = 1; kind <= NMEMKIND; ++kind) setmem(kind, f, false, aln, mem);
  qfx_entry& fw = dat.entry(f);
  // By now the columns and nresn(f) are already rewritten, so a return from here on leaves them
  // without matching coordinates.
  if (!size_structure(fw, npts, npts)) return;
  int st = 0;
  alloc1int(fw.idsta1, 1, std::max(npts, 1), false, st);
  if (st != 0) return;
  dat.natmn(f) = npts;
  for (int k = 1; k <= npts; ++k) {
    const int p = positions[std::size_t(k - 1)];
    // Each framework residue has exactly one atom with the same number, which makes all three
    // index maps the identity.
    fw.idsta1(k) = k;
    fw.iatmr1n(k) = k;
    fw.iresatmn(k) = k;
    float x = 0.0f, y = 0.0f, z = 0.0f;
    int count = 0;
    for (int j = 1; j <= n; ++j) {
      const int atom = atom_at(a, dat, p, j);
      if (atom == 0) continue;
      const qfx_entry& s = dat.entry(j);
      x += s.xn(atom);
      y += s.yn(atom);
      z += s.zn(atom);
      ++count;
    }
    if (count > 0) {
      fw.xn(k) = x / float(count);
      fw.yn(k) = y / float(count);
      fw.zn(k) = z / float(count);
    } else {
      // The x coordinate alone marks a point as undefined; the filling pass below tests nothing
      // else.
      fw.xn(k) = UNDEFINED_R;
      fw.yn(k) = fw.zn(k) = 0.0f;
    }
  }
  // Points no entry reached: halfway between the nearest defined points, or
  // a copy of the only one.
  for (int k = 1; k <= npts; ++k) {
    if (!undefined_r(fw.xn(k))) continue;
    wrtmsg(326, "mkfrw", {.I = {k}});
    // Points are filled in ascending order, and a filled point counts as defined for the next.
    // With x = 0 at point 1, x = 8 at point 5 and a hole between, points 2, 3 and 4 get 4, 6 and
    // 7, not even spacing.
    int before = k - 1, after = k + 1;
    while (before >= 1 && undefined_r(fw.xn(before))) --before;
    while (after <= npts && undefined_r(fw.xn(after))) ++after;
    if (before >= 1 && after <= npts) {
      fw.xn(k) = 0.5f * (fw.xn(before) + fw.xn(after));
      fw.yn(k) = 0.5f * (fw.yn(before) + fw.yn(after));
      fw.zn(k) = 0.5f * (fw.zn(before) + fw.zn(after));
    } else if (before >= 1 || after <= npts) {
      const int from = before >= 1 ? before : after;
      fw.xn(k) = fw.xn(from);
      fw.yn(k) = fw.yn(from);
      fw.zn(k) = fw.zn(from);
    } else {
      // Reached only when no point is defined; the origin set here is then copied by the points
      // after it.
      wrtmsg(325, "mkfrw", {.I = {k}});
      fw.xn(k) = fw.yn(k) = fw.zn(k) = 0.0f;
    }
  }
}

void wrvertaln(int unit, int n, int f, const AlnView& a, const qfx_dat_common& dat) {
  std::vector<std::string> codes;
  // Each code at least 6 characters long, so that its a6 field is left-aligned.
  for (int j = 1; j <= n; ++j) {
    const std::string_view c = alntext::rtrim(a.code(j));
    codes.push_back(alntext::pad(c, std::max<std::size_t>(c.size(), 6)));
  }
  for (const std::string& line :
       fmt_lines("(a/a/a/a/a4,1x,a5,1x,a5,3x,999(a6,1x))",
                 "# Sequence alignment of the structurally conserved regions",
                 "# [average distance and standard deviation are with respect",
                 "#  to the framework (i.e., average structure)]", "#", "#  N", "av ds", "st dv",
                 codes))
    put_line(unit, line);
  const qfx_entry& fw = dat.entry(f);
  // Taking the smaller count keeps the rows within both the alignment column and the stored
  // coordinates of the framework.
  const int npts = f <= a.maxseq ? std::min(a.nresn(f), fw.nres) : 0;
  // As wide as the column headings: 19 characters and 7 per entry, so 40 for three entries, the
  // leading "# " included.
  const std::string separator = "# " + std::string(std::size_t(7 * n + 17), '=');
  std::vector<std::string> letters(static_cast<std::size_t>(n)), ids(static_cast<std::size_t>(n));
  for (int k = 1; k <= npts; ++k) {
    const int p = a.invaln(k, f);
    // A separator opens each run of consecutive positions: with positions 5, 6 and 9 it comes
    // before 5 and before 9.
    if (k == 1 || p - a.invaln(k - 1, f) > 1) put_line(unit, separator);
    bool same = true;
    double sum = 0.0;
    std::vector<float> d;
    for (int j = 1; j <= n; ++j) {
      const char c = a.caln(p, j);
      same = same && c == a.caln(p, 1);
      letters[std::size_t(j - 1)] = std::string(1, c);
      const int r = a.ialn(p, j);
      const qfx_entry& s = dat.entry(j);
      ids[std::size_t(j - 1)] = r >= 1 && r <= s.nres ? std::string(s.resnumn(r).view()) : "     ";
      const int atom = atom_at(a, dat, p, j);
      // An entry without a usable atom still shows its letter and residue number but is left out
      // of the mean and the deviation.
      if (atom == 0) continue;
      d.push_back(distance(s, atom, fw.xn(k), fw.yn(k), fw.zn(k)));
      sum += d.back();
    }
    // The row of "(i4,1x,f5.3,1x,f5.3,1x,a1,1x,999(a1,a5,1x))", or of
    // "(i4,1x,a11,1x,a1,1x,999(a1,a5,1x))" without distances, laid out
    // field by field: the table has a row for every residue.
    std::string row;
    put_i(row, k, 4);
    row += ' ';
    if (d.empty()) {
      // Eleven characters, the width of the two numbers and the blank between them, so the later
      // columns stay aligned.
      row += "NO SEL ATMS";
    } else {
      const float mean = float(sum / double(d.size()));
      // The deviation divides by the number of distances, not one less: distances 1 and 3 give
      // mean 2 and deviation 1, and a single distance gives 0.
      double dev = 0.0;
      for (float v : d) dev += double(v - mean) * double(v - mean);
      put_f(row, mean, 5, 3);
      row += ' ';
      put_f(row, float(std::sqrt(dev / double(d.size()))), 5, 3);
    }
    row += same ? " * " : "   ";
    for (int j = 0; j < n; ++j) {
      if (j > 0) row += ' ';
      row += letters[std::size_t(j)];
      row += fmt_a(ids[std::size_t(j)], 5);
    }
    put_line(unit, row);
  }
}

bool entries_from_alignment(const AlnView& entries, const AlnCodes& rc, bool alignment_read, int n) {
  if (alignment_read) return true;
  for (int e = 1; e <= std::min(n, entries.codes_capacity); ++e)
    if (alntext::blank(entries.atom_file(e))) entries.atom_file(e) = entries.code(e);
  defali(entries, rc, true, n);
  return false;
}

// The entries' columns as their residues in order, when no alignment was
// read: position k holds residue k of each entry.
void alignment_of_structures(const AlnView& a, const qfx_dat_common& dat, const residues_common& lib,
                             int n) {
  int naln = 0;
  for (int e = 1; e <= n; ++e) {
    const qfx_entry& s = dat.entry(e);
    // Residues beyond the column capacity maxres are dropped from the alignment.
    const int nres = std::min(s.nres, a.maxres);
    a.nresn(e) = nres;
    for (int r = 1; r <= nres; ++r) {
      a.ccaln(r, e) = crm2chr(lib, s.resnamn(r).view());
      a.irestypn(r, e) = icrm2int(lib, s.resnamn(r).view());
    }
    naln = std::max(naln, nres);
  }
  *a.naln = naln;
  // The whole column is rewritten up to maxres, clearing older contents. Entries of 5 and 3
  // residues give naln 5, the second column reading 1 2 3 0 0.
  for (int e = 1; e <= n; ++e)
    for (int p = 1; p <= a.maxres; ++p) a.ialn(p, e) = p <= a.nresn(e) ? p : 0;
  rstaln(a, aln_codes(lib), n);
}


bool representative_atoms(qfx_entry& s, std::string_view name) {
  const std::vector<int> rep = fndatmi(structure_of(s).lookup(), name);
  int st = 0;
  alloc1int(s.idsta1, 1, std::max(s.nres, 1), false, st);
  if (st != 0) return false;
  // rep counts residues from 0, idsta1 from 1.
  for (int r = 1; r <= s.nres; ++r) s.idsta1(r) = rep[std::size_t(r - 1)];
  return true;
}
