// Every sized array of the global records, visited record by record in the
// order of the memory report.  f(record, name, array) is called for each of
// the 142 arrays; RunT is Run or const Run.
#pragma once

#include <string_view>

#include "state/run.h"

// Hands each listed sized array of the run's records to one callable, so that code working over
// all of them needs no list of its own. Each call passes the record's name, the array's name and a
// reference to the array itself: with a Run the callable may change the array, with a const Run
// only read it. Element types and ranks differ from call to call, so f has to be generic, such as
// a lambda with an auto parameter. The list is written by hand, and a sized array added to a
// record is skipped until it gets a line here.
template <class RunT, class F>
void for_each_sized_array(RunT& run, F&& f) {
// VISIT(align, ialn) becomes f("align_common", "ialn", run.align.ialn). Both names view string
// literals, so f may keep them after the call. The same f object serves each call and can gather
// totals as it goes.
#define VISIT(rec, arr) f(std::string_view(#rec "_common"), std::string_view(#arr), run.rec.arr)
  VISIT(seqsearch, iseqdb); VISIT(seqsearch, nseqdb); VISIT(seqsearch, seqdb);
  VISIT(seqsearch, codep);

  // The order of these lines is the order of the calls, and it is independent of the structs:
  // align2_common declares alnchn2 first, yet ialn2 is visited first. Moving a line reorders the
  // report.
  VISIT(align2, ialn2); VISIT(align2, nresn2); VISIT(align2, irestypn2); VISIT(align2, invaln2);
  VISIT(align2, nsegmn2); VISIT(align2, iress1n2); VISIT(align2, iress2n2);
  VISIT(align2, resol2); VISIT(align2, rfactr2); VISIT(align2, caln2); VISIT(align2, ccaln2);
  VISIT(align2, alnchn2); VISIT(align2, prottyp2); VISIT(align2, source2);
  VISIT(align2, range2); VISIT(align2, name2); VISIT(align2, segidn2); VISIT(align2, codein2);

  VISIT(atmcls, iattmod); VISIT(atmcls, iatmgrp); VISIT(atmcls, grpatm); VISIT(atmcls, attmod);

  // Just the two run-sized arrays of this record are visited; its FixedTable members are left out.
  VISIT(cmpcsr, var); VISIT(cmpcsr, pdf);

  VISIT(hash, ientry); VISIT(hash, jentry); VISIT(hash, nentries);

  VISIT(intcr, iar); VISIT(intcr, jar); VISIT(intcr, kar); VISIT(intcr, lar);
  VISIT(intcr, b1ic); VISIT(intcr, b2ic); VISIT(intcr, t1ic); VISIT(intcr, t2ic);
  VISIT(intcr, pic); VISIT(intcr, tar);

  VISIT(md, xmin); VISIT(md, ymin); VISIT(md, zmin);

  // gapdst is visited with the rest, although its bounds do not depend on the run's dimensions.
  VISIT(align, ialn); VISIT(align, nresn); VISIT(align, irestypn); VISIT(align, invaln);
  VISIT(align, nsegmn); VISIT(align, iress1n); VISIT(align, iress2n); VISIT(align, resol);
  VISIT(align, rfactr); VISIT(align, alnacc); VISIT(align, prof); VISIT(align, gapdst);
  VISIT(align, caln); VISIT(align, ccaln); VISIT(align, alnchn); VISIT(align, prottyp);
  VISIT(align, source); VISIT(align, range); VISIT(align, name); VISIT(align, segidn);
  VISIT(align, atmfull); VISIT(align, codein);

  VISIT(qfx_dat, natmn); VISIT(qfx_dat, iglbsim); VISIT(qfx_dat, iresol);
  VISIT(qfx_dat, iacont); VISIT(qfx_dat, fractglsim); VISIT(qfx_dat, accepts);

  VISIT(mem, memrange); VISIT(mem, memalnchn); VISIT(mem, mematmfull); VISIT(mem, memopt);

  VISIT(mkilst, iatc); VISIT(mkilst, natc); VISIT(mkilst, iata); VISIT(mkilst, iatd);
  VISIT(mkilst, iatb); VISIT(mkilst, iati);

  VISIT(model, resseg); VISIT(model, iatmr1); VISIT(model, iattyp); VISIT(model, iresatm);
  VISIT(model, iatta); VISIT(model, indats); VISIT(model, irestyp); VISIT(model, idihres);
  VISIT(model, natngh); VISIT(model, radii); VISIT(model, charge); VISIT(model, x);
  VISIT(model, y); VISIT(model, z); VISIT(model, biso); VISIT(model, vx); VISIT(model, vy);
  VISIT(model, vz); VISIT(model, atmacc); VISIT(model, resnam); VISIT(model, atmnam);
  VISIT(model, resnum); VISIT(model, chain); VISIT(model, picres); VISIT(model, picatm);

  VISIT(model2, katmr1); VISIT(model2, kresatm); VISIT(model2, krestyp); VISIT(model2, x2);
  VISIT(model2, y2); VISIT(model2, z2); VISIT(model2, charg2); VISIT(model2, biso2);
  VISIT(model2, radii2); VISIT(model2, atm2nam); VISIT(model2, res2nam);
  VISIT(model2, chain2); VISIT(model2, res2num);

  VISIT(opt, dvx); VISIT(opt, dvy); VISIT(opt, dvz);

  VISIT(pdbnam, pdbfil); VISIT(pdbnam, pdblst);

  VISIT(restr, indatm); VISIT(restr, itcsr); VISIT(restr, iatm); VISIT(restr, ipcsr);
  VISIT(restr, indatt); VISIT(restr, itacsr); VISIT(restr, iatt); VISIT(restr, ipacsr);
  VISIT(restr, iapairs); VISIT(restr, iarsr2); VISIT(restr, iarsr); VISIT(restr, indcsr);
  VISIT(restr, pcsr); VISIT(restr, pacsr);

  VISIT(symmetry, iatsym1); VISIT(symmetry, iatsym2); VISIT(symmetry, wghsym);
#undef VISIT
}
