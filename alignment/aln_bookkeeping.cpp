/*
 * Keeps the matrices of an alignment and the arrays derived from them in step, working in place on
 * storage reached through the view. The residue-index and character matrices are the source, and
 * the inverse positions, residue counts and segments are computed from them. Routines that move or
 * drop positions leave the inverse positions as they were, so ninvaln or ninvtyp has to run
 * afterwards before invaln is read again. Stored positions and residue numbers count from 1, while
 * the raw column pointers count from 0, hence the p - 1 subscripts.
 */
#include "alignment/aln_bookkeeping.h"

#include <algorithm>
#include <cstdio>
#include <vector>

#include "alignment/aln_text.h"
#include "foundation/format.h"
#include "foundation/log.h"
#include "foundation/messages.h"

// One pass over each entry fills the derived arrays. Slots of residues that do not occur in ialn
// keep their earlier contents.
void ninvtyp(const AlnView& a, const AlnCodes& rc, int nseq) {
  const int naln = *a.naln;
  for (int s = 1; s <= nseq; ++s) {
    const int* ia = a.ialn_col(s);
    const char* ca = a.caln_col(s);
    int nres = 0;
    for (int p = 1; p <= naln; ++p) {
      const int r = ia[p - 1];
      if (r <= 0) continue;
      // The count is the last positive index met, not a tally: indices 3, 4, 5 give nresn = 5. It
      // equals the number of residues only when they are numbered 1, 2, 3 and so on.
      nres = r;
      a.invaln(r, s) = p;
      a.ccaln(r, s) = ca[p - 1];
      a.irestypn(r, s) = rc.type_of(ca[p - 1]);
    }
    a.nresn(s) = nres;
  }
}

// Segment bounds are running residue counts, not values from ialn. For AB, a break, then CD, the
// segments are 1-2 and 3-4. A break before the first residue leaves segment 1 empty, with start 1
// and end 0.
void defseg(const AlnView& a, const AlnCodes& rc, int nseq) {
  const int naln = *a.naln;
  for (int s = 1; s <= nseq; ++s) {
    const int* ia = a.ialn_col(s);
    const char* ca = a.caln_col(s);
    int nseg = 1;
    a.iress1n(1, s) = 1;
    a.segidn(1, s) = std::string_view(&a.alnchn(1, s), 1);
    int c = 0;
    bool reported = false;
    for (int p = 1; p <= naln; ++p) {
      if (ia[p - 1] > 0) {
        ++c;
      } else if (ca[p - 1] == rc.brk) {
        if (nseg == AlnView::MAXSEG) {
          // Segments beyond the last slot are merged into it.
          if (!reported) wrtmsg(223, "defseg", {.I = {nseg + 1, AlnView::MAXSEG}, .S = {"MAXSEG"}});
          reported = true;
          // Skipping the break leaves the last segment open, so its end, set after the loop, takes
          // in the remaining residues.
          continue;
        }
        a.iress2n(nseg, s) = c;
        ++nseg;
        a.iress1n(nseg, s) = c + 1;
      }
    }
    a.iress2n(nseg, s) = c;
    a.nsegmn(s) = nseg;
  }
}

// Moves the kept positions of every entry to the left and pads the freed
// tail with index 0 and the gap character.
static void compact(const AlnView& a, char gap, int nseq, const std::vector<bool>& keep) {
  const int naln = *a.naln;
  for (int s = 1; s <= nseq; ++s) {
    int* ia = a.ialn_col(s);
    char* ca = a.caln_col(s);
    // q never passes p, so copying to the left within the same column overwrites no position still
    // to be read.
    int q = 0;
    for (int p = 0; p < naln; ++p) {
      if (!keep[p]) continue;
      ia[q] = ia[p];
      ca[q] = ca[p];
      ++q;
    }
    // Padding runs to maxres rather than the old length, so nothing stale remains beyond the new
    // end.
    for (int p = q; p < a.maxres; ++p) {
      ia[p] = 0;
      ca[p] = gap;
    }
  }
  *a.naln = static_cast<int>(std::count(keep.begin(), keep.end(), true));
}

