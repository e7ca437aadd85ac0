// The feature-table files (definitions, bins, tables), their set-up and
// checks, the bin routines and the linear table index, on small files.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include "features/feature_bins.h"
#include "features/feature_driver.h"
#include "features/feature_setup.h"
#include "features/feature_tables.h"
#include "foundation/text.h"
#include "residues/residue_types.h"
#include "restraints/densities.h"
#include "state/align_common.h"
#include "state/qfx_qfx_common.h"
#include "state/qfx_rd_common.h"
#include "state/test_run.h"

namespace {

using Q = qfx_qfx_common;

class Tables : public ::testing::Test {
 protected:
  void SetUp() override {
    read_restyp_lib(t.run().residues, 11, TESSARIN_SOURCE_DIR "/lib/restyp.lib");
    q().nmnchcls = 5;
    q().mnchsym = "ABPLE";
    t.run().top.i(topvar::STOP_ON_ERROR) = 99;
    t.take_log();
  }
  std::string file(const std::string& name, const std::string& text) {
    const std::string path = ::testing::TempDir() + "/tables_" + name;
    std::ofstream(path) << text;
    return path;
  }
  Q& q() { return t.run().qfx_qfx; }
  qfx_rd_common& rd() { return t.run().qfx_rd; }
  const residues_common& rt() { return t.run().residues; }
  TestRun t;
};

// An initialisation file: id k needs data kinds k % 3 + 1 of them.
std::string ini_text(int last_id = 76) {
  std::string s = "# comment\n----------\n";
  for (int id = 1; id <= last_id; ++id) {
    const int n = id % 3;
    s += "feature " + std::to_string(id) + "\n" + std::to_string(n) + " " + std::to_string(id % 28 + 1) + ", 2\n0 " +
         std::to_string(id == 5 ? 1 : 0) + "\n";
    for (int k = 1; k <= n; ++k) s += std::to_string(k + 1) + (k == n ? "\n" : " ");
  }
  return s + "not read\n";
}

// A table of features 2 (4 bins here, as the bins file below says) and 19,
// stored bins 1..2 of the first and all 3 of the second.
std::string table_text(const std::string& end = "QFX TABLE END: PDF", const std::string& program = "make") {
  return "OUTPUT OF PROGRAM: " + program +
         "\n  #  FEATURE NBINS NAME\n"
         "     1     2     4                                               residue type\n"
         "     2    19     3                                                  chi1 class\n"
         "\n"
         "  # ISTART   IEND  ISTEP  NBINS\n"
         "  1 1 2 1 4\n  2 0 0 0 3\n"
         "Number of alignments                         12\n"
         "                                              3\n"
         "                                              4\n"
         "                                             5.5\n"
         "                                             6.5\n"
         "QFX TABLE START:        6\n"
         "0.1\n0.2 ignored\n\n0.3\n0.4\n0.5\n0.6\n" +
         end + "\n";
}

const char* kBins =
    "Comment line\n"
    "FEATURE 2\n"
    "Residue type of protein 2\n"
    "4 0\n"
    "other line\n"
    "FEATURE    19.0 the class\n"
    "CHI1 class\n"
    "3 0\n"
    "FEATURE 15\n"
    "Identity\n"
    "3 2\n"
    "0.0  0.5            low       low\n"
    "0.5  1.0            high      high\n"
    "                    U         U\n"
    "FEATURE 3\n"
    "CHI1\n"
    "37 3\n"
    "-180 10\n"
    "FEATURE 14\n"
    "Similarity\n"
    "5 3\n"
    "0 0.25\n"
    "FEATURE 4\n"
    "symbols\n"
    "2 1\n"
    "                    sym1      sym2\n"
    "                    U         U\n"
    "FEATURE 99\n"
    "Out of range\n"
    "2 0\n"
    "FEATURE 16\n"
    "Too many bins\n"
    "40 0\n"
    "END\n"
    "FEATURE 17\n"
    "after the end\n"
    "2 0\n";

}  // namespace

TEST_F(Tables, InitialisationFile) {
  EXPECT_TRUE(rdini(11, file("ini", ini_text()), q()));
  EXPECT_EQ(q().fndata[4], 1);
  EXPECT_EQ(q().fdatakind[4][1], 2);
  EXPECT_EQ(q().fndata[5], 2);
  EXPECT_EQ(q().fdatakind[5][2], 3);
  EXPECT_EQ(q().fprecalc[76], 76 % 28 + 1);
  EXPECT_EQ(q().fcateg[10], 2);
  EXPECT_EQ(q().fini5[5], 1);
  // A file that ends before id 76: message 270, the ids read are kept.
  q().fcateg.fill(0);
  EXPECT_FALSE(rdini(11, file("ini_short", ini_text(40)), q()));
  EXPECT_EQ(count_message(t.take_log(), 270), 1);
  EXPECT_EQ(q().fcateg[40], 2);
}

