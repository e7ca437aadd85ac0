/*
 * Resolves a segment of the model to two residue indices and lays out one text row per residue
 * between them. The indices steer everything after that: the heading lines, the length and the
 * loop over the rows. The segment strings are in-out arguments, so the caller sees which
 * identifiers were really used.
 */
#include "residues/pdb_xref.h"

#include "foundation/format.h"
#include "foundation/text.h"
#include "residues/atom_specs.h"
#include "residues/columns.h"
#include "residues/model_files.h"
#include "residues/residue_types.h"
#include "state/model_common.h"

namespace {

// Identifier of residue i, "UNDEFD " outside 1..nres.
std::string ident(const model_common& mdl, int i) {
  if (i < 1 || i > mdl.nres) return "UNDEFD ";
  return rnumchn(mdl.resnum(i).view(), mdl.chain(i));
}

}  // namespace

std::string pdb_xref_text(const model_common& mdl, const residues_common& rt,
                          std::string_view fname, std::string& seg1, std::string& seg2) {
  const int nres = mdl.nres;
  // The spans stay empty for a model without residues, so span1 is called only when there is
  // something to view.
  std::span<const ResNum> resnum;
  std::span<const char> chain;
  if (nres > 0) {
    resnum = span1(mdl.resnum);
    chain = span1(mdl.chain);
  }
  int b = iresind2(seg1, resnum, chain, nres);
  if (b == 0) {
    b = 1;
    seg1 = ident(mdl, 1);
  }
  int e = iresind2(seg2, resnum, chain, nres);
  if (e == 0) {
    e = nres;
    seg2 = ident(mdl, nres);
  }
  // Both ends count, so indices 5 to 9 give 5. If neither end is found in an empty model, b has
  // become 1 and e stays 0, which gives 0 here and no rows below.
  const int length = b != 0 && e != 0 ? e - b + 1 : 0;

  std::string out = "Cross-referencing residue numbers in MODEL     : ";
  out += trim(fname);
  out += "\nBeginning residue index (int), PDB number (str): ";
  out += fmt_i(b, 6) + " " + ident(mdl, b);
  out += "\nEnding    residue index (int), PDB number (str): ";
  out += fmt_i(e, 6) + " " + ident(mdl, e);
  out += "\nLength [residues]                              : ";
  put_i(out, length, 6);
  out += "\n\n";
  // Only residues of the model are listed: an index given with "!" beyond
  // the model does not reach past its last residue.
  for (int m = std::max(b, 1); m <= std::min(e, nres); ++m) {
    // 1-30 label  31-36 index  38-44 identifier  46-48 three-letter name
    out += "INT_RESNUM PDB_RESNUM RESNAM: ";
    put_i(out, m, 6);
    out += ' ';
    out += ident(mdl, m);
    out += ' ';
    // The model's residue names go through the type table; a name the table lacks is listed as
    // "###".
    out += crm2str(rt, mdl.resnam(m).view());
    out += '\n';
  }
  return out;
}

void write_pdb_xref(int unit, std::string_view fname, const model_common& mdl,
                    const residues_common& rt, std::string& seg1, std::string& seg2) {
  // The text is made inside the callback, so seg1 and seg2 change only when write_whole_file calls
  // it.
  write_whole_file(unit, fname, [&] { return pdb_xref_text(mdl, rt, fname, seg1, seg2); }, "wrxref");
}
