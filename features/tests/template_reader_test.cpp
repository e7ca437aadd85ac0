// The template-structure reader: which entries are structures, what is read
// and checked, and the cache that spares a second reading of a file.
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <sstream>
#include <string>
#include <utility>
#include <fstream>

#include "alignment/setmem.h"
#include "features/template_reader.h"
#include "foundation/files.h"
#include "features/tests/feature_run.h"

namespace {

constexpr int kReadAlignment = 44, kDeleteAlignment = 45;

// Entry 1 a sequence, 2 and 3 structures of pep5.pdb (the first five
// residues of ubiquitin) and its copy, 4 a structure whose alignment
// sequence has one residue fewer than its file.
const char* kAlignment =
    ">P1;seq\nsequence:seq::::::::\nMQIFV*\n"
    ">P1;pep5\nstructureX:pep5:1:A:5:A::::\nMQIFV*\n"
    ">P1;copy\nstructureX:copy:1:A:5:A::::\nMQIFV*\n"
    ">P1;short\nstructureX:pep5:1:A:5:A::::\nMQIF*\n";

class TemplateReader : public FeatureRun {
 protected:
  void SetUp() override {
    FeatureRun::SetUp();
    fixture("pep5.pdb");
    fixture("pep5.pdb", "copy.pdb");
    write("t.ali", kAlignment);
  }
  void read_alignment(const std::string& codes = "'seq' 'pep5' 'copy'") {
    command(kReadAlignment, "READ_ALIGNMENT FILE = 't.ali', ALIGN_CODES = " + codes);
  }
  std::string accepts(int n) {
    std::string s;
    for (int e = 1; e <= n; ++e) s += run().qfx_dat.accepts(e) ? 'T' : 'F';
    return s;
  }
  // copy.pdb written as `pdb` and the templates read again: the number of
  // structures accepted (2, or 1 when the copy is refused) and the log.
  std::pair<int, std::string> read_copy(const std::string& pdb) {
    write("copy.pdb", pdb);
    command(kDeleteAlignment, "DELETE_ALIGNMENT");
    read_alignment();
    // The file changed under the same name: its cached structure is dropped.
    for (int kind = 1; kind <= NMEMKIND; ++kind) setmem(kind, 3, false, run().align, run().mem);
    t.take_log();
    const int accepted = read_templates(run());
    return {accepted, t.take_log()};
  }
};

TEST(StructureWords, OnlyTheFourStructureWordsInAnyCase) {
  struct Case {
    const char* word;
    bool structure;
  } cases[] = {{"structure", true},   {"structureX", true}, {"STRUCTUREX", true},
               {"Structure", true},   {"structureN", true}, {"structurem", true},
               {"  structureX  ", true}, {"struct", false}, {"structureP", false},
               {"sequence", false},   {"", false}};
  for (const Case& c : cases) EXPECT_EQ(is_structure_entry(c.word), c.structure) << c.word;
}

TEST_F(TemplateReader, SequenceEntriesAreSkippedAndStructuresRead) {
  read_alignment();
  t.take_log();
  EXPECT_EQ(read_templates(run()), 2);
  EXPECT_EQ(accepts(3), "FTT");
  EXPECT_EQ(t.take_log().find("E>"), std::string::npos);

  const qfx_entry& s = run().qfx_dat.entry(2);
  EXPECT_EQ(s.nres, 5);
  EXPECT_EQ(s.natm, 43);
  EXPECT_EQ(run().qfx_dat.natmn(2), 43);
  EXPECT_EQ(s.resnamn(1), "MET");
  EXPECT_EQ(s.resnumn(5).view(), "   5 ");
  EXPECT_EQ(s.chainn(3), 'A');
  EXPECT_EQ(s.atmnamn(2), "CA");
  EXPECT_EQ(s.iresatmn(43), 5);
  EXPECT_EQ(s.iatmr1n(2), 9);
  EXPECT_FLOAT_EQ(s.xn(1), 27.340f);
  EXPECT_FLOAT_EQ(s.bison(2), 10.38f);
  EXPECT_TRUE(run().align.atmfull(2).str().ends_with("pep5.pdb"));
  // The sequence entry holds nothing.
  EXPECT_EQ(run().qfx_dat.entry(1).natm, 0);
}

TEST_F(TemplateReader, ASecondReadingTakesTheCacheAndOpensNoFile) {
  read_alignment();
  t.take_log();
  read_templates(run());
  EXPECT_EQ(count_message(t.take_log(), 224), 2);  // each opening is reported
  // The structures come from the cache: no file is opened.
  EXPECT_EQ(read_templates(run()), 2);
  EXPECT_EQ(accepts(3), "FTT");
  EXPECT_EQ(count_message(t.take_log(), 224), 0);

  // Emptying the alignment invalidates every key: the files are read again.
  command(kDeleteAlignment, "DELETE_ALIGNMENT");
  read_alignment();
  t.take_log();
  EXPECT_EQ(read_templates(run()), 2);
  EXPECT_EQ(count_message(t.take_log(), 224), 2);
}

// A file written again under its name between two commands (a model
// written in a loop and compared through the alignment each time) is read
// again; the file that is as it was comes from the cache.
TEST_F(TemplateReader, AFileWrittenAgainUnderItsNameIsReadAgain) {
  read_alignment();
  read_templates(run());
  EXPECT_FLOAT_EQ(run().qfx_dat.entry(3).xn(1), 27.340f);
  std::string text;
  {
    std::ifstream in(dir / "copy.pdb");
    for (std::string l; std::getline(in, l);) text += l + "\n";
  }
  const std::size_t first = text.find("ATOM");
  ASSERT_NE(first, std::string::npos);
  text.replace(first + 30, 8, "  27.840");
  // Written as the program writes a file: a new file that takes the name.
  write("copy.pdb.new", text);
  std::filesystem::rename(dir / "copy.pdb.new", dir / "copy.pdb");
  t.take_log();
  EXPECT_EQ(read_templates(run()), 2);
  const std::string log = t.take_log();
  EXPECT_EQ(count_message(log, 224), 1) << log;
  EXPECT_NE(log.find("copy.pdb"), std::string::npos) << log;
  EXPECT_FLOAT_EQ(run().qfx_dat.entry(3).xn(1), 27.840f);
  EXPECT_FLOAT_EQ(run().qfx_dat.entry(2).xn(1), 27.340f);

  // The same text with other times or permissions (touch, chmod, a copy
  // that keeps the times; another job in the folder) is the structure held:
  // what commands did to it (a superposition) stays.
  run().qfx_dat.entry(3).xn(1) = 1.0f;
  std::filesystem::last_write_time(dir / "copy.pdb", std::filesystem::file_time_type::clock::now() +
                                                         std::chrono::seconds(5));
  std::filesystem::permissions(dir / "copy.pdb", std::filesystem::perms::owner_exec,
                               std::filesystem::perm_options::add);
  write("copy.pdb.new", text);
  std::filesystem::rename(dir / "copy.pdb.new", dir / "copy.pdb");  // another inode, same text
  t.take_log();
  EXPECT_EQ(read_templates(run()), 2);
  EXPECT_EQ(count_message(t.take_log(), 224), 0);
  EXPECT_FLOAT_EQ(run().qfx_dat.entry(3).xn(1), 1.0f);
}

// An entry that names a file by its ".Z" name is read from the file without
// it where that exists: that file's changes are the ones that count.
TEST_F(TemplateReader, APlainFileBesideItsZNameIsTheOneWatched) {
  EXPECT_EQ(file_read_for(dir.string() + "/copy.pdb.Z"), dir.string() + "/copy.pdb");
  EXPECT_EQ(file_read_for(dir.string() + "/none.pdb.Z"), dir.string() + "/none.pdb.Z");
  EXPECT_EQ(file_read_for(dir.string() + "/copy.pdb"), dir.string() + "/copy.pdb");
}

TEST_F(TemplateReader, AChangedRangeOrSwitchReadsThatEntryAgain) {
  read_alignment();
  read_templates(run());
  // Only entry 2's key changes: its end residue (to the end of its chain).
  run().align.range(2, 2) = "X";
  t.take_log();
  EXPECT_EQ(read_templates(run()), 2);
  std::string log = t.take_log();
  EXPECT_EQ(count_message(log, 224), 1);
  EXPECT_NE(log.find("pep5.pdb"), std::string::npos);
  // The reading switches are part of every key.
  top().l(topvar::HETATM_IO) = 1;
  EXPECT_EQ(read_templates(run()), 2);
  EXPECT_EQ(count_message(t.take_log(), 224), 2);
}

TEST_F(TemplateReader, AFailedReadStaysFailed) {
  read_alignment("'seq' 'pep5' 'copy' 'short'");
  t.take_log();
  EXPECT_EQ(read_templates(run()), 2);
  EXPECT_EQ(accepts(4), "FTTF");
  std::string log = t.take_log();
  // The count check names the alignment count, the structure count and the
  // entry; then the entry is rejected.
  EXPECT_NE(log.find("rdabrk__290E>"), std::string::npos) << log;
  EXPECT_NE(log.find("alignment:       4 structure:       5 entry:       4"), std::string::npos)
      << log;
  EXPECT_EQ(count_message(log, 288), 1);
  // The same call again: the file is read and rejected again, never taken
  // from a cache key that a failed read left behind.
  EXPECT_EQ(read_templates(run()), 2);
  EXPECT_EQ(accepts(4), "FTTF");
  log = t.take_log();
  EXPECT_EQ(count_message(log, 290), 1);
  EXPECT_EQ(count_message(log, 288), 1);
}

TEST_F(TemplateReader, ACachedStructureIsCheckedAgainstANewAlignment) {
  read_alignment();
  read_templates(run());
  // Same file and range, but the entry's sequence now has four residues.
  run().align.nresn(2) = 4;
  t.take_log();
  EXPECT_EQ(read_templates(run()), 1);
  EXPECT_EQ(accepts(3), "FFT");
  EXPECT_EQ(count_message(t.take_log(), 290), 1);
}

TEST_F(TemplateReader, AStructureOfOtherResidueTypesIsRejected) {
  fixture("pep5_mut.pdb", "copy.pdb");  // residue 1 is ALA instead of MET
  // Rejected at every output level; the listing comes at level 4 only.
  read_alignment();
  top().i(topvar::OUTPUT_CONTROL, 4) = 0;
  t.take_log();
  EXPECT_EQ(read_templates(run()), 1);
  EXPECT_EQ(t.take_log().find("291"), std::string::npos);

  command(kDeleteAlignment, "DELETE_ALIGNMENT");
  read_alignment();
  top().i(topvar::OUTPUT_CONTROL, 4) = 1;
  t.take_log();
  EXPECT_EQ(read_templates(run()), 1);
  EXPECT_EQ(accepts(3), "FTF");
  const std::string log = t.take_log();
  EXPECT_NE(log.find("rdabrk__291E>"), std::string::npos) << log;
  EXPECT_NE(log.find("   STRUCTURE RES_IND  ALN_ITYP  ALN_RES  X_ITYP  X_RES  -----*-----\n"
                     "           3       1        11     MET        1   ALA   -----MQIFV-\n"),
            std::string::npos)
      << log;
  EXPECT_EQ(count_message(log, 288), 1);
}

// A template that gives an atom or a residue twice: a copy at the same
// place is reported and the template used; a copy elsewhere rejects it.
TEST_F(TemplateReader, RepeatedAtomsAndResidues) {
  std::vector<std::string> lines;
  {
    std::ifstream in(dir / "pep5.pdb");
    for (std::string l; std::getline(in, l);) lines.push_back(l);
  }
  auto with = [&](const std::string& extra, std::size_t after) {
    std::string text;
    for (std::size_t k = 0; k < lines.size(); ++k) {
      text += lines[k] + "\n";
      if (k + 1 == after) text += extra;
    }
    return text;
  };
  std::string moved = lines[1];
  moved.replace(30, 8, "  99.000");
  // Residue 3 given again before residue 5 (the end of the entry's range),
  // as two atoms elsewhere.
  std::size_t first_of_residue5 = 0;
  while (lines[first_of_residue5].substr(22, 4) != "   5") ++first_of_residue5;
  const std::string residue3 = lines[1].substr(0, 17) + "ILE A   3" + lines[1].substr(26);
  std::string copy3;  // residue 3 again, atom for atom
  for (const std::string& l : lines)
    if (l.rfind("ATOM", 0) == 0 && l.substr(22, 4) == "   3") copy3 += l + "\n";
  struct Case {
    const char* name;
    std::string text;
    const char* message;
    const char* accepts;
  } cases[] = {
      {"atom at the same place", with(lines[1] + "\n", 2), "rdabrk__905W> Atom given twice", "FTT"},
      {"atom at another place", with(moved + "\n", 2), "rdabrk__906E> Atom given twice", "FTF"},
      {"residue at another place", with(residue3.substr(0, 30) + "   1.000   1.000   1.000" +
                                            residue3.substr(54) + "\n" + residue3.substr(0, 30) +
                                            "   2.000   1.000   1.000" + residue3.substr(54) + "\n",
                                        first_of_residue5),
       "rdabrk__908E> Residue given twice", "FTF"},
      {"residue at the same place", with(copy3, first_of_residue5),
       "rdabrk__907W> Residue given twice", "FTF"},  // the sequence then disagrees
  };
  for (const Case& c : cases) {
    write("copy.pdb", c.text);
    command(kDeleteAlignment, "DELETE_ALIGNMENT");
    read_alignment();
    top().i(topvar::ERROR_STATUS) = 0;
    t.take_log();
    read_templates(run());
    const std::string log = t.take_log();
    EXPECT_NE(log.find(c.message), std::string::npos) << c.name << log;
    EXPECT_EQ(accepts(3), c.accepts) << c.name << log;
  }
}

// The messages of a read come once and in their place: those of the storing
// read of a file read whole (an undefined coordinate), and a line that
// cannot be read, which stops the read.
TEST_F(TemplateReader, EachMessageOfAReadComesOnce) {
  std::string pdb;
  {
    std::ifstream in(dir / "pep5.pdb");
    for (std::string l; std::getline(in, l);) pdb += l + "\n";
  }
  const std::size_t n_atom = pdb.find("  N   MET A   1");
  ASSERT_NE(n_atom, std::string::npos);
  const std::size_t x = pdb.rfind('\n', n_atom) + 1 + 30;  // columns 31-38 of the record
  std::string undefined = pdb, unreadable = pdb;
  undefined.replace(x, 8, "-999.000");
  unreadable.replace(x, 8, "  x.y.z ");

  auto [accepted, log] = read_copy(undefined);
  EXPECT_EQ(accepted, 2) << log;
  EXPECT_EQ(count_message(log, 301), 1) << log;
  EXPECT_GT(log.find("_301"), log.find("copy.pdb")) << log;  // after the file's opening

  std::tie(accepted, log) = read_copy(unreadable);
  EXPECT_EQ(accepted, 1) << log;
  EXPECT_EQ(count_message(log, 294), 1) << log;
  EXPECT_EQ(count_message(log, 288), 1) << log;
}

// Header ranges left blank: the whole file; "X" with the end chain "@":
// to the end of the chain the range starts in.
TEST_F(TemplateReader, BlankRangesReadTheWholeFileAndAnyChainEndsWithItsChain) {
  std::string two;  // residues 4 and 5 in chain B
  {
    std::ifstream in(dir / "pep5.pdb");
    for (std::string l; std::getline(in, l);) {
      if (l.rfind("ATOM", 0) == 0 && (l.substr(22, 4) == "   4" || l.substr(22, 4) == "   5"))
        l[21] = 'B';
      two += l + "\n";
    }
  }
  write("two.pdb", two);
  write("t.ali", ">P1;blank\nstructureX:two::::::::\nMQIFV*\n"
                 ">P1;any\nstructureX:two:@:@:X:@::::\nMQI*\n"
                 ">P1;second\nstructureX:two:4:B:X:@::::\nFV*\n");
  command(kReadAlignment,
          "READ_ALIGNMENT FILE = 't.ali', ALIGN_CODES = 'blank' 'any' 'second'");
  t.take_log();
  EXPECT_EQ(read_templates(run()), 3) << t.log();
  EXPECT_EQ(run().qfx_dat.entry(1).nres, 5);
  EXPECT_EQ(run().qfx_dat.entry(2).nres, 3);
  EXPECT_EQ(run().qfx_dat.entry(3).nres, 2);
}

// A file that is not found is not read under the name the search gives it.
TEST_F(TemplateReader, AMissingFileIsRejected) {
  read_alignment();
  std::filesystem::remove(dir / "copy.pdb");
  fixture("pep5.pdb", "file-not-found");
  t.take_log();
  EXPECT_EQ(read_templates(run()), 1);
  EXPECT_EQ(accepts(3), "FTF");
  const std::string log = t.take_log();
  // The file searched for is named before the entry is rejected.
  EXPECT_NE(log.find("pdbnam__217E> Atom file not found: copy"), std::string::npos) << log;
  EXPECT_NE(log.find("rdabrk__288E> Structure of the entry not accepted (entry index or "
                     "code):       3"),
            std::string::npos);
  EXPECT_TRUE(run().align.atmfull(3) == "file-not-found");
}

// A file that is there only gzip-compressed is named with what to do.
TEST_F(TemplateReader, AFileFoundOnlyCompressedIsNamedSo) {
  read_alignment();
  std::filesystem::remove(dir / "copy.pdb");
  write("copy.pdb.gz", std::string("\x1f\x8b\x08\x08", 4) + "compressed bytes\n");
  t.take_log();
  EXPECT_EQ(read_templates(run()), 1);
  EXPECT_EQ(accepts(3), "FTF");
  const std::string log = t.take_log();
  EXPECT_NE(log.find("pdbnam__977E> The file is compressed with gzip, which is not read; "
                     "decompress it first (gunzip):"),
            std::string::npos)
      << log;
  EXPECT_EQ(log.find("217E>"), std::string::npos) << log;
}

}  // namespace