TEST_F(Tables, BinsFile) {
  q().fbinlab1[17][1] = "keep ";
  EXPECT_TRUE(rdbin(11, file("bins", kBins), q(), rt(), 3));
  const std::string log = t.take_log();
  EXPECT_EQ(count_message(log, 413), 1);  // id 99: nothing stored
  EXPECT_EQ(count_message(log, 223), 1);  // 40 bins: the first 37 kept
  // Integer classes with the undefined bin last.
  EXPECT_EQ(q().fnbins[19], 3);
  EXPECT_EQ(q().fbinlab1[19][1], "1    ");
  EXPECT_EQ(q().fbinlab1[19][3], "U    ");
  EXPECT_EQ(q().fbinlo[19][2], 1.0f);
  EXPECT_EQ(q().fbinhi[19][2], 2.0f);
  EXPECT_EQ(q().featname[19].substr(0, 10), "CHI1 class");
  // Ranges: the last row gives only its labels.
  EXPECT_EQ(q().fbinkind[15], 2);
  EXPECT_EQ(q().fbinlo[15][2], 0.5f);
  EXPECT_EQ(q().fbinhi[15][2], 1.0f);
  EXPECT_EQ(q().fbinlab1[15][1], "low  ");
  EXPECT_EQ(q().fbinlab2[15][3], "U    ");
  // Equal widths: -180 by 10 over 36 bins, decimals 0; 0.25 gives 1 decimal.
  EXPECT_EQ(q().fbinlo[3][1], -180.0f);
  EXPECT_EQ(q().fbinhi[3][36], 180.0f);
  EXPECT_EQ(q().fbinlab1[3][37], "U    ");
  EXPECT_EQ(q().fdecimals[3], 0);
  EXPECT_EQ(q().fdecimals[14], 1);
  EXPECT_EQ(q().fbinlab2[14][1], "0.3  ");  // 0.25 rounded away from zero
  // Symbol rows.
  EXPECT_EQ(q().fbinlab1[4][1], "sym1 ");
  EXPECT_EQ(q().fbinlab2[4][1], "sym2 ");
  EXPECT_EQ(q().fnbins[16], 37);
  // After "END": nothing.
  EXPECT_EQ(q().fbinlab1[17][1], "keep ");
  // Fixed features: residue types, groups, main-chain classes.
  EXPECT_EQ(q().fbinlab1[2][1], "A    ");
  EXPECT_EQ(q().fbinlab1[2][22], "u    ");
  EXPECT_EQ(q().fnbins[2], 4);  // as read
  EXPECT_EQ(q().fnbins[71], 4);
  EXPECT_EQ(q().fbinlab1[71][4], "U    ");
  EXPECT_EQ(q().fnbins[44], 6);
  EXPECT_EQ(q().fbinlab1[44][3], "P    ");
  EXPECT_EQ(q().fbinhi[44][5], 5.0f);
  // A block cut short: 270 and no fixed features.
  q().fnbins[71] = 0;
  EXPECT_FALSE(rdbin(11, file("bins_short", "FEATURE 15\nIdentity\n3 2\n0.0 0.5    low  low\n"), q(), rt(), 3));
  EXPECT_EQ(count_message(t.take_log(), 270), 1);
  EXPECT_EQ(q().fnbins[71], 0);
}

