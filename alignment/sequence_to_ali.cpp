// SEQUENCE_TO_ALI: the current model made an entry of the alignment, with
// its atoms as the entry's structure.
#include <algorithm>
#include <string_view>

#include "alignment/aln_commands.h"
#include "alignment/aln_records.h"
#include "alignment/aln_text.h"
#include "alignment/aln_tools.h"
#include "alignment/setmem.h"
#include "foundation/messages.h"
#include "residues/atom_specs.h"
#include "residues/residue_types.h"
#include "state/qfx_dat_common.h"
#include "state/run.h"

namespace {

// True when a read of the entry's atom file would stop before the model's
// last residue: the structure readers end a range at the first residue that
// matches its end, and a blank end chain matches every chain, so the last
// residue's number met earlier (in the chain without a chain id of a
// two-chain file, say) ends the read there. Such an entry is given the end
// "X", to the end of the end chain (of the file, when that chain is blank).
bool ends_before_last(const model_common& mdl) {
  return range_end_met_earlier(
      mdl.nres - 1, [&](int r) { return mdl.resnum(r + 1).view(); },
      [&](int r) { return mdl.chain(r + 1); });
}

}  // namespace

bool sequence_to_ali(const AlnView& a, int& ncodes, bool append, const model_common& mdl,
                     const residues_common& lib, align_common& aln, mem_common& mem,
                     qfx_dat_common& dat) {
  constexpr std::string_view kRoutine = "sequence_to_ali";
  // Appending, the code list names the entries held and then the new one:
  // a list that names nothing after them would put the model in place of
  // one of them and drop the rest.
  if (append && *a.nseq > 0 && ncodes <= *a.nseq) {
    wrtmsg(784, kRoutine, {.I = {*a.nseq, ncodes}});
    return false;
  }
  // A list that names more entries before the new one than the alignment
  // holds (after DELETE_ALIGNMENT, none) would leave the new entry behind
  // slots that hold nothing or the data of deleted entries.
  if (append && ncodes - 1 > std::max(*a.nseq, 0)) {
    wrtmsg(960, kRoutine, {.I = {std::max(*a.nseq, 0), ncodes}});
    return false;
  }
  if (!append) {
    delete_alignment(ncodes, aln, mem);
    ncodes = 1;
  }
  ncodes = std::max(ncodes, 1);  // appended to an empty list: the first entry
  const int n = ncodes;
  // No entry made: the code list keeps the entries held (none after a
  // replacing call), so that no entry holds the header of the structure
  // that had its slot before under the code given for this model.
  auto nothing_made = [&] {
    ncodes = append ? std::max(*a.nseq, 0) : 0;
    return true;
  };
  if (n > a.maxseq) {
    wrtmsg(223, kRoutine, {.I = {n, a.maxseq}, .S = {"MAXSEQ"}});
    return nothing_made();
  }
  const int nres = mdl.nres, nsegm = std::min(mdl.nsegm, model_common::MAXSEG);
  if (nres < 1 || nsegm < 1) {
    wrtmsg(730, kRoutine, {.I = {nres, mdl.nsegm}});
    return nothing_made();
  }
  if (nres + nsegm > a.maxres) {
    wrtmsg(223, kRoutine, {.I = {nres + nsegm, a.maxres}, .S = {"MAXRES"}});
    return nothing_made();
  }
  // Any data held for entry n belonged to another structure: its keys go
  // out of date, so that nothing derived from that structure is taken for
  // the model's.
  for (int kind = 1; kind <= NMEMKIND; ++kind) setmem(kind, n, false, aln, mem);

  a.nsegmn(n) = nsegm;
  for (int k = 1; k <= nsegm; ++k) {
    a.segidn(k, n) = mdl.segid[size_t(k - 1)].view();
    a.iress1n(k, n) = mdl.iress1[size_t(k - 1)];
    a.iress2n(k, n) = mdl.iress2[size_t(k - 1)];
  }
  const AlnCodes& rc = aln_codes(lib);
  int p = 0;
  for (int k = 1; k <= nsegm; ++k) {
    const int first = std::max(mdl.iress1[size_t(k - 1)], 1);
    const int last = std::min(mdl.iress2[size_t(k - 1)], nres);
    for (int r = first; r <= last && p + 2 <= a.maxres; ++r) {  // room for r and a break
      ++p;
      a.ialn(p, n) = r;
      a.invaln(r, n) = p;
      const char c = int2chr(lib, mdl.irestyp(r));
      a.caln(p, n) = c;
      a.ccaln(r, n) = c;
      a.irestypn(r, n) = mdl.irestyp(r);
    }
    if (p >= a.maxres) break;  // only segments that overlap can get here
    ++p;  // a chain break closes every segment
    a.caln(p, n) = rc.brk;
    a.ialn(p, n) = 0;
  }
  for (int q = p + 1; q <= a.maxres; ++q) {
    a.caln(q, n) = rc.gap;
    a.ialn(q, n) = 0;
  }
  for (int r = nres + 1; r <= a.maxres; ++r) a.ccaln(r, n) = rc.gap;
  *a.naln = std::max(*a.naln, p);
  a.prottyp(n) = "structureX";

  std::string& code = a.code(n);
  std::string& file = a.atom_file(n);
  if (alntext::blank(code)) code = file;
  if (alntext::blank(file)) file = code;
  if (alntext::blank(file)) wrtmsg(338, kRoutine, {.I = {n}});

  a.name(n) = "undefined";
  a.source(n) = "undefined";
  a.resol(n) = a.rfactr(n) = -1.0f;
  a.nresn(n) = nres;
  a.codein(n) = true;
  a.alnchn(1, n) = mdl.chain(1);
  a.alnchn(2, n) = mdl.chain(nres);
  a.range(1, n) = mdl.resnum(1).view();
  a.range(2, n) = ends_before_last(mdl) ? std::string_view("X") : mdl.resnum(nres).view();
  aln.noaln = 0;

  if (copy_model_structure(dat.entry(n), mdl)) dat.natmn(n) = mdl.natm;
  return true;
}
