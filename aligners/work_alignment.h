// Work storage shaped like an alignment record, so that the alignment
// readers and writers can run on sequences that are not the current
// alignment: one database entry being read, the target of a search, the
// pairwise alignment a search lists.
#pragma once

#include <algorithm>
#include <array>
#include <memory>
#include <string>
#include <vector>

#include "alignment/aln_view.h"

struct WorkAlignment {
  int maxres = 0, maxseq = 0;
  std::vector<int> ialn, invaln, irestypn, nresn, nsegmn, iress1n, iress2n;
  std::vector<char> caln, ccaln, alnchn;
  std::vector<Chars<20>> segidn;
  std::vector<Chars<80>> prottyp, name, source;
  std::vector<Chars<5>> range;
  std::vector<float> resol, rfactr, alnacc, prof;
  std::unique_ptr<bool[]> codein;
  std::array<Chars<80>, AlnView::MCOMMENT> comment{};
  int ncomment = 0, naln = 0, ncodes = 0, nseq = 0;
  std::vector<std::string> codes, atom_files;

  // Sizes every array for maxres positions and maxseq entries (at least 1
  // each); the contents are cleared.
  void size(int res, int seq) {
    maxres = std::max(res, 1);
    maxseq = std::max(seq, 1);
    const size_t cells = size_t(maxres) * size_t(maxseq), n = size_t(maxseq);
    ialn.assign(cells, 0);
    invaln.assign(cells, 0);
    irestypn.assign(cells, 0);
    caln.assign(cells, ' ');
    ccaln.assign(cells, ' ');
    nresn.assign(n, 0);
    nsegmn.assign(n, 0);
    iress1n.assign(n * AlnView::MAXSEG, 0);
    iress2n.assign(n * AlnView::MAXSEG, 0);
    segidn.assign(n * AlnView::MAXSEG, Chars<20>{});
    prottyp.assign(n, Chars<80>{});
    name.assign(n, Chars<80>{});
    source.assign(n, Chars<80>{});
    range.assign(2 * n, Chars<5>{});
    alnchn.assign(2 * n, ' ');
    resol.assign(n, 0.0f);
    rfactr.assign(n, 0.0f);
    alnacc.assign(size_t(maxres), 0.0f);
    prof.assign(size_t(maxres) * 4, 0.0f);
    codein = std::make_unique<bool[]>(n);
    codes.assign(n, std::string());
    atom_files.assign(n, std::string());
    ncomment = naln = ncodes = nseq = 0;
  }

  AlnView view() {
    AlnView v;
    v.maxres = maxres;
    v.maxseq = maxseq;
    v.ialn_ = ialn.data();
    v.caln_ = caln.data();
    v.ccaln_ = ccaln.data();
    v.invaln_ = invaln.data();
    v.irestypn_ = irestypn.data();
    v.nresn_ = nresn.data();
    v.nsegmn_ = nsegmn.data();
    v.iress1n_ = iress1n.data();
    v.iress2n_ = iress2n.data();
    v.segidn_ = segidn.data();
    v.prottyp_ = prottyp.data();
    v.range_ = range.data();
    v.alnchn_ = alnchn.data();
    v.name_ = name.data();
    v.source_ = source.data();
    v.resol_ = resol.data();
    v.rfactr_ = rfactr.data();
    v.codein_ = codein.get();
    v.comment_ = comment.data();
    v.ncomment = &ncomment;
    v.naln = &naln;
    v.alnacc_ = alnacc.data();
    v.prof_ = prof.data();
    v.codes_ = codes.data();
    v.ncodes = &ncodes;
    v.atom_files_ = atom_files.data();
    v.nseq = &nseq;
    v.codes_capacity = maxseq;
    return v;
  }
};