namespace {

// The atom records of pep5.pdb with the coordinates of the atoms of
// residues from `first` on mapped by f.
std::string moved(const std::string& text, int first, float (*f)(float)) {
  std::string out;
  std::size_t at = 0;
  while (at < text.size()) {
    std::size_t end = text.find('\n', at);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(at, end - at);
    if (line.rfind("ATOM", 0) == 0 && std::stoi(line.substr(22, 4)) >= first) {
      char xyz[32];
      std::snprintf(xyz, sizeof xyz, "%8.3f%8.3f%8.3f", f(std::stof(line.substr(30, 8))),
                    f(std::stof(line.substr(38, 8))), f(std::stof(line.substr(46, 8))));
      line.replace(30, 24, xyz);
    }
    out += line + "\n";
    at = end + 1;
  }
  return out;
}

}  // namespace

// A structure whose consecutive CA atoms lie a median far from 3.8 A apart
// (scaled, or collapsed to one point) is refused; one chain break, or CA
// atoms as close as across cis peptides, are not.
TEST_F(TemplateReader, ImplausibleCaSpacingIsRefused) {
  const std::string pep5 = slurp_file((dir / "pep5.pdb").string());
  struct Case {
    const char* what;
    int first;
    float (*f)(float);
    bool accepted;
  } cases[] = {
      {"as it is", 1, [](float v) { return v; }, true},
      {"scaled 10 times", 1, [](float v) { return 10.0f * v; }, false},
      {"collapsed", 1, [](float v) { return 0.001f * v; }, false},
      {"residue 5 moved 30 A", 5, [](float v) { return v + 30.0f; }, true},
      {"shrunk to 0.8", 1, [](float v) { return 0.8f * v; }, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const auto [accepted, log] = read_copy(moved(pep5, c.first, c.f));
    EXPECT_EQ(accepted, c.accepted ? 2 : 1);
    EXPECT_EQ(count_message(log, 864), c.accepted ? 0 : 1) << log;
    const CaSpacing sp = ca_spacing(run().residues, run().qfx_dat, 2);
    EXPECT_EQ(sp.pairs, 4);
    EXPECT_NEAR(sp.median, 3.8f, 0.1f);
  }
}

// One atom far from the CA atom of its residue (a misplaced coordinate) is
// refused with the residue named; the longest side chain, and a residue
// moved whole, are not.
TEST_F(TemplateReader, AtomFarFromItsResidueIsRefused) {
  const std::string pep5 = slurp_file((dir / "pep5.pdb").string());
  // The atom records with the x of the k-th atom record moved by dx.
  auto with_x = [&](int k, float dx) {
    std::string out, line;
    std::istringstream in(pep5);
    int n = 0;
    while (std::getline(in, line)) {
      if (line.rfind("ATOM", 0) == 0 && ++n == k) {
        char x[16];
        std::snprintf(x, sizeof x, "%8.3f", std::stof(line.substr(30, 8)) + dx);
        line.replace(30, 8, x);
      }
      out += line + "\n";
    }
    return out;
  };
  struct Case {
    const char* what;
    int atom;
    float dx;
    bool accepted;
  } cases[] = {
      {"as it is", 1, 0.0f, true},
      {"a CA atom 900 A out", 2, 900.0f, false},
      {"an O atom 25 A out", 4, 25.0f, false},
      {"an O atom 5 A out", 4, 5.0f, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const auto [accepted, log] = read_copy(with_x(c.atom, c.dx));
    EXPECT_EQ(accepted, c.accepted ? 2 : 1);
    EXPECT_EQ(count_message(log, 652), c.accepted ? 0 : 1) << log;
    if (!c.accepted) {
      EXPECT_NE(log.find("from the CA atom of residue 1:"), std::string::npos) << log;
    }
  }
}
