// The alignment tools on small alignments and models: COMPARE_ALIGNMENTS
// counts, COLOR_ALN_MODEL marks, EXPAND_ALIGNMENT entries, TRANSFER_RES_NUMB
// numbering and the weighted pair-group clustering.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "alignment/aln_bookkeeping.h"
#include "alignment/aln_records.h"
#include "alignment/aln_text.h"
#include "alignment/aln_tools.h"
#include "alignment/dendrogram.h"
#include "alignment/tests/aln_fixture.h"
#include "foundation/format.h"
#include "interpreter/variables.h"
#include "state/groups.h"
#include "state/growth.h"

namespace {

class Tools : public testing::Test {
 protected:
  TestRun t;
  AlnCodes rc;

  void SetUp() override {
    top_common& top = t.top();
    rditop(top, t.run().units, 11, TESSARIN_SOURCE_DIR "/lib/top.ini", 0);
    rc = library_codes(t);
    top.i(topvar::STOP_ON_ERROR) = 99;
    top.i(topvar::OUTPUT_CONTROL, 5) = 0;
    inialloc(t.run(), 0);
    t.run().align.naln = 40;
    update_maxres_maxatm(t.run(), 0, 40, 200, 1.0f);
    update_maxseq(t.run(), 0, 8);
    t.take_log();
  }
  ::Run& run() { return t.run(); }
  AlnView view() { return aln_view(run().align, t.top()); }
  AlnView view2() { return aln2_view(run().align2, t.top()); }
  // The reference model of TRANSFER_RES_NUMB with room for 10 residues and atoms.
  model2_common& reference_model() {
    model2_common& m2 = run().model2;
    int st = 0;
    alloc1chr(m2.res2num, 1, 10, false, st);
    alloc1chr(m2.chain2, 1, 10, false, st);
    alloc1int(m2.krestyp, 1, 10, false, st);
    alloc1chr(m2.atm2nam, 1, 10, false, st);
    return m2;
  }

