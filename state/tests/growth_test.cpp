#include "state/growth.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <memory>
#include <string>

#include "sizing/resizable.h"
#include "state/groups.h"
#include "state/memreport.h"

#include "state/tests/sized_run.h"

namespace {

constexpr int TOPOLOGY_MODEL = 40, CONTACT_SHELL = 62, DYNAMIC_SPHERE = 35,
              DYNAMIC_TESSARIN = 65, LENNARD_JONES_SWITCH = 48;

class Growth : public SizedRun {
 protected:
  void SetUp() override {
    SizedRun::SetUp();
    top().i(TOPOLOGY_MODEL) = 3;
    top().r(CONTACT_SHELL) = -999.0f;  // undefined, every dynamic term off
  }
  std::string report_names() {
    std::string names, log = t.take_log();
    for (size_t p = 0; (p = log.find("memory at ", p)) != std::string::npos; p += 10)
      names += log.substr(p + 10, 15) + "|";
    return names;
  }
};

TEST_F(Growth, ResiduesAndAtomsOfTheWorkedExamples) {
  top().i(topvar::OUTPUT_CONTROL, 5) = 1;
  run().align.naln = 120;
  update_maxres_maxatm(run(), 1, 0, 0, 1.0f);
  EXPECT_EQ(dims().maxres, 150);
  EXPECT_EQ(dims().maximp, 750);
  EXPECT_EQ(dims().maxatm, 1800);
  EXPECT_EQ(dims().maxbnd, 1800);
  EXPECT_EQ(dims().maxang, 3600);
  EXPECT_EQ(dims().maxdih, 5400);
  EXPECT_EQ(dims().maxlic, 7200);
  EXPECT_EQ(dims().nbuckets, 14400);
  EXPECT_EQ(run().align.ialn.extent(1), 150);
  EXPECT_EQ(run().model.x.size(), 1800);
  EXPECT_EQ(run().mkilst.iati.extent(2), 750);
  EXPECT_EQ(report_names(), "        amaxbnd|");

  // An aligner's factor 2.0 on the same alignment: MAXATM stays.
  update_maxres_maxatm(run(), 1, 0, 0, 2.0f);
  EXPECT_EQ(dims().maxres, 270);
  EXPECT_EQ(dims().maximp, 1350);
  EXPECT_EQ(dims().maxatm, 12 * 270);
  EXPECT_EQ(report_names(), "        amaxbnd|");

  // A model of 250 residues and 2000 atoms after the alignment.
  update_maxres_maxatm(run(), 1, 0, 0, 1.0f);
  run().model.nres = 250;
  run().model.natm = 2000;
  update_maxres_maxatm(run(), 1, 0, 0, 1.0f);
  EXPECT_EQ(dims().maxres, 280);
  EXPECT_EQ(dims().maxatm, 3360);

  // The largest residue count falls: MAXRES follows, MAXATM stays, no report.
  t.take_log();
  run().model.nres = 0;
  run().model.natm = 0;
  run().align.naln = 50;
  update_maxres_maxatm(run(), 1, 0, 0, 1.0f);
  EXPECT_EQ(dims().maxres, 80);
  EXPECT_EQ(dims().maximp, 400);
  EXPECT_EQ(dims().maxatm, 3360);
  EXPECT_EQ(run().model.resnam.size(), 80);
  EXPECT_EQ(t.take_log(), "");
}

TEST_F(Growth, FirstGrowthWithNothingHeld) {
  update_maxres_maxatm(run(), 0, 0, 0, 1.0f);
  EXPECT_EQ(dims().maxres, 30);
  EXPECT_EQ(dims().maxatm, 360);
  // A request larger than the counts wins; the atoms held keep a margin of 200.
  run().model.natm = 1000;
  update_maxres_maxatm(run(), 0, 40, 0, 1.0f);
  EXPECT_EQ(dims().maxres, 40);
  EXPECT_EQ(dims().maxatm, 1200);
}

TEST_F(Growth, GrowthKeepsTheData) {
  update_maxres_maxatm(run(), 0, 0, 0, 1.0f);
  for (int i = 1; i <= 360; ++i) run().model.x(i) = float(i);
  run().model.natm = 2000;
  update_maxres_maxatm(run(), 0, 0, 0, 1.0f);
  for (int i = 1; i <= 360; ++i) ASSERT_EQ(run().model.x(i), float(i));
  EXPECT_EQ(run().model.x(361), 0.0f);
}

// For a command that leaves the atom arrays alone, a growth gives them the
// same bounds and the same memory report (table and totals) as without the
// deferral, with no storage; the alignment arrays get theirs. The storage
// comes before the next command that may use them, every element at its fill
// value, and a later growth keeps what was written.
TEST_F(Growth, AtomArraysOfAnIdleCommandHaveTheirBoundsAndNoStorage) {
  auto eager = std::make_unique<::Run>();
  eager->top = top();
  inialloc(*eager, 0);

  run().atom_arrays_idle = true;
  for (::Run* r : {&run(), eager.get()}) {
    update_maxres_maxatm(*r, 0, 0, 0, 1.0f);
    update_maxres_maxatm(*r, 0, 118, 0, 2.0f);
  }
  EXPECT_TRUE(run().storage_deferred);
  EXPECT_FALSE(eager->storage_deferred);
  EXPECT_FALSE(eager->model.x.deferred());
  EXPECT_EQ(dims().maxatm, 12 * 118);
  EXPECT_TRUE(run().model.x.deferred());
  EXPECT_TRUE(run().model.atmnam.deferred());
  EXPECT_TRUE(run().hash.ientry.deferred());
  EXPECT_TRUE(run().intcr.tar.deferred());
  EXPECT_TRUE(run().mkilst.iati.deferred());
  EXPECT_FALSE(run().align.caln.deferred());
  EXPECT_EQ(run().model.x.extent(1), 12 * 118);
  t.take_log();
  const std::int64_t total = mem_allocated(run(), 2, "finish");
  const std::string table = t.take_log();
  EXPECT_EQ(total, mem_allocated(*eager, 2, "finish"));
  EXPECT_EQ(table, t.take_log());

  provide_deferred_storage(run());
  EXPECT_FALSE(run().model.x.deferred());
  EXPECT_FALSE(run().hash.ientry.deferred());
  EXPECT_EQ(run().model.x(12 * 118), 0.0f);
  EXPECT_TRUE(run().model.atmnam(1) == "");
  EXPECT_EQ(run().model.atmnam(1).view(), "    ");
  EXPECT_EQ(run().hash.ientry(run().hash.ientry.upper(1)), 0);

  // Arrays holding values grow as always, even for an idle command.
  run().model.x(5) = 2.5f;
  run().model.natm = 3000;
  update_maxres_maxatm(run(), 0, 0, 0, 1.0f);
  EXPECT_FALSE(run().model.x.deferred());
  EXPECT_EQ(run().model.x(5), 2.5f);
  EXPECT_TRUE(run().model.y.deferred());
}

TEST_F(Growth, EntriesFollowTheTopVariables) {
  top().lengths[3][36] = 3;  // ALIGN_CODES holds three codes
  update_maxseq(run(), 0, 0);
  EXPECT_EQ(dims().maxseq, 5);
  EXPECT_EQ(run().align.ialn.extent(2), 5);
  top().lengths[3][36] = 1;
  update_maxseq(run(), 0, 0);
  EXPECT_EQ(dims().maxseq, 3);
  top().i(77) = 6;  // N_SEQUENCES2
  update_maxseq(run(), 0, 0);
  EXPECT_EQ(dims().maxseq, 8);
  update_maxseq(run(), 0, 40);
  EXPECT_EQ(dims().maxseq, 40);
}

TEST_F(Growth, EntryGrowthReportsOnlyOnAChange) {
  top().lengths[3][37] = 4;  // ATOM_FILES
  update_maxseq(run(), 1, 0);
  EXPECT_EQ(report_names(), "        amaxseq|");
  update_maxseq(run(), 1, 0);
  EXPECT_EQ(report_names(), "");
}

TEST_F(Growth, Restraints) {
  dims().maxatm = 4;
  update_maxcns(run(), 0, 0);
  EXPECT_EQ(dims().maxcns, 60);
  EXPECT_EQ(dims().matmcns, 180);
  EXPECT_EQ(dims().mprmcns, 900);
  run().restr.ncsr = 70;
  update_maxcns(run(), 0, 0);
  EXPECT_EQ(dims().maxcns, 80);
  EXPECT_EQ(dims().matmcns, 240);
  EXPECT_EQ(dims().mprmcns, 1200);
  EXPECT_EQ(run().restr.pcsr.size(), 1200);

  // Restraints deleted, but those left are long: the slots in use are never
  // given up.
  update_maxcns(run(), 0, 200);
  EXPECT_EQ(dims().matmcns, 600);
  for (int i = 1; i <= 500; ++i) run().restr.indatm(i) = i;
  run().restr.ncsr = 10;
  run().restr.natcsr = 500;
  run().restr.nprmcns = 2900;
  update_maxcns(run(), 0, 0);
  EXPECT_EQ(dims().maxcns, 60);
  EXPECT_EQ(dims().matmcns, 500);
  EXPECT_EQ(dims().mprmcns, 2900);
  for (int i = 1; i <= 500; ++i) ASSERT_EQ(run().restr.indatm(i), i);
}

TEST_F(Growth, LibraryRestraintsAndAtomClasses) {
  top().i(topvar::OUTPUT_CONTROL, 5) = 1;
  update_maxacns(run(), 1, 0, 0, 0);
  EXPECT_EQ(dims().maxacns, 10);
  EXPECT_EQ(dims().mprmacns, 10);
  EXPECT_EQ(dims().mattacns, 10);
  EXPECT_EQ(report_names(), "      amattacns|");

  run().atmcls.nattmod = 300;
  update_mattmod_mgrpatm(run(), 1, 0, 40);
  EXPECT_EQ(dims().mgrpatm, 40);
  EXPECT_EQ(dims().mattmod, 310);
  EXPECT_EQ(run().restr.iarsr2.size(), 1600);
  EXPECT_EQ(report_names(), "       amattmod|");
}

TEST_F(Growth, PairList) {
  run().model.natm = 1000;
  top().r(CONTACT_SHELL) = 4.0f;
  update_mpairs(run(), 0, 0);
  EXPECT_EQ(dims().mpairs, 14000);
  EXPECT_EQ(run().restr.iapairs.extent(2), 14000);

  top().r(CONTACT_SHELL) = -999.0f;
  update_mpairs(run(), 0, 0);
  EXPECT_EQ(dims().mpairs, 1);

  // Only the statistical pair term on: its range counts, the others' do not.
  top().r(LENNARD_JONES_SWITCH, 2) = 10.0f;
  run().opt.rngstat = 6.0f;
  top().l(DYNAMIC_TESSARIN) = 1;
  update_mpairs(run(), 0, 0);
  EXPECT_EQ(dims().mpairs, 48000);
  top().l(DYNAMIC_TESSARIN) = 0;
  top().l(DYNAMIC_SPHERE) = 1;
  update_mpairs(run(), 0, 0);
  EXPECT_EQ(dims().mpairs, 1000 * 3 / 2);  // 2.0 A: 3 neighbours per atom
  update_mpairs(run(), 0, 20000);
  EXPECT_EQ(dims().mpairs, 20000);
}

TEST_F(Growth, SequenceDatabase) {
  seqsearch_common& db = run().seqsearch;
  update_maxchn(run(), 0, 3);
  db.nchn = 3;
  for (int c = 1; c <= 3; ++c) db.nseqdb(c) = 100 * c;
  dims().mresdb_extra = 450;
  update_mresdb(run(), 0, 0);
  EXPECT_EQ(dims().mresdb, 1050);
  EXPECT_EQ(db.seqdb.extent(1), 1050);
  update_mresdb(run(), 0, 5000);
  EXPECT_EQ(dims().mresdb, 5000);
}

TEST_F(Growth, EmptyChainListLeavesTheArraysAsTheyWere) {
  update_maxchn(run(), 0, 0);
  EXPECT_EQ(dims().maxchn, 0);
  const std::string head = "amaxchn_215E> Dynamic memory allocation failed; status and array:       3 ";
  EXPECT_EQ(t.take_log(), head + "iseqdb\n" + head + "nseqdb\n" + head + "codep\n");
  EXPECT_EQ(run().seqsearch.iseqdb.size(), 1);
  EXPECT_EQ(run().seqsearch.codep.size(), 1);
}

TEST_F(Growth, PdbEntryList) {
  top().i(topvar::OUTPUT_CONTROL, 5) = 1;
  update_npdbfil(run(), 1, 12);
  EXPECT_EQ(run().pdbnam.npdbfil, 12);
  EXPECT_EQ(run().pdbnam.pdbfil.size(), 12);
  EXPECT_EQ(run().pdbnam.pdblst.size(), 12);
  EXPECT_EQ(report_names(), "       anpdbfil|");
}

// A failed resize leaves the dimension no larger than the storage.
TEST_F(Growth, FailedGrowthKeepsTheDimensionWithinTheStorage) {
  update_maxres_maxatm(run(), 0, 0, 0, 1.0f);  // MAXRES 30, MAXATM 360
  run().model.natm = 5000;
  fail_storage_request(3);  // the third array of the atom group, iattyp
  update_maxres_maxatm(run(), 0, 0, 0, 1.0f);
  EXPECT_NE(t.take_log().find("amaxatm_215E>"), std::string::npos);
  EXPECT_EQ(dims().maxatm, 360);
  EXPECT_EQ(run().model.iattyp.size(), 360);
  EXPECT_EQ(dims().maxbnd, 360);  // the topology dimensions were not moved on
  EXPECT_EQ(dims().nbuckets, 2880);

  // A shrink that fails keeps the new, smaller dimension.
  top().lengths[3][36] = 9;
  update_maxseq(run(), 0, 0);
  top().lengths[3][36] = 1;
  fail_storage_request(1);
  update_maxseq(run(), 0, 0);
  EXPECT_EQ(dims().maxseq, 3);
  EXPECT_EQ(run().align2.ialn2.extent(2), 11);
  EXPECT_EQ(run().align2.irestypn2.extent(2), 3);
}

// The arrays that message 215 names for a group, in the order written.
std::string refused_arrays(const std::string& log, const std::string& group) {
  const std::string head =
      group + "_215E> Dynamic memory allocation failed; status and array:       2 ";
  std::string names;
  for (size_t p = 0; (p = log.find(head, p)) != std::string::npos; p += head.size())
    names += log.substr(p + head.size(), log.find('\n', p) - p - head.size()) + " ";
  return names;
}

// A capacity that the machine cannot hold is refused before anything is
// obtained, as a failed allocation is: message 215 with status 2 for each
// array of the group that would have needed storage, and every dimension
// kept at what its arrays hold.  Then a capacity that fits still grows.
TEST_F(Growth, CapacityBeyondTheMachineIsRefusedBeforeAnythingIsObtained) {
  update_maxres_maxatm(run(), 0, 0, 0, 1.0f);  // MAXRES 30, MAXATM 360
  run().model.resnam(30) = "ALA";
  const dynamic_allocation_common before = dims();

  update_maxres_maxatm(run(), 0, INT_MAX, 0, 1.0f);
  const std::string log = t.take_log();
  EXPECT_EQ(refused_arrays(log, "amaxres"),
            "ialn2 irestypn2 invaln2 ialn irestypn invaln iatmr1 irestyp idihres katmr1 "
            "krestyp prof alnacc picres caln2 ccaln2 caln ccaln resseg resnam resnum chain "
            "res2nam res2num chain2 ");
  EXPECT_EQ(refused_arrays(log, "amaxatm"),
            "iatc natc iattyp iresatm iatta indats natngh kresatm iatsym1 iatsym2 xmin ymin "
            "zmin radii charge x y z biso vx vy vz atmacc x2 y2 z2 charg2 biso2 radii2 dvx dvy "
            "dvz wghsym picatm atmnam atm2nam ");
  EXPECT_EQ(log.find("amaximp"), std::string::npos);
  EXPECT_EQ(log.find("anbuckets"), std::string::npos);
  EXPECT_EQ(std::memcmp(&dims(), &before, sizeof before), 0);
  EXPECT_EQ(run().align.caln.extent(1), 30);
  EXPECT_EQ(run().model.resnam.size(), 30);
  EXPECT_TRUE(run().model.resnam(30) == "ALA");
  EXPECT_EQ(run().model.x.size(), 360);

  // So are the alignment entries of a huge N_SEQUENCES, after the word on
  // MVSPRM that their growth always gives.
  top().i(49) = INT_MAX;
  update_maxseq(run(), 0, 0);
  const std::string entries = t.take_log();
  EXPECT_NE(entries.find("amaxseq_223E>"), std::string::npos);
  const std::string refused = refused_arrays(entries, "amaxseq");
  EXPECT_EQ(refused.substr(0, 30), "ialn2 irestypn2 invaln2 nresn2");
  EXPECT_NE(refused.find(" memrange memalnchn mematmfull memopt codein codein2 accepts "),
            std::string::npos);
  EXPECT_EQ(dims().maxseq, before.maxseq);
  EXPECT_EQ(run().mem.memrange.extent(3), before.maxseq);

  top().i(49) = 4;
  update_maxseq(run(), 0, 0);
  EXPECT_EQ(dims().maxseq, 6);
  EXPECT_EQ(run().mem.memrange(1, 1, 6).view(), "12@  ");
  run().model.natm = 2000;
  update_maxres_maxatm(run(), 0, 100, 0, 1.0f);
  EXPECT_EQ(dims().maxres, 100);
  EXPECT_EQ(dims().maxatm, 2200);
  EXPECT_EQ(run().align.caln(100, 6), '-');
  EXPECT_EQ(t.take_log(), "");
}

// The whole growth of update_maxres_maxatm is reckoned before the residue
// arrays grow: residue arrays that would fit are not grown when the atom
// arrays that follow them would not.  A growth that needs just the storage
// there is goes through.
TEST_F(Growth, ResiduesAndTheirAtomsAreReckonedTogether) {
  update_maxres_maxatm(run(), 0, 0, 0, 1.0f);  // MAXRES 30, MAXATM 360
  t.take_log();
  const dynamic_allocation_common before = dims();
  const std::int64_t held = regrowth_peak_bytes(run(), dims(), {});
  set_storage_ceiling(held + (16 << 20));  // 16 MB more: 10000 residues, not 120000 atoms
  update_maxres_maxatm(run(), 0, 10000, 0, 1.0f);
  const std::string log = t.take_log();
  EXPECT_NE(refused_arrays(log, "amaxres"), "");
  EXPECT_NE(refused_arrays(log, "amaxatm"), "");
  EXPECT_EQ(std::memcmp(&dims(), &before, sizeof before), 0);
  EXPECT_EQ(regrowth_peak_bytes(run(), dims(), {}), held);

  // 1000 residues and 12000 atoms: refused one byte short, made with the
  // bytes the reckoning asks for.
  dynamic_allocation_common next = dims();
  next.maxres = 1000;
  next.maximp = 5000;
  next.maxatm = next.maxbnd = 12000;
  next.maxang = 24000;
  next.maxdih = 36000;
  next.maxlic = 48000;
  next.nbuckets = 96000;
  const ArrayGroup all[] = {ArrayGroup::amaxres,  ArrayGroup::amaximp, ArrayGroup::amaxatm,
                            ArrayGroup::ampairs,  ArrayGroup::anbuckets, ArrayGroup::amaxdih,
                            ArrayGroup::amaxlic,  ArrayGroup::amaxang, ArrayGroup::amaxbnd};
  const std::int64_t peak = regrowth_peak_bytes(run(), next, all);
  EXPECT_GT(peak, held + 48000 * 40);
  set_storage_ceiling(peak - 1);
  update_maxres_maxatm(run(), 0, 1000, 0, 1.0f);
  EXPECT_EQ(dims().maxres, 30);
  EXPECT_NE(t.take_log(), "");
  set_storage_ceiling(peak);
  update_maxres_maxatm(run(), 0, 1000, 0, 1.0f);
  set_storage_ceiling(0);
  EXPECT_EQ(t.take_log(), "");
  EXPECT_EQ(std::memcmp(&dims(), &next, sizeof next), 0);
}

// The reckoning counts each array's new storage before its old storage goes,
// with the element sizes the storage has: the internal coordinates are nine
// arrays of 4-byte elements and, last, one of 1-byte logicals, so grown from
// 1 to n entries they hold 37 n - 37 bytes more at the end and 37 n - 36 at
// the most.
TEST_F(Growth, ReckoningTakesTheNewStorageBeforeTheOldGoes) {
  const std::int64_t held = regrowth_peak_bytes(run(), dims(), {});
  dynamic_allocation_common next = dims();
  next.maxlic = 1000;
  const ArrayGroup lic[] = {ArrayGroup::amaxlic};
  EXPECT_EQ(regrowth_peak_bytes(run(), next, lic), held + 37 * 1000 - 36);
  dims().maxlic = 1000;
  amaxlic(run(), 0);
  EXPECT_EQ(regrowth_peak_bytes(run(), dims(), {}), held + 37 * 1000 - 37);
  EXPECT_EQ(regrowth_peak_bytes(run(), dims(), lic), held + 37 * 1000 - 37);  // nothing to resize
}

TEST_F(Growth, ReportLevelIsElementFiveOfOutputControl) {
  top().i(topvar::OUTPUT_CONTROL, 5) = 2;
  EXPECT_EQ(report_level(top()), 2);
}

}  // namespace