TEST_F(Tables, TableFile) {
  EXPECT_TRUE(rdqfx(11, file("tab", table_text()), q(), rd()));
  EXPECT_EQ(count_message(t.take_log(), 415), 1);  // 5.5 and 6.5
  EXPECT_EQ(rd().nfeat, 2);
  EXPECT_EQ(rd().ifeat[2], 19);
  EXPECT_EQ(rd().nbins[1], 4);
  EXPECT_EQ(trim_both(rd().featnam[2]), "chi1 class");
  EXPECT_EQ(q().istart[1], 1);
  EXPECT_EQ(q().iend[1], 2);
  EXPECT_EQ(q().istep[2], 0);
  EXPECT_EQ(q().nalns, 12);
  EXPECT_EQ(q().nprot, 3);
  EXPECT_EQ(q().nhdr3, 4);
  EXPECT_EQ(q().hdrtotal, 5.5f);
  EXPECT_EQ(rd().nelems, 6);
  EXPECT_EQ(q().tabval[2], 0.2f);
  EXPECT_EQ(q().tabval[6], 0.6f);
  EXPECT_TRUE(rd().pdfflag);
  // No end line: counts, whatever the table before said.
  EXPECT_TRUE(rdqfx(11, file("tab_noend", table_text("")), q(), rd()));
  EXPECT_FALSE(rd().pdfflag);
  // A fake table keeps none of the values before.
  EXPECT_TRUE(rdqfx(11, file("tab_fake", table_text("QFX TABLE END: PDF", "FAKE")), q(), rd()));
  EXPECT_EQ(q().tabval[2], 0.0f);
  // Two feature blocks: the second one counts.
  std::string two = table_text();
  two.insert(two.find("  # ISTART"), "  #  FEATURE NBINS NAME\n     1    15     3 x\n\n");
  EXPECT_TRUE(rdqfx(11, file("tab_two", two), q(), rd()));
  EXPECT_EQ(rd().nfeat, 1);
  EXPECT_EQ(rd().ifeat[1], 15);
  // An id without a slot, and a file cut short.
  std::string bad = table_text();
  bad.replace(bad.find("    19     3"), 12, "    77     3");
  t.take_log();
  EXPECT_FALSE(rdqfx(11, file("tab_bad", bad), q(), rd()));
  EXPECT_EQ(count_message(t.take_log(), 413), 1);
  const std::string cut = table_text().substr(0, table_text().find("0.4"));
  EXPECT_FALSE(rdqfx(11, file("tab_cut", cut), q(), rd()));
  EXPECT_EQ(count_message(t.take_log(), 270), 1);
}

TEST_F(Tables, SetUpSelectsRangesAndStrides) {
  q().qfx_ini = file("ini", ini_text());
  TableFiles f;
  const std::string tab = file("tab", table_text()), bins = file("bins", kBins);
  f.table = tab, f.bins = bins;
  ASSERT_TRUE(inituseqfx(f, q(), rd(), rt()));
  EXPECT_EQ(q().nfeatw, 2);
  EXPECT_EQ(q().featpos[2], 2);
  // Range 0 0 0 stores and selects every bin.
  EXPECT_EQ(q().istart[2], 1);
  EXPECT_EQ(q().iend[2], 3);
  EXPECT_EQ(q().nbindep, 3);
  EXPECT_EQ(q().stride[2], 2);
  EXPECT_EQ(q().nelemcalc, 6);
  EXPECT_EQ(q().distatmtyp, 1);
  // The linear index, first feature fastest.
  const int bins_a[2] = {2, 3};
  EXPECT_EQ(indqfx(bins_a, table_view(q())), 1 + 1 + 2 * 2);

  // ISTART -2 stores from bin 1 and selects from bin 3; a table whose element
  // count differs from the strides gives 410.
  std::string t2 = table_text();
  t2.replace(t2.find("  1 1 2 1 4"), 11, "  1 -2 4 1 4");
  t2.replace(t2.find("START:        6"), 15, "START:        7");
  t2.insert(t2.find("QFX TABLE END"), "0.7\n");
  const std::string tab2 = file("tab2", t2);
  f.table = tab2;
  t.take_log();
  inituseqfx(f, q(), rd(), rt());
  EXPECT_EQ(q().istart[1], 1);
  EXPECT_EQ(rd().selstart[1], 3);
  EXPECT_EQ(q().nbinsel[1], 2);
  EXPECT_EQ(count_message(t.take_log(), 410), 1);

  // An id given twice: message 720 and a table nothing indexes.
  std::string t3 = table_text();
  t3.replace(t3.find("    19     3"), 12, "     2     4");
  const std::string tab3 = file("tab3", t3);
  f.table = tab3;
  EXPECT_FALSE(inituseqfx(f, q(), rd(), rt()));
  EXPECT_EQ(count_message(t.take_log(), 720), 1);
  EXPECT_EQ(q().nfeatw, 0);

  // Feature 19 with 5 bins in the table, 3 in the bins file: message 223
  // with both counts, the table feature, its working position and its id.
  std::string t4 = table_text();
  t4.replace(t4.find("    19     3"), 12, "    19     5");
  const std::string tab4 = file("tab4", t4);
  f.table = tab4;
  inituseqfx(f, q(), rd(), rt());
  const std::string log = t.take_log();
  EXPECT_NE(log.find("ichkqfx_223E> Too small: needed:       3 available:       5       2       2      19\n"),
            std::string::npos)
      << log;
}

