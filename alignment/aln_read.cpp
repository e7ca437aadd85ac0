#include "alignment/aln_read.h"

#include <algorithm>
#include <vector>

#include "alignment/aln_bookkeeping.h"
#include "alignment/aln_text.h"
#include "alignment/pap_read.h"
#include "alignment/pir_read.h"
#include "foundation/messages.h"

namespace {

void copy_entry(const AlnView& a, int from, int to) {
  std::copy(a.ialn_col(from), a.ialn_col(from) + *a.naln, a.ialn_col(to));
  std::copy(a.caln_col(from), a.caln_col(from) + *a.naln, a.caln_col(to));
  copy_header(a, from, a, to);
  a.atom_file(to) = a.atom_file(from);
  a.codein(to) = true;
}

// A requested entry that the file does not hold becomes an empty entry, so
// that nothing of what the slot held before is counted as read.
void empty_entry(const AlnView& a, const AlnCodes& rc, int s) {
  std::fill(a.ialn_col(s), a.ialn_col(s) + a.maxres, 0);
  std::fill(a.caln_col(s), a.caln_col(s) + a.maxres, rc.gap);
  a.prottyp(s) = "";
  a.atom_file(s) = "";
  a.name(s) = "";
  a.source(s) = "";
  a.resol(s) = -1.0f;
  a.rfactr(s) = -1.0f;
  for (int k = 1; k <= 2; ++k) {
    a.range(k, s) = "";
    a.alnchn(k, s) = ' ';
  }
  a.nresn(s) = 0;
}

}  // namespace

bool append_names_nothing(const AlnView& a, bool append) {
  return append && *a.nseq > 0 && *a.ncodes <= *a.nseq;
}

void read_alignment(const AlnView& a, const AlnCodes& rc, const ReadAlnOptions& opt) {
  // A list that names nothing after the held entries has given them its own
  // codes (the list is the entries' codes) and would drop those past its
  // end, so nothing is read.
  if (append_names_nothing(a, opt.append)) {
    if (!opt.countonly) wrtmsg(784, "read_alignment", {.I = {*a.nseq, *a.ncodes}});
    return;
  }
  const int first = opt.append ? *a.nseq + 1 : 1;
  using alntext::has_word;
  const bool pir = has_word(opt.format, "PIR", true);
  const bool pap = !pir && (has_word(opt.format, "PAP", true) || has_word(opt.format, "INSIGHT", true));
  // Only an error of this read stops it here: errors recorded before the
  // command (a run that goes on after them) do not.
  const ErrorsSince failed;
  const int naln_before = *a.naln, ncomment_before = *a.ncomment;
  // The reader writes a comment beyond the limit over the last one held:
  // that one is put back when the read fails.
  const Chars<80> last_comment_before =
      ncomment_before >= 1 ? a.comment(ncomment_before) : Chars<80>{};
  // "all" among the codes to read: the reader sets the list to what it
  // found, which may be nothing.
  bool all = false;
  for (int k = first; k <= *a.ncodes && !all; ++k) all = has_word(a.code(k), "all", true);
  if (pir) {
    PirReadOptions o;
    o.unit = opt.unit;
    o.atom_unit = opt.atom_unit;
    o.file = opt.file;
    o.alncodes = opt.alncodes;
    o.atom_files_directory = opt.atom_files_directory;
    o.pdb_list = opt.pdb_list;
    o.water = opt.water;
    o.hetatm = opt.hetatm;
    o.hydrogen = opt.hydrogen;
    o.append = opt.append;
    o.countonly = opt.countonly;
    rdpir(a, rc, o);
  } else if (pap) {
    rdpap(a, rc, {.unit = opt.unit, .file = opt.file,
                  .insight = has_word(opt.format, "INSIGHT", true),
                  .append = opt.append, .countonly = opt.countonly});
  } else {
    // Read in the storing pass only, so that the error is written once.
    if (!opt.countonly) wrtmsg(900, "read_alignment", {.S = {alntext::trim(opt.format), opt.file}});
    return;
  }
  if (opt.countonly) return;
  if (failed()) {
    // The reader stopped inside the file: the entries it stored before the
    // fault are not whole (no segments, no derived arrays) and may carry the
    // previous alignment's counts. A run that goes on finds the alignment as
    // it was before an appending read, and empty after any other.
    const int held = first - 1;
    *a.nseq = held;
    *a.ncodes = held;
    if (held == 0) {
      *a.naln = 0;
      *a.ncomment = 0;
    } else {
      *a.naln = naln_before;
      *a.ncomment = ncomment_before;
      if (ncomment_before >= 1) a.comment(ncomment_before) = last_comment_before;
    }
    return;
  }

  if (pap) defaln(a, true, "structureX", *a.nseq);

  // Slots not filled from the file: a code repeated in the list copies the
  // entry that holds it first; any other slot is emptied.
  const int n = *a.nseq;
  const int last = std::min(std::max(n, *a.ncodes), a.maxseq);
  bool found = false;
  for (int s = first; s <= last && !found; ++s) found = a.codein(s);
  if (!found && (last >= first || all))
    wrtmsg(902, "read_alignment", {.S = {alntext::trim(opt.format), opt.file}});
  // Entries taken from the file, as opposed to copies and empty slots.
  std::vector<bool> read_here(size_t(std::max(last, 0)) + 1, false);
  for (int s = first; s <= last; ++s) read_here[size_t(s)] = a.codein(s);
  for (int s = first; s <= last; ++s) {
    if (a.codein(s)) continue;
    if (alntext::blank(a.code(s))) {
      wrtmsg(373, "read_alignment", {.I = {s}, .S = {a.code(s)}});
      empty_entry(a, rc, s);
      continue;
    }
    const int k = alntext::find_in_list(a.code(s), a.codes_, n);
    if (k > 0 && k < s) {
      copy_entry(a, k, s);
    } else {
      wrtmsg(783, "read_alignment", {.S = {alntext::trim(a.code(s)), opt.file}});
      empty_entry(a, rc, s);
    }
  }
  *a.nseq = *a.ncodes;
  const int nseq = std::min(*a.nseq, a.maxseq);

  defseg(a, rc, nseq);
  rmbrks(a, rc, nseq);
  if (opt.remove_gaps) rmempty(a, rc, nseq);
  if (opt.unalign) rm2empty(a, rc, nseq);
  ninvtyp(a, rc, nseq);
  for (int s = first; s <= std::min(nseq, last); ++s)
    if (read_here[size_t(s)] && a.nresn(s) == 0)
      wrtmsg(901, "read_alignment", {.I = {s}, .S = {alntext::trim(a.code(s)), opt.file}});

  // Residue letters: non-standard types and characters of no type.
  for (int s = 1; s <= nseq; ++s) {
    if (alntext::trim(a.code(s)) == "_fix_pos") continue;
    const char* ca = a.caln_col(s);
    for (int p = 1; p <= *a.naln; ++p) {
      const char c = ca[p - 1];
      if (c == rc.gap) continue;
      const int t = rc.type_of(c);
      const std::string_view ch(&ca[p - 1], 1);
      if (t > 20) wrtmsg(374, "read_alignment", {.I = {p, s}, .S = {ch}});
      else if (t == 0) wrtmsg(375, "read_alignment", {.I = {p, s}, .S = {ch}});
    }
  }
}