// The decision rests on characters alone: a blank counts as empty like a gap, and one entry with
// anything else keeps the position for all.
void rmempty(const AlnView& a, const AlnCodes& rc, int nseq) {
  const int naln = *a.naln;
  std::vector<bool> keep(naln, false);
  for (int s = 1; s <= nseq; ++s) {
    const char* ca = a.caln_col(s);
    for (int p = 0; p < naln; ++p)
      if (ca[p] != rc.gap && ca[p] != ' ') keep[p] = true;
  }
  compact(a, rc.gap, nseq, keep);
}

// The matrix is stored entry by entry with maxres as the stride. With three positions of which the
// second is empty, pos_map becomes 1, 0, 2, where 0 marks a removed position, and naln becomes 2.
void rm3empty(int* ialn, int maxres, int nseq, int& naln, std::span<int> pos_map) {
  for (int& m : pos_map) m = 0;
  int q = 0;
  for (int p = 0; p < naln; ++p) {
    bool keep = false;
    for (int s = 0; s < nseq && !keep; ++s) keep = ialn[size_t(s) * maxres + p] >= 1;
    if (!keep) continue;
    for (int s = 0; s < nseq; ++s) ialn[size_t(s) * maxres + q] = ialn[size_t(s) * maxres + p];
    if (size_t(p) < pos_map.size()) pos_map[p] = q + 1;
    ++q;
  }
  for (int s = 0; s < nseq; ++s)
    for (int p = q; p < maxres; ++p) ialn[size_t(s) * maxres + p] = 0;
  naln = q;
}

// Each entry is closed up independently, so positions no longer correspond between entries
// afterwards. Blanks and chain breaks stay.
void rm2empty(const AlnView& a, const AlnCodes& rc, int nseq) {
  const int naln = *a.naln;
  for (int s = 1; s <= nseq; ++s) {
    int* ia = a.ialn_col(s);
    char* ca = a.caln_col(s);
    int q = 0;
    for (int p = 0; p < naln; ++p) {
      if (ca[p] == rc.gap) continue;
      ia[q] = ia[p];
      ca[q] = ca[p];
      ++q;
    }
    for (int p = q; p < a.maxres; ++p) {
      ia[p] = 0;
      ca[p] = rc.gap;
    }
  }
}

void rmbrks(const AlnView& a, const AlnCodes& rc, int nseq) {
  const int naln = *a.naln;
  if (naln < 2) return;
  for (int s = 1; s <= nseq; ++s) {
    char* ca = a.caln_col(s);
    // Going from the end backwards compares each break with a left neighbour not yet changed, so
    // three breaks in a row become one break and two gaps. Going forwards would keep the third as
    // well.
    for (int e = naln - 1; e >= 1; --e)
      if (ca[e - 1] == rc.brk && ca[e] == rc.brk) ca[e] = rc.gap;
  }
}

// ccaln must already hold the sequences, as ninvtyp leaves them. Every position without a residue
// becomes a gap, chain-break characters included.
void rstaln(const AlnView& a, const AlnCodes& rc, int nseq) {
  const int naln = *a.naln;
  for (int s = 1; s <= nseq; ++s) {
    const int* ia = a.ialn_col(s);
    char* ca = a.caln_col(s);
    for (int p = 1; p <= naln; ++p) {
      const int r = ia[p - 1];
      if (r < 1) {
        ca[p - 1] = rc.gap;
      } else {
        a.invaln(r, s) = p;
        ca[p - 1] = a.ccaln(r, s);
      }
    }
  }
}

void ninvaln(const AlnView& a, int nseq) {
  const int naln = *a.naln;
  for (int s = 1; s <= nseq; ++s) {
    const int* ia = a.ialn_col(s);
    for (int p = 1; p <= naln; ++p)
      if (ia[p - 1] > 0) a.invaln(ia[p - 1], s) = p;
  }
}

// The code, atom file, residue count and segments are not copied.
void copy_header(const AlnView& a, int from, const AlnView& b, int to) {
  b.prottyp(to) = a.prottyp(from);
  b.name(to) = a.name(from);
  b.source(to) = a.source(from);
  b.resol(to) = a.resol(from);
  b.rfactr(to) = a.rfactr(from);
  for (int k = 1; k <= 2; ++k) {
    b.range(k, to) = a.range(k, from);
    b.alnchn(k, to) = a.alnchn(k, from);
  }
}