// The loaded table against the alignment and the library sizes.
TEST_F(Tables, SettingsOfTheRestraintType) {
  struct Case {
    int type, cls, nseq, nbindep, ndihcl, nmnch, mrng;
    std::vector<int> msgs;
  };
  const Case cases[] = {
      {1, 1, 2, 3, 3, 6, 50, {446}},
      {1, 2, 1, 3, 3, 6, 50, {386}},
      {1, 2, 2, 5, 3, 6, 50, {223}},  // NDIHC
      {9, 2, 2, 5, 3, 6, 50, {447}},
      {9, 2, 2, 60, 3, 60, 50, {223}},  // MRNGCORR
      {10, 2, 2, 0, 0, 0, 0, {}},
      {25, 2, 2, 0, 0, 0, 0, {235}},
  };
  for (const Case& c : cases) {
    chk_rsr_qfx(c.type, c.cls, c.nseq, c.nbindep, c.ndihcl, c.nmnch, c.mrng, "qfxrsr");
    EXPECT_EQ(numbers(t.take_log()), c.msgs) << "type " << c.type;
  }
}

TEST_F(Tables, DistanceAtomsAndTableClass) {
  q().qfx_ini = file("ini", ini_text());
  const std::string bins = file("bins", kBins);
  struct Case {
    std::array<std::string, 2> words;
    int type;
  };
  const Case cases[] = {{{"CA", "CA"}, 1}, {{"SDCH", "SDCH"}, 2}, {{"MNCH", "MNCH"}, 3},
                        {{"ALL", "ALL"}, 4}, {{"SDCH", "ALL"}, 1}};
  for (const Case& c : cases) {
    TableFiles f;
    f.bins = bins;
    f.distance_atoms = c.words;
    initqfxdat(f, q(), rt());
    EXPECT_EQ(q().distatmtyp, c.type) << c.words[0];
  }
  struct Cat {
    std::vector<int> categories;
    int cls;
  };
  const Cat cats[] = {{{1, 1}, 1}, {{1, 2, 4}, 3}, {{3}, 2}, {{1, 2}, 2}, {{2, 5}, 3}};
  for (const Cat& c : cats) {
    q().nfeatw = static_cast<int>(c.categories.size());
    for (int i = 1; i <= q().nfeatw; ++i) {
      q().featid[i] = i;
      q().fcateg[i] = c.categories[static_cast<std::size_t>(i - 1)];
      q().fndata[i] = 0;
    }
    irddata(q(), 1);
    EXPECT_EQ(q().qfxclass, c.cls);
  }
}

TEST(FeatureBins, BinsGapsAndOdometers) {
  TestRun t;
  t.top().i(topvar::STOP_ON_ERROR) = 99;
  const float lo[3] = {0.0f, 1.0f, 2.0f}, hi[3] = {1.0f, 2.0f, 3.0f};
  EXPECT_EQ(iclsbin(1.0f, lo, hi, 3), 1);  // the first bin that holds it
  EXPECT_EQ(iclsbin(2.5f, lo, hi, 3), 3);
  EXPECT_EQ(iclsbin(3.5f, lo, hi, 3), 4);  // outside: the undefined bin
  EXPECT_EQ(count_message(t.take_log(), 412), 1);
  const int table[3] = {2, 9, 0};
  EXPECT_EQ(itable(table, 1, 5), 2);
  EXPECT_EQ(itable(table, 2, 5), 5);
  EXPECT_EQ(itable(table, 3, 5), 5);
  EXPECT_EQ(itable(table, 4, 5), 5);

  // Gap distances: entries 1 and 2 over 8 positions ("-" no residue).
  align_common aln;
  const char* e1 = "AAA-AAAA";
  const char* e2 = "AAAA--AA";
  aln.naln = 8;
  alloc(aln.ialn, {1, 1}, {8, 2}, false);
  for (int p = 1; p <= 8; ++p) {
    aln.ialn(p, 1) = e1[p - 1] == '-' ? 0 : p;
    aln.ialn(p, 2) = e2[p - 1] == '-' ? 0 : p;
  }
  EXPECT_EQ(igap(aln, 2, 1, 2), 2);  // 2 forward, 2 backward
  EXPECT_EQ(igap(aln, 4, 1, 2), 0);  // a gap in one entry
  EXPECT_EQ(igap(aln, 8, 1, 2), 1);

  // The odometer over limits (2, 2) from (1, 1).
  int idx[2] = {1, 1};
  const int reset[2] = {1, 1}, limit[2] = {2, 2}, step[2] = {1, 1};
  std::vector<std::array<int, 2>> seen;
  while (roll_ind(idx, reset, limit, step) == 0) seen.push_back({idx[0], idx[1]});
  EXPECT_EQ(seen, (std::vector<std::array<int, 2>>{{1, 2}, {2, 1}, {2, 2}}));
  int comb[2] = {0, 0};
  EXPECT_EQ(roll2_ind(comb, 3, true), 1);
  std::vector<std::array<int, 2>> combs{{comb[0], comb[1]}};
  while (roll2_ind(comb, 3, false) == 0) combs.push_back({comb[0], comb[1]});
  EXPECT_EQ(combs, (std::vector<std::array<int, 2>>{{1, 2}, {1, 3}, {2, 3}}));
  float w1 = 0.0f, w2 = 0.0f;
  weights(2.0f, 2, 4.0f, w1, w2);
  EXPECT_FLOAT_EQ(w1, 0.5f);
  EXPECT_FLOAT_EQ(w2, 0.5f);
}