  // Fills an alignment from its rows ('-' gap, '/' chain break).
  void rows(const AlnView& a, const std::vector<std::string>& r) {
    *a.naln = int(r[0].size());
    for (int s = 1; s <= int(r.size()); ++s) {
      a.code(s) = "seq" + std::to_string(s);
      int res = 0;
      for (int p = 1; p <= *a.naln; ++p) {
        const char c = r[size_t(s - 1)][size_t(p - 1)];
        a.caln(p, s) = c;
        a.ialn(p, s) = rc.is_residue(c) ? ++res : 0;
      }
    }
    *a.ncodes = int(r.size());
    ninvtyp(a, rc, int(r.size()));
  }
  // A model of one atom per residue with the given residue types.
  void model(const std::string& seq) {
    model_common& m = run().model;
    m.nres = m.natm = m.natmps = int(seq.size());
    for (int r = 1; r <= m.nres; ++r) {
      m.iatmr1(r) = r;
      m.iresatm(r) = r;
      m.irestyp(r) = rc.type_of(seq[size_t(r - 1)]);
      m.atmnam(r) = "CA";
      m.biso(r) = 9.0f;
      m.resnum(r) = std::to_string(r);
      m.chain(r) = 'A';
    }
  }
  std::string marks() {
    std::string s;
    for (int a = 1; a <= run().model.natm; ++a) s += char('0' + int(run().model.biso(a)));
    return s;
  }
  int count(int message) { return count_in(t.log(), message); }
  // How often a message is written in a log text.
  static int count_in(const std::string& log, int message) {
    const std::string key = std::to_string(message);
    int n = 0;
    for (size_t p = 0; (p = log.find(key, p)) != std::string::npos; ++p)
      if (p >= 8 && log[p - 1] == '_') ++n;
    return n;
  }
};

// The three counts of the lines that start with text.
std::string line_of(const std::string& log, const std::string& text) {
  const size_t p = log.find(text);
  if (p == std::string::npos) return "";
  return log.substr(p + text.size(), log.find('\n', p) - p - text.size());
}

TEST_F(Tools, CompareAlignmentsCountsShiftsGapsAndCore) {
  // Reference: SEQ1 residues 1-5 paired with 1-5 of SEQ2 (a core of 5),
  // residue 6 with 7 alone, residue 7 opposite a gap.
  rows(view2(), {"ABCDE-FG-", "ABCDEXF-Y"});
  // Evaluated: residue 5 one off, residue 6 opposite a gap, residue 7 paired.
  rows(view(), {"ABCD-E-FG", "ABCDEXF-Y"});
  // Entries are equal in residue counts: no messages.
  compare_alignments(view(), 2, view2(), 2);
  const std::string log = t.take_log();
  EXPECT_EQ(count(350) + count(351) + count(352) + count(315), 0) << log;
  //                                        ALL CORE NON-CORE
  EXPECT_EQ(line_of(log, "All     res-res -> res-res pairs (A->A2): "), "     6     5     1");
  EXPECT_EQ(line_of(log, "Correct res-res -> res-res pairs (A->A2): "), "     4     4     0");
  EXPECT_EQ(line_of(log, "All     res-res -> res-gap pairs (A->A2): "), "     1     0     1");
  EXPECT_EQ(line_of(log, "All     res-gap -> res-res pairs (A->A2): "), "     1     0     1");
  EXPECT_NE(log.find("\n       0       4     66.7      4     80.0      0      0.0\n"), std::string::npos)
      << log;
  EXPECT_NE(log.find("\n       1       1     16.7      1     20.0      0      0.0\n"), std::string::npos)
      << log;
  EXPECT_EQ(line_of(log, "number of res-res pairs in pseudo-core regions (A)   :"), "     4");
  EXPECT_EQ(line_of(log, "number of incorrect pairs in core regions            :"), "     1");
}

TEST_F(Tools, CompareAlignmentsOfDifferentShapesReportsAndStaysInside) {
  rows(view2(), {"ABC", "ABC"});
  rows(view(), {"ABCD", "ABC-", "ABCD"});
  compare_alignments(view(), 3, view2(), 2);
  EXPECT_EQ(count(352), 1);
  EXPECT_EQ(count(315), 1);
  EXPECT_EQ(count(351), 1);  // entry 1: 4 residues against 3; entry 3 has no reference
  const std::string log = t.take_log();
  // Identical pairs at shift 0; residue 4 of SEQ1 has no partner in either.
  EXPECT_EQ(line_of(log, "Correct res-res -> res-res pairs (A->A2): "), "     3     3     0");
  // A reference without entries: every percentage 0.0, no division by zero.
  *view2().ncodes = 0;
  compare_alignments(view(), 2, view2(), 0);
  EXPECT_EQ(line_of(t.take_log(), "All     res-gap -> res-res pairs (A->A2): "), "     0     0     0");
}

TEST_F(Tools, ColorAlnModelMarksEachResidueByItsNeighbourhood) {
  model("ACDEFGH");
  //            residue: A C D E F G H
  rows(view(), {"AC-DEF/GH", "A-CDE--GH"});
  color_aln_model(view(), 2, false, run().model);
  // A: gap of entry 1 two positions on -> 0; C opposite gap but gap of 1 after -> 1;
  // D after the gap -> 1; E 0; F opposite a gap, chain break after -> 1; G after the break -> 1.
  EXPECT_EQ(marks(), "0110110");
  EXPECT_EQ(count(345) + count(346) + count(347), 0);
}

TEST_F(Tools, ColorAlnModelReportsAndKeepsWhatItCannotMark) {
  model("ACDE");
  rows(view(), {"ACD", "ACD"});
  color_aln_model(view(), 2, false, run().model);  // residue 4 has no position
  EXPECT_EQ(count(346), 1);
  EXPECT_EQ(marks(), "0009");
  rows(view(), {"AGD", "A-D"});
  color_aln_model(view(), 2, false, run().model);
  EXPECT_EQ(count(347), 1);  // C against G: still marked
  EXPECT_EQ(marks(), "0209");
  color_aln_model(view(), 3, false, run().model);
  color_aln_model(view(), 2, true, run().model);
  EXPECT_EQ(count(345), 2);
  EXPECT_EQ(marks(), "0209");
}

TEST_F(Tools, ExpandAlignmentAddsModelEntries) {
  struct Case {
    std::array<int, 5> range;
    int last;
    std::vector<std::string> codes;  // entries from the first new one
    int first, count;
  };
  const Case cases[] = {
      {{1, 1, 1, 3, -1}, 2, {"targ_00010001", "targ_00010002", "targ_00010003"}, 3, 5},
      {{1, 1, 1, 3, 0}, 2, {"targ_00010001", "targ_00010002", "targ_00010003"}, 2, 4},
      {{1, 2, 1, 2, -1}, 1, {"tmpl_00010001", "tmpl_00010002", "tmpl_00020001", "tmpl_00020002"}, 2, 5},
      {{1, 1, 1, 1, 1}, 3, {"x3_00010001"}, 2, 2},
  };
  for (const Case& c : cases) {
    const AlnView a = view();
    rows(a, {"AC/-DE", "ACG/DE", "AC-/DE"});
    a.code(1) = "tmpl";
    a.code(2) = c.last == 2 ? "targ" : "x2";
    a.code(3) = "x3";
    a.nsegmn(c.last) = 2;
    int ncodes = c.last;
    ASSERT_TRUE(expand_alignment(a, ncodes, c.range, {"mdl", "DEFAULT", ".pdb"}));
    EXPECT_EQ(ncodes, c.count);
    for (size_t k = 0; k < c.codes.size(); ++k) {
      const int n = c.first + int(k);
      EXPECT_EQ(a.code(n), c.codes[k]);
      EXPECT_EQ(a.prottyp(n), "structureM");
      EXPECT_EQ(a.name(n), "model");
      EXPECT_EQ(a.nsegmn(n), 1);
      EXPECT_EQ(a.iress2n(1, n), a.nresn(c.last));
      EXPECT_EQ(std::string(a.caln_col(n), 6), std::string(a.caln_col(c.last), 6));
      EXPECT_EQ(a.ialn(5, n), a.ialn(5, c.last));
    }
    EXPECT_EQ(a.atom_file(c.first), "mdl.B" + c.codes[0].substr(c.codes[0].size() - 8) + ".pdb");
  }
}

TEST_F(Tools, ExpandAlignmentRefusesWhatItCannotBuild) {
  const AlnView a = view();
  rows(a, {"AC", "AC"});
  const std::array<std::array<int, 5>, 4> bad = {{
      {3, 2, 1, 1, 0},     // inverted
      {1, 1, -2, -1, 0},   // below zero
      {1, 1, 1, 1, 2},     // would start before entry 1
      {1, 100, 1, 100, 0}, // more codes than a code list holds
  }};
  for (const auto& range : bad) {
    int ncodes = 2;
    EXPECT_FALSE(expand_alignment(a, ncodes, range, {"m", "DEFAULT", ""}));
    EXPECT_EQ(ncodes, 2);
    EXPECT_EQ(a.code(2), "seq2");
  }
  EXPECT_EQ(count(354), 3);
  EXPECT_EQ(count(223), 1);
}

TEST_F(Tools, TransferResNumbThroughTheAlignment) {
  model2_common& m2 = reference_model();
  m2.nres2 = 3;
  const char* numbers[] = {"  10 ", "  11 ", "  12 "};
  for (int r = 1; r <= 3; ++r) {
    m2.res2num(r) = numbers[r - 1];
    m2.chain2(r) = 'B';
    m2.krestyp(r) = rc.type_of("ACD"[r - 1]);
  }
  model("ACGGD");
  rows(view(), {"AC--D", "ACGGD"});
  run().align.noaln = 0;
  transfer_res_numb(view(), run().align.noaln, "ref", "mdl", run().model, m2, run().residues);
  const char* want[] = {"  10 ", "  11 ", "  11A", "  11B", "  12 "};
  for (int r = 1; r <= 5; ++r) EXPECT_EQ(run().model.resnum(r).view(), want[r - 1]) << r;
  // Residues the reference lacks take the chain of the residue before them.
  for (int r = 1; r <= 5; ++r) EXPECT_EQ(run().model.chain(r), 'B') << r;
  EXPECT_EQ(count(342), 0);

  // Unaligned from the start: 1, 1A, 1B, then the reference number; and a
  // residue index beyond the reference is left alone (340).
  model("GGGD");
  rows(view(), {"---D", "GGGD"});
  view().ialn(4, 1) = 7;
  transfer_res_numb(view(), run().align.noaln, "ref", "mdl", run().model, m2, run().residues);
  const char* want2[] = {"   1 ", "   1A", "   1B", "4"};
  for (int r = 1; r <= 4; ++r) EXPECT_EQ(run().model.resnum(r), want2[r - 1]) << r;
  EXPECT_EQ(count(341), 1);
  EXPECT_GE(count(340), 1);

  // At the start, the chain of the residue after them; one number in two
  // chains is no duplicate, in one chain it is.
  m2.chain2(3) = 'C';
  m2.res2num(3) = "  10 ";
  model("GACD");
  rows(view(), {"-ACD", "GACD"});
  transfer_res_numb(view(), run().align.noaln, "ref", "mdl", run().model, m2, run().residues);
  EXPECT_EQ(run().model.resnum(1), "   1 ");
  EXPECT_EQ(std::string({run().model.chain(1), run().model.chain(2), run().model.chain(4)}), "BBC");
  EXPECT_EQ(count(342), 0);
  m2.chain2(3) = 'B';
  transfer_res_numb(view(), run().align.noaln, "ref", "mdl", run().model, m2, run().residues);
  EXPECT_EQ(count(342), 1);
}

// Residues inserted after one reference residue get ids that no residue of
// their chain holds, whatever numbers and insertion codes the reference
// uses; the aligned residues keep the reference ids.
TEST_F(Tools, TransferResNumbGivesInsertedResiduesFreeIds) {
  // The ids A to Z after a number.
  auto lettered = [](const std::string& number) {
    std::vector<std::string> ids;
    for (char c = 'A'; c <= 'Z'; ++c) ids.push_back(number + c);
    return ids;
  };
  auto plus = [](std::vector<std::string> a, const std::vector<std::string>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
  };
  struct Case {
    const char* what;
    std::vector<std::string> reference;  // chain A
    int after;                           // the reference residue they follow
    std::vector<std::string> want;       // the inserted residues' ids
    int free_numbers;                    // messages 980
  };
  const Case cases[] = {
      // Insertion codes stay capital letters: the 27th residue after one
      // number takes the next number its chain does not hold (21, as 20 is
      // held), and the residues after it go on from there.
      {"past Z", {"  19 ", "  20 "}, 1, plus(lettered("  19"), {"  21 ", "  21A"}), 1},
      {"negative numbers, past Z", {" -53 ", " -52 ", " -51 ", " -50 ", "  -3 "}, 3,
       plus(lettered(" -51"), {" -49 ", " -49A", " -49B", " -49C"}), 1},
      {"negative numbers at the chain's end", {" -53 ", " -52 ", "  -3 "}, 3,
       plus(lettered("  -3"), {"  -2 ", "  -2A"}), 1},
      {"codes the reference holds are skipped", {"   8 ", "   9 ", "   9A", "   9B", "  12 "}, 3,
       {"   9C", "   9D"}, 0},
      {"no free code left", {"   9 ", "   9Y", "   9Z", "  10 "}, 2, {"  11 ", "  11A"}, 1},
      {"none free above: the nearest below", {"9995 ", "9996 ", "9997 ", "9998 ", "9999 "}, 2,
       plus(lettered("9996"), {"9994 ", "9994A", "9994B", "9994C"}), 1},
      {"after 9999Z", {"9999Z", "  20 "}, 1, {"9998 "}, 1},
      {"a number that is no integer, past Z", {" AB Z", "   1 "}, 1, {"   2 "}, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const int nref = int(c.reference.size()), nins = int(c.want.size());
    model2_common& m2 = reference_model();
    m2.nres2 = nref;
    for (int r = 1; r <= nref; ++r) {
      m2.res2num(r) = c.reference[size_t(r - 1)];
      m2.chain2(r) = 'A';
      m2.krestyp(r) = rc.type_of('A');
    }
    const std::string before(size_t(c.after), 'A'), after(size_t(nref - c.after), 'A');
    model(before + std::string(size_t(nins), 'G') + after);
    rows(view(), {before + std::string(size_t(nins), '-') + after, before + std::string(size_t(nins), 'G') + after});
    run().align.noaln = 0;
    t.take_log();
    transfer_res_numb(view(), run().align.noaln, "ref", "mdl", run().model, m2, run().residues);
    const std::string log = t.take_log();
    std::vector<std::string> want(c.reference.begin(), c.reference.begin() + c.after);
    want.insert(want.end(), c.want.begin(), c.want.end());
    want.insert(want.end(), c.reference.begin() + c.after, c.reference.end());
    for (int r = 1; r <= run().model.nres; ++r) EXPECT_EQ(run().model.resnum(r).view(), want[size_t(r - 1)]) << r;
    EXPECT_EQ(count_in(log, 980), c.free_numbers);
    EXPECT_EQ(count_in(log, 342), 0);
  }
}

// A chain that holds every number from -999 to 9999 leaves an inserted
// residue no id of its own: an error says so.
TEST_F(Tools, TransferResNumbWithNoNumberLeftIsAnError) {
  const int held = 9999 + 999 + 1;
  update_maxres_maxatm(run(), 0, held + 1, held + 1, 1.0f);
  model2_common& m2 = reference_model();
  m2.nres2 = 1;
  m2.res2num(1) = "9999Z";
  m2.chain2(1) = 'A';
  m2.krestyp(1) = rc.type_of('A');
  // Model residues 3 on, which the alignment does not reach, keep -999 to 9998.
  model("AG" + std::string(size_t(held - 1), 'A'));
  for (int r = 3; r <= run().model.nres; ++r) run().model.resnum(r) = fmt_i(r - 3 - 999, 4) + " ";
  rows(view(), {"A-", "AG"});
  run().align.noaln = 0;
  t.take_log();
  transfer_res_numb(view(), run().align.noaln, "ref", "mdl", run().model, m2, run().residues);
  const std::string log = t.take_log();
  EXPECT_EQ(run().model.resnum(2).view(), "9999Z");
  EXPECT_EQ(count_in(log, 981), 1);
  EXPECT_EQ(count_in(log, 980), 0);
  EXPECT_EQ(count_in(log, 342), 1);
}

TEST_F(Tools, TransferResNumbWithoutAnAlignmentGoesByOrder) {
  model2_common& m2 = reference_model();
  m2.nres2 = m2.natm2 = 2;
  m2.res2num(1) = "   5 ";
  m2.res2num(2) = "   5 ";  // a duplicate the model inherits
  model("ACD");
  run().align.noaln = 1;
  transfer_res_numb(view(), run().align.noaln, "", "", run().model, m2, run().residues);
  EXPECT_EQ(run().align.naln, 2);
  EXPECT_EQ(run().model.resnum(3), "3");
  EXPECT_EQ(count(245), 1);  // 3 atoms against 2
  EXPECT_EQ(count(342), 1);
}

TEST_F(Tools, SequenceToAliMakesTheModelAnEntry) {
  model("ACDEF");
  model_common& m = run().model;
  m.nsegm = 2;
  m.iress1[0] = 1, m.iress2[0] = 3, m.iress1[1] = 4, m.iress2[1] = 5;
  m.x(4) = 7.5f;
  const AlnView a = view();
  rows(a, {"GGGGGGGGGG"});  // a longer alignment that the replace mode empties
  a.code(1) = "mdl";
  a.atom_file(1) = "";
  int ncodes = 1;
  sequence_to_ali(a, ncodes, false, m, run().residues, run().align, run().mem, run().qfx_dat);
  EXPECT_EQ(ncodes, 1);
  EXPECT_EQ(*a.naln, 7);
  EXPECT_EQ(std::string(a.caln_col(1), 8), "ACD/EF/-");
  EXPECT_EQ(a.ialn(4, 1), 0);
  EXPECT_EQ(a.ialn(5, 1), 4);
  EXPECT_EQ(a.invaln(4, 1), 5);
  EXPECT_EQ(a.atom_file(1), "mdl");
  EXPECT_EQ(a.prottyp(1), "structureX");
  EXPECT_EQ(run().align.noaln, 0);
  EXPECT_EQ(run().qfx_dat.natmn(1), 5);
  EXPECT_EQ(run().qfx_dat.entry(1).xn(4), 7.5f);

  // Appended as entry 2 after a longer entry 1: the positions stay 10.
  rows(a, {"GGGGGGGGGG"});
  a.code(2) = "";
  a.atom_file(2) = "m2.pdb";
  *a.nseq = 1;  // as the command leaves it after the first entry
  ncodes = 2;
  sequence_to_ali(a, ncodes, true, m, run().residues, run().align, run().mem, run().qfx_dat);
  EXPECT_EQ(*a.naln, 10);
  EXPECT_EQ(std::string(a.caln_col(1), 10), "GGGGGGGGGG");
  EXPECT_EQ(std::string(a.caln_col(2), 10), "ACD/EF/---");
  EXPECT_EQ(a.code(2), "m2.pdb");

  // A model without residues (a READ_MODEL that failed) makes no entry: an
  // appending call keeps the entries held, a replacing one leaves none, not
  // an entry with the header of the structure held before under the code
  // given for the model.
  m.nres = 0;
  sequence_to_ali(a, ncodes, true, m, run().residues, run().align, run().mem, run().qfx_dat);
  EXPECT_EQ(count(730), 1);
  EXPECT_EQ(ncodes, 1);

  // Appending with a list that names no code after the entries held is
  // refused, as READ_ALIGNMENT refuses it: the entries stay as they were.
  m.nres = 5;
  *a.nseq = 2;
  ncodes = 1;
  EXPECT_FALSE(sequence_to_ali(a, ncodes, true, m, run().residues, run().align, run().mem, run().qfx_dat));
  EXPECT_EQ(count(784), 1);
  EXPECT_EQ(ncodes, 1);
  EXPECT_EQ(std::string(a.caln_col(1), 10), "GGGGGGGGGG");
  EXPECT_EQ(std::string(a.caln_col(2), 10), "ACD/EF/---");

  // Appending after DELETE_ALIGNMENT (no entry held) with a list that names
  // an entry before the new one is refused too: the deleted entry 1 is not
  // brought back under that code.
  *a.nseq = 0;
  ncodes = 2;
  EXPECT_FALSE(sequence_to_ali(a, ncodes, true, m, run().residues, run().align, run().mem, run().qfx_dat));
  EXPECT_EQ(count(960), 1);
  EXPECT_EQ(std::string(a.caln_col(2), 10), "ACD/EF/---");
  // The first entry of an empty alignment is appended.
  ncodes = 1;
  a.code(1) = "first";
  EXPECT_TRUE(sequence_to_ali(a, ncodes, true, m, run().residues, run().align, run().mem, run().qfx_dat));
  EXPECT_EQ(std::string(a.caln_col(1), 7), "ACD/EF/");

  // Replacing the alignment with a model without residues leaves it empty.
  m.nres = 0;
  ncodes = 1;
  sequence_to_ali(a, ncodes, false, m, run().residues, run().align, run().mem, run().qfx_dat);
  EXPECT_EQ(count(730), 2);
  EXPECT_EQ(ncodes, 0);
}

// The range of the entry names the model's first and last residue, but for
// a last residue whose number and chain a read of the file would meet first
// at an earlier residue of the model: there the range runs to the end ("X").
TEST_F(Tools, SequenceToAliRangeEndsWhereAReadEnds) {
  struct Case {
    const char* name;
    const char* chains;  // of residues 1 to 5; segments 1-3 and 4-5
    const char* numbers;
    const char* last;
  } cases[] = {
      {"two chains with ids numbered from 1", "AAABB", "12312", "2"},
      {"two chains without ids, numbers repeating", "     ", "12312", "X"},
      {"two chains without ids, numbers going on", "     ", "12345", "5"},
      {"numbers wrapping in the last chain", "AABBB", "12313", "X"},
      {"last chain without id after a named one", "AAA  ", "12312", "X"},
  };
  for (const Case& c : cases) {
    model("ACDEF");
    model_common& m = run().model;
    m.nsegm = 2;
    m.iress1[0] = 1, m.iress2[0] = 3, m.iress1[1] = 4, m.iress2[1] = 5;
    for (int r = 1; r <= 5; ++r) {
      m.chain(r) = c.chains[r - 1];
      m.resnum(r) = std::string(1, c.numbers[r - 1]);
    }
    const AlnView a = view();
    a.code(1) = "mdl";
    int ncodes = 1;
    sequence_to_ali(a, ncodes, false, m, run().residues, run().align, run().mem, run().qfx_dat);
    EXPECT_EQ(alntext::trim(a.range(1, 1).view()), "1") << c.name;
    EXPECT_EQ(alntext::trim(a.range(2, 1).view()), c.last) << c.name;
    EXPECT_EQ(a.alnchn(2, 1), c.chains[4]) << c.name;
  }
}

TEST(Wpga, MergesMutualNearestPairsAtWeightedAverageHeights) {
  TestRun t;
  // Three items: 1-2 at 1.0, then {1,2}-3 at (4 + 6) / 2.
  std::vector<float> d = {0, 1, 4, 1, 0, 6, 4, 6, 0};
  Merges m = wpga(6, d, 3, 3);
  ASSERT_EQ(m.count(), 2);
  EXPECT_EQ(m.pair[0], (std::array<int, 2>{1, 2}));
  EXPECT_EQ(m.pair[1], (std::array<int, 2>{1, 3}));
  EXPECT_FLOAT_EQ(m.height[1], 5.0f);
  // A matrix where no pair is mutual within the tolerance ends the
  // clustering instead of looping (247).
  std::vector<float> skew = {0, 1, 9, 9, 0, 2, 3, 9, 0};  // 1->2->3->1
  t.top().i(topvar::STOP_ON_ERROR) = 99;
  m = wpga(6, skew, 3, 3);
  EXPECT_EQ(m.count(), 0);
  EXPECT_NE(t.log().find("wpga____247E>"), std::string::npos) << t.log();
  // Distances that are not numbers have no nearest neighbour.
  std::vector<float> nan(9, std::nanf(""));
  m = wpga(6, nan, 3, 3);
  EXPECT_EQ(m.count(), 0);
}

}  // namespace