void defaln(const AlnView& a, bool ranges, std::string_view type_word, int nseq) {
  for (int s = 1; s <= nseq; ++s) {
    a.prottyp(s) = std::string(alntext::rtrim(type_word));
    // An atom file already given is kept; the entry's code stands in only for a blank one.
    if (alntext::blank(a.atom_file(s))) a.atom_file(s) = std::string(alntext::trim(a.code(s)));
    a.name(s) = "undefined";
    a.source(s) = "undefined";
    a.resol(s) = -1.0f;
    a.rfactr(s) = -1.0f;
    if (ranges) {
      a.range(1, s) = "@";
      a.range(2, s) = "X";
      a.alnchn(1, s) = '@';
      a.alnchn(2, s) = 'X';
    }
  }
}

void defali(const AlnView& a, const AlnCodes& rc, bool apply, int nseq) {
  if (!apply) return;
  // The header defaults come first because defseg copies the first chain letter, set here to '@',
  // into the identifier of segment 1.
  defaln(a, true, "structureX", nseq);
  defseg(a, rc, nseq);
}

// Right-aligns the trimmed text in a field of the given width, keeping only
// its first width characters when it is longer.
static std::string right_field(std::string_view text, size_t width) {
  // Cutting to width before padding keeps width - t.size() from wrapping below zero.
  std::string_view t = alntext::trim(text).substr(0, width);
  return std::string(width - t.size(), ' ') + std::string(t);
}

void descaln(const AlnView& a, std::string_view file, int ncodes) {
  if (!wrt_level(2)) return;
  std::string out;
  out += "\n";
  out += "Read the alignment from file       : ";
  out += alntext::rtrim(alntext::ltrim(file));
  out += "\n";
  out += "Total number of alignment positions: " + fmt_i(*a.naln, 5) + "\n";
  out += "\n";
  out += "  #  Code        #_Res #_Segm PDB_code    Name\n";
  out += std::string(79, '-') + "\n";
  for (int s = 1; s <= ncodes; ++s) {
    // 1-3 entry, 6-14 code, 16-22 residues, 23-29 segments, 31-41 atom file, 43- name
    std::string line;
    line += fmt_i(s, 3);
    line += "  ";
    line += right_field(a.code(s), 9);
    line += ' ';
    line += fmt_i(a.nresn(s), 7) + fmt_i(a.nsegmn(s), 7);
    line += ' ';
    line += right_field(a.atom_file(s), 11);
    line += ' ';
    line += alntext::trim(a.name(s));
    out += line + "\n";
  }
  out.pop_back();  // log_line ends the last line
  log_line(out);
}

// p counts from 1. With no entries this returns true, whereas onehere returns false.
bool allhere(int p, const int* ialn, int maxres, int nseq) {
  for (int s = 0; s < nseq; ++s)
    if (ialn[size_t(s) * maxres + (p - 1)] < 1) return false;
  return true;
}

bool onehere(int p, const int* ialn, int maxres, int nseq) {
  for (int s = 0; s < nseq; ++s)
    if (ialn[size_t(s) * maxres + (p - 1)] > 0) return true;
  return false;
}

bool frwbrk(std::span<const int> ind, int i) {
  // Testing i == 1 first keeps ind[i - 2] from being read before the start. For 5, 6, 9 the result
  // is true at i = 1 and i = 3.
  return i == 1 || ind[i - 1] - ind[i - 2] > 1;
}

int nidc2(const int* ia, const int* ib, const int* ta, const int* tb, int naln) {
  int n = 0;
  for (int p = 0; p < naln; ++p) {
    const int ra = ia[p], rb = ib[p];
    // The type arrays are indexed by residue number, not position, so both indices are tested
    // against 0 before the lookup.
    if (ra != 0 && rb != 0 && ta[ra - 1] == tb[rb - 1] && ta[ra - 1] != 0) ++n;
  }
  return n;
}

// "12:A" gives residue "12" and chain "A". Without a colon the whole text becomes the chain and
// the residue is empty.
void rngchn(std::string& chain, std::string& residue, std::string_view text) {
  const size_t colon = text.find(':');
  if (colon == std::string_view::npos || colon == 0)
    wrtmsg(287, "rngchn", {.S = {text}});
  if (colon == std::string_view::npos) {
    chain = std::string(text);
    residue.clear();
    return;
  }
  chain = std::string(text.substr(colon + 1));
  residue = std::string(text.substr(0, colon));
}