// The preparation of a derivation on a template aligned with the model's
// own sequence.
#include "alignment/setmem.h"
#include "features/tests/feature_run.h"
#include "state/qfx_dat_common.h"

namespace {

constexpr int kReadModel = 34, kReadAlignmentCode = 44;

class Driver : public FeatureRun {
 protected:
  void SetUp() override {
    FeatureRun::SetUp();
    fixture("pep5.pdb");
    write("t.ali",
          ">P1;pep5\nstructureX:pep5:1:A:5:A::::\nMQIFV*\n"
          ">P1;target\nsequence:target::::::::-1.0:\nMQIFV*\n");
    command(kReadModel, "READ_MODEL FILE = 'pep5.pdb'");
    command(kReadAlignmentCode, "READ_ALIGNMENT FILE = 't.ali', ALIGN_CODES = 'pep5' 'target'");
    t.take_log();
  }
};

}  // namespace

TEST_F(Driver, TargetTemplatesAndBins) {
  ::Run& r = run();
  QfxOptions o;
  ASSERT_TRUE(qfxrsr(r, 4, 2, o));  // CHI1: residue type, template class, identity
  const std::string log = t.take_log();
  EXPECT_EQ(count_message(log, 643), 1) << log;
  EXPECT_EQ(r.qfx_qfx.nindep, 3);
  EXPECT_EQ(r.qfx_qfx.nbindep, 4);
  // The target entry holds the model's atoms, and no cache key of it is current.
  const qfx_entry& target = r.qfx_dat.entry(2);
  EXPECT_EQ(target.natm, r.model.natm);
  EXPECT_EQ(target.atmnamn(2), r.model.atmnam(2));
  EXPECT_FALSE(r.qfx_dat.accepts(2));
  EXPECT_TRUE(notmem(MEM_ATOM_FILE, 2, r.align, r.mem));
  // Identity 1: the last identity bin; the template's classes precomputed.
  EXPECT_EQ(r.qfx_dat.fractglsim(1, 2), 1.0f);
  EXPECT_EQ(r.qfx_dat.iglbsim(1, 2), 5);
  const qfx_entry& tmpl = r.qfx_dat.entry(1);
  // Bins of residue 4 (PHE): its type, its template class, the identity bin.
  const BinRecords rec{r.qfx_qfx, r.qfx_dat, r.align, r.residues, r.resgrp, 1};
  int bins[4] = {};
  ASSERT_TRUE(indices(rec, FeatureContext{.e1 = 1, .e2 = 2, .i1 = 4, .i2 = 4, .q1 = 4}, 3, bins));
  EXPECT_EQ(bins[0], r.align.irestypn(4, 2));
  EXPECT_EQ(bins[1], tmpl.idihc(4, 5));
  EXPECT_EQ(bins[2], 5);
  EXPECT_GE(bins[1], 1);
  EXPECT_LE(bins[1], 3);

  // A resolution of -1.0 is binned as 0.45 and the alignment keeps -1.0.
  r.qfx_qfx.nfeatw = 1;
  r.qfx_qfx.featid[1] = 35;
  r.qfx_qfx.fprecalc[35] = 8;
  r.qfx_qfx.fnbins[35] = 3;
  r.qfx_qfx.fbinlo[35][1] = 0.0f, r.qfx_qfx.fbinhi[35][1] = 1.0f;
  r.qfx_qfx.fbinlo[35][2] = 1.0f, r.qfx_qfx.fbinhi[35][2] = 5.0f;
  r.align.resol(1) = -1.0f;
  precalc(r, 1, 2, o);
  EXPECT_EQ(r.qfx_dat.iresol(1), 1);
  EXPECT_EQ(r.align.resol(1), -1.0f);
  // Features that cannot be computed end the run through its orderly end.
  r.qfx_qfx.featid[1] = 13;
  EXPECT_THROW(indices(rec, FeatureContext{.e1 = 1, .e2 = 2, .i1 = 4, .i2 = 4, .q1 = 4}, 1, bins), RunEnded);
}

