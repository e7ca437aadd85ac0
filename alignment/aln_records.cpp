/*
 * Gives the alignment code one form of access, AlnView, to two records whose members have
 * different names, and supplies the residue codes that go with it. A view owns nothing: it gathers
 * raw pointers into the record's arrays and into the TOP variables. Writing through it changes
 * both at once, and it must be taken again after either record's arrays are reallocated.
 */
#include "alignment/aln_records.h"

#include <algorithm>
#include <span>
#include <string>
#include <vector>

#include "residues/residue_types.h"
#include "state/top_common.h"

namespace {
constexpr int STRING = 3;  // kind of the STRING variables

// Points the view at the TOP variables that carry its entries: the code list
// with its length, the atom files and the entry count.
void bind_entry_variables(AlnView& v, top_common& top, int codes, int atom_files, int nseq) {
  // Codes, atom files and both counts are not copied: setting *v.ncodes changes the length of the
  // TOP list itself, and setting *v.nseq changes the TOP integer.
  v.codes_ = top.s_all(codes).data();
  v.ncodes = &top.lengths[STRING][codes];
  v.atom_files_ = top.s_all(atom_files).data();
  v.nseq = &top.i(nseq);
  // The code list has its own limit, separate from maxseq, which comes from the record's arrays.
  v.codes_capacity = top_common::MSVAL;
}
}  // namespace

const AlnCodes& aln_codes(const residues_common& res) {
  // The codes of the library last asked for, with the names and codes they
  // were built from: a command asks for them several times, and building
  // them fills a map with every name of the library.
  struct Held {
    std::vector<std::string> resstr;
    std::vector<char> rescod;
    AlnCodes codes;
    bool made = false;
  };
  // Outlives the call, so the returned reference stays valid. A rebuild assigns into the same
  // object, so references handed out earlier in this thread then see the new codes.
  thread_local Held held;
  const size_t n = size_t(std::max(0, res.nrestyp));
  // Types are numbered from 1, so element 0 is skipped and both arrays must hold at least n + 1
  // elements. With nrestyp = 3 the span covers elements 1 to 3.
  const std::span<const std::string> resstr = std::span(res.resstr).subspan(1, n);
  const std::span<const char> rescod = std::span(res.rescod).subspan(1, n);
  // Contents are compared, not addresses, so a library edited in place is noticed as well as a
  // different one. The made flag matters for an empty library, whose lists would equal the initial
  // empty ones before any codes were built.
  if (!held.made || !std::ranges::equal(resstr, held.resstr) ||
      !std::ranges::equal(rescod, held.rescod)) {
    held.codes = make_aln_codes(resstr, rescod);
    held.resstr.assign(resstr.begin(), resstr.end());
    held.rescod.assign(rescod.begin(), rescod.end());
    held.made = true;
  }
  return held.codes;
}

void alloc_align_record(align_common& a, int maxres, int maxseq) {
  int st = 0;
  alloc2int(a.ialn, 1, maxres, 1, maxseq, false, st);
  alloc2int(a.invaln, 1, maxres, 1, maxseq, false, st);
  alloc2int(a.irestypn, 1, maxres, 1, maxseq, false, st);
  alloc2chr(a.caln, 1, maxres, 1, maxseq, false, st);
  alloc2chr(a.ccaln, 1, maxres, 1, maxseq, false, st);
  alloc1int(a.nresn, 1, maxseq, false, st);
  alloc1int(a.nsegmn, 1, maxseq, false, st);
  // The three segment arrays share the same 30 slots per entry, so their first bounds must change
  // together.
  alloc2int(a.iress1n, 1, 30, 1, maxseq, false, st);
  alloc2int(a.iress2n, 1, 30, 1, maxseq, false, st);
  alloc2chr(a.segidn, 1, 30, 1, maxseq, false, st);
  alloc1chr(a.prottyp, 1, maxseq, false, st);
  alloc2chr(a.range, 1, 2, 1, maxseq, false, st);
  alloc2chr(a.alnchn, 1, 2, 1, maxseq, false, st);
  alloc1chr(a.name, 1, maxseq, false, st);
  alloc1chr(a.source, 1, maxseq, false, st);
  alloc1real(a.resol, 1, maxseq, false, st);
  alloc1real(a.rfactr, 1, maxseq, false, st);
  alloc1log(a.codein, 1, maxseq, false, st);
  alloc1chr(a.atmfull, 1, maxseq, false, st);
  // These two hold values per alignment position and have no entry dimension.
  alloc1real(a.alnacc, 1, maxres, false, st);
  alloc2real(a.prof, 1, maxres, 1, 4, false, st);
}

AlnView aln_view(align_common& a, top_common& top) {
  AlnView v;
  // Both limits are read from ialn alone, so the other arrays of the record must have been sized
  // with the same maxres and maxseq.
  v.maxres = a.ialn.extent(1);
  v.maxseq = a.ialn.extent(2);
  v.ialn_ = a.ialn.data();
  v.caln_ = a.caln.data();
  v.ccaln_ = a.ccaln.data();
  v.invaln_ = a.invaln.data();
  v.irestypn_ = a.irestypn.data();
  v.nresn_ = a.nresn.data();
  v.nsegmn_ = a.nsegmn.data();
  v.iress1n_ = a.iress1n.data();
  v.iress2n_ = a.iress2n.data();
  v.segidn_ = a.segidn.data();
  v.prottyp_ = a.prottyp.data();
  v.range_ = a.range.data();
  v.alnchn_ = a.alnchn.data();
  v.name_ = a.name.data();
  v.source_ = a.source.data();
  v.resol_ = a.resol.data();
  v.rfactr_ = a.rfactr.data();
  v.codein_ = a.codein.data();
  v.comment_ = a.comment.data();
  v.ncomment = &a.ncomment;
  v.naln = &a.naln;
  v.alnacc_ = a.alnacc.data();
  v.prof_ = a.prof.data();
  bind_entry_variables(v, top, alnvar::ALIGN_CODES, alnvar::ATOM_FILES, alnvar::N_SEQUENCES);
  return v;
}

// Mirrors aln_view for the second record, except that alnacc_ and prof_ are not set and keep the
// defaults of AlnView. Code that uses those two needs a view of the first record.
AlnView aln2_view(align2_common& a, top_common& top) {
  AlnView v;
  v.maxres = a.ialn2.extent(1);
  v.maxseq = a.ialn2.extent(2);
  v.ialn_ = a.ialn2.data();
  v.caln_ = a.caln2.data();
  v.ccaln_ = a.ccaln2.data();
  v.invaln_ = a.invaln2.data();
  v.irestypn_ = a.irestypn2.data();
  v.nresn_ = a.nresn2.data();
  v.nsegmn_ = a.nsegmn2.data();
  v.iress1n_ = a.iress1n2.data();
  v.iress2n_ = a.iress2n2.data();
  v.segidn_ = a.segidn2.data();
  v.prottyp_ = a.prottyp2.data();
  v.range_ = a.range2.data();
  v.alnchn_ = a.alnchn2.data();
  v.name_ = a.name2.data();
  v.source_ = a.source2.data();
  v.resol_ = a.resol2.data();
  v.rfactr_ = a.rfactr2.data();
  v.codein_ = a.codein2.data();
  v.comment_ = a.comment2.data();
  v.ncomment = &a.ncomment2;
  v.naln = &a.naln2;
  bind_entry_variables(v, top, alnvar::ALIGN_CODES2, alnvar::ATOM_FILES2, alnvar::N_SEQUENCES2);
  return v;
}