TEST_F(Driver, NoTargetOrAnotherModel) {
  QfxOptions o;
  EXPECT_FALSE(qfxrsr(run(), 4, 0, o));  // entry 0 is never read
  command(kReadModel, "READ_MODEL FILE = 'pep5.pdb', MODEL_SEGMENT = '1:A' '4:A'");
  t.take_log();
  EXPECT_FALSE(qfxrsr(run(), 4, 2, o));
  EXPECT_EQ(count_message(t.take_log(), 721), 1);
}

namespace {

// A table in the record form: each record framed by its length.
class Records {
 public:
  Records& i(std::int32_t v) { return put(&v, 4); }
  Records& r(float v) { return put(&v, 4); }
  Records& s(std::string v) {
    v.resize(50, ' ');
    return put(v.data(), 50);
  }
  Records& end() {
    const auto n = static_cast<std::int32_t>(rec_.size());
    out_.append(reinterpret_cast<const char*>(&n), 4).append(rec_).append(reinterpret_cast<const char*>(&n), 4);
    rec_.clear();
    return *this;
  }
  const std::string& bytes() const { return out_; }

 private:
  Records& put(const void* p, std::size_t n) {
    rec_.append(static_cast<const char*>(p), n);
    return *this;
  }
  std::string rec_, out_;
};

std::string record_table(bool fake) {
  Records t;
  t.i(fake).end().i(2).end();
  t.i(1).i(2).i(4).s("residue type").end().i(2).i(19).i(3).s("chi1 class").end();
  t.i(1).i(1).i(2).i(1).end().i(2).i(0).i(0).i(0).end();
  t.i(12).i(3).i(4).r(5.5f).r(5.5f).end();
  t.i(6).end();
  if (!fake) t.r(0.1f).r(0.2f).r(0.3f).r(0.4f).r(0.5f).r(0.6f).end();
  t.i(1).end();
  return t.bytes();
}

}  // namespace

TEST_F(Tables, TableFileRecordForm) {
  ASSERT_TRUE(rdqfx(11, file("rec", record_table(false)), q(), rd(), "unformatted"));
  EXPECT_EQ(rd().nfeat, 2);
  EXPECT_EQ(rd().ifeat[2], 19);
  EXPECT_EQ(trim_both(rd().featnam[1]), "residue type");
  EXPECT_EQ(q().iend[1], 2);
  EXPECT_EQ(q().nhdr3, 4);
  EXPECT_EQ(rd().nelems, 6);
  EXPECT_EQ(q().tabval[6], 0.6f);
  EXPECT_TRUE(rd().pdfflag);
  EXPECT_EQ(count_message(t.take_log(), 415), 0);
  ASSERT_TRUE(rdqfx(11, file("rec_fake", record_table(true)), q(), rd(), "UNFORMATTED"));
  EXPECT_EQ(q().tabval[6], 0.0f);
  // Cut inside the values: 270.
  const std::string whole = record_table(false);
  EXPECT_FALSE(rdqfx(11, file("rec_cut", whole.substr(0, whole.size() - 20)), q(), rd(), "UNFORMATTED"));
  EXPECT_EQ(count_message(t.take_log(), 270), 1);
  // A record length far beyond the file's end is refused before any room is
  // made for it (it once zero-filled 256 MB for a few bytes of input).
  std::string huge = whole;
  const std::int32_t big = 1 << 28;
  std::memcpy(huge.data(), &big, 4);
  EXPECT_FALSE(rdqfx(11, file("rec_huge", huge), q(), rd(), "UNFORMATTED"));
  EXPECT_EQ(count_message(t.take_log(), 270), 1);
}
