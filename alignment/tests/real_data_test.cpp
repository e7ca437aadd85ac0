// Alignments of real globin and lysozyme sequences whose structure entries
// name real PDB files: ranges given and resolved from the atom files, every
// format written and read back.
#include <cstdlib>
#include <filesystem>

#include "alignment/aln_read.h"
#include "alignment/aln_text.h"
#include "alignment/aln_write.h"
#include "alignment/pir_read.h"
#include "alignment/tests/aln_fixture.h"

namespace {

const std::string kData = TESSARIN_DATA_DIR;
const std::string kFixtures = TESSARIN_SOURCE_DIR "/alignment/tests/data/";

// Fixture for a cycle of read, compare and write: read() fills the view v, entry() flattens one
// entry into a string that can be compared after v has been refilled, and write() saves what v
// holds at that moment.
class RealData : public AlnTest {
 protected:
  ReadAlnOptions opt;
  void SetUp() override {
    // A checkout without the shared structures has nothing to read here.
    if (!std::filesystem::is_directory(kData + "/structures"))
      GTEST_SKIP() << "no structures in " << kData;
    // Reached only when the structures exist, since the skip above returns from SetUp first and
    // the test body then does not run.
    AlnTest::SetUp();
    alloc(400, 8);
    opt.format = "PIR";
    opt.atom_files_directory = kData + "/structures";
  }
  // The format is assigned on every call, so a PAP or INSIGHT read does not carry over into a
  // later read(file), which goes back to PIR.
  void read(const std::string& file, const std::string& format = "PIR") {
    opt.file = file;
    opt.format = format;
    codes({"ALL"});
    read_alignment(v, rc, opt);
  }
  // Code, row and header of entry s, fields trimmed.
  std::string entry(int s) {
    using alntext::trim;
    std::string e = v.code(s) + " " + row(s);
    // Chain ids are single characters, hence the views of length 1. They are not trimmed, so a
    // blank chain id still shows up in a comparison.
    for (std::string_view f : {trim(v.prottyp(s)), trim(v.atom_file(s)), trim(v.range(1, s)),
                               std::string_view(&v.alnchn(1, s), 1), trim(v.range(2, s)),
                               std::string_view(&v.alnchn(2, s), 1), trim(v.name(s)),
                               trim(v.source(s))})
      (e += "|") += f;
    return e + "|" + std::to_string(v.resol(s)) + "|" + std::to_string(v.rfactr(s));
  }
  // Returns the path so that a call can be nested in slurp() or handed to read().
  std::string write(const std::string& format, const std::string& name) {
    const std::string f = temp(name);
    WriteAlnOptions o;
    o.formats = format;
    write_alignment(11, 14, 6, f, v, rc, *v.nseq, o);
    return f;
  }
};

TEST_F(RealData, RangesGivenAndResolvedFromTheAtomFiles) {
  read(kFixtures + "globin.ali");
  ASSERT_EQ(*v.nseq, 4);
  EXPECT_EQ(t.top().i(topvar::ERROR_STATUS), 0) << t.log();
  struct Range {
    int entry;
    const char* first;
    const char* last;
  } expected[] = {{1, "1", "141"}, {2, "1", "141"}, {3, "1", "151"}};
  // Entry 4 is left out of the table because its range stays empty, as checked at the end.
  for (const Range& r : expected) {
    EXPECT_EQ(alntext::trim(v.range(1, r.entry)), r.first) << r.entry;
    EXPECT_EQ(alntext::trim(v.range(2, r.entry)), r.last) << r.entry;
    EXPECT_EQ(v.alnchn(1, r.entry), 'A');
    EXPECT_EQ(v.alnchn(2, r.entry), 'A');
  }
  EXPECT_EQ(v.nresn(3), 151);
  // A resolved range keeps the identifier as the atom file writes it.
  EXPECT_EQ(v.range(2, 3).view(), " 151 ");
  EXPECT_EQ(v.range(1, 4), "");
}

TEST_F(RealData, EveryFormatIsWrittenAndPirAndPapReadBackUnchanged) {
  for (const char* family : {"globin.ali", "lysozyme.ali"}) {
    alloc(400, 8);
    read(kFixtures + family);
    ASSERT_EQ(t.top().i(topvar::ERROR_STATUS), 0) << t.log();
    // Copied out of the view, because the later reads replace the counts behind these pointers.
    const int n = *v.nseq, naln = *v.naln;
    std::vector<std::string> entries;
    for (int s = 1; s <= n; ++s) entries.push_back(entry(s));

    // All the files are written from the first read, before anything below refills v.
    const std::string pir = write("PIR", "a.ali");
    const std::string pap = write("PAP", "a.pap");
    write("FASTA", "a.fasta");
    write("QUANTA", "a.qnt");
    const std::string insight = write("INSIGHT", "a.ins");

    // PIR: the written file reads back to the same entries, and from then on
    // writing and reading are a fixed point (fields are read left-adjusted).
    alloc(400, 8);
    read(pir);
    EXPECT_EQ(*v.nseq, n);
    EXPECT_EQ(*v.naln, naln);
    for (int s = 1; s <= n; ++s) EXPECT_EQ(entry(s), entries[size_t(s - 1)]) << family;
    const std::string again = write("PIR", "b.ali");
    alloc(400, 8);
    read(again);
    // The comparison is between the second and third generation of the file, not with the fixture,
    // whose field layout may differ.
    EXPECT_EQ(slurp(write("PIR", "c.ali")), slurp(again)) << family;

    // PAP and INSIGHT: the same codes and rows come back; the headers are
    // the defaults.
    for (const auto& [file, format] : {std::pair{pap, "PAP"}, std::pair{insight, "INSIGHT"}}) {
      alloc(400, 8);
      read(file, format);
      EXPECT_EQ(*v.nseq, n) << format;
      EXPECT_EQ(*v.naln, naln) << format;
      for (int s = 1; s <= n; ++s) {
        // Cuts the saved entry just before its first "|": code, one space, then naln positions. A
        // code of 4 characters with 150 positions gives 4 + 1 + 150 = 155.
        EXPECT_EQ(v.code(s) + " " + row(s), entries[size_t(s - 1)].substr(0, v.code(s).size() + 1 + size_t(naln)))
            << family << " " << format;
        EXPECT_EQ(v.prottyp(s), "structureX");
      }
      EXPECT_EQ(slurp(write(format, "b.out")), slurp(file)) << family << " " << format;
    }
  }
}

TEST_F(RealData, BiopythonReadsThePirAndFastaOutput) {
  // A missing interpreter also gives a nonzero status, so that case skips too.
  if (std::system("/usr/bin/python3 -c 'import Bio' 2>/dev/null") != 0)
    GTEST_SKIP() << "Biopython is not installed";
  read(kFixtures + "globin.ali");
  const std::string pir = write("PIR", "bio.ali");
  const std::string fasta = write("FASTA", "bio.fasta");
  std::string expected;
  // Same shape as the output of print(r.id, r.seq): one space between the two, one line per
  // record, gaps included.
  for (int s = 1; s <= *v.nseq; ++s) expected += v.code(s) + " " + row(s) + "\n";
  for (const auto& [file, format] : {std::pair{pir, "pir"}, std::pair{fasta, "fasta"}}) {
    const std::string out = temp(std::string(format) + ".txt");
    // The line break inside the script is required: Python does not accept a for statement after a
    // semicolon. The double quotes carry it through the shell.
    const std::string cmd = "/usr/bin/python3 -c \"import sys; from Bio import SeqIO\n"
                            "for r in SeqIO.parse(sys.argv[1], sys.argv[2]):"
                            " print(r.id, r.seq)\" '" +
                            file + "' " + format + " > '" + out + "'";
    ASSERT_EQ(std::system(cmd.c_str()), 0) << cmd;
    EXPECT_EQ(slurp(out), expected) << format;
  }
}

TEST_F(RealData, SequenceFromTheAtomFileAndMissingFiles) {
  const std::string f = temp("star.ali");
  // The sequence is only the terminator, so the residues checked below must come from the atom
  // file. The temporary stream closes at the end of this statement, before read() opens the file.
  std::ofstream(f) << ">P1;1a6m\nstructureX:1A6M:@:A:X:A::::\n*\n";
  read(f);
  EXPECT_EQ(v.nresn(1), 151);
  EXPECT_EQ(row(1).substr(0, 10), "VLSEGEWQLV");
  EXPECT_EQ(*v.naln, 151);
  EXPECT_EQ(t.top().i(topvar::ERROR_STATUS), 0) << t.log();
  // The atom file not found is an error of the read, which keeps no entry.
  std::ofstream(f) << ">P1;gone\nstructureX:no_such_file:.:A:.:A::::\nAC*\n";
  read(f);
  // The entry from the previous read is gone as well, not just the failed one.
  EXPECT_EQ(*v.nseq, 0);
  const std::string log = t.log();
  EXPECT_NE(log.find("pdbnam__217E>"), std::string::npos) << log;
  EXPECT_NE(log.find("rdpir___648W>"), std::string::npos) << log;
  // The newline in the search text shows that nothing is appended to the name.
  EXPECT_NE(log.find("no_such_file\n"), std::string::npos) << log;  // as the entry names it
  EXPECT_EQ(log.find("file-not-found"), std::string::npos) << log;
}

TEST_F(RealData, RereadRangesTrimsTheEndsAndRenewsStructureRanges) {
  const std::string f = temp("trim.ali");
  // 4lzt starts at position 3, 135l at 5; both end before 1lz1.
  std::ofstream(f) << ">P1;4lzt\nstructureX:4LZT:1:A:129:A::::\n"
                      "--KVFGRCELAAAMKRHGLDNYRGYSLGNWVCAAKFESNFNTQATNRNTDGSTDYGILQINSRWWCNDGRTPGSRN"
                      "LCNIPCSALLSSDITASVNCAKKIVSDGNGMNAWVAWRNRCKGTDVQAWIRGCRL---*\n"
                      ">P1;135l\nstructureX:135L:3:A:129:A::::\n"
                      "----YGRCELAAAMKRLGLDNYRGYSLGNWVCAAKFESNFNTHATNRNTDGSTDYGILQINSRWWCNDGRTPGSKN"
                      "LCNIPCSALLSSDITASVNCAKKIASGGNGMNAWVAWRNRCKGTDVHAWIRGCRL---*\n"
                      ">P1;1lz1\nsequence:1LZ1::::::::\n"
                      "KVFERCELARTLKRLGMDGYRGISLANWMCLAKWESGYNTRATNYNAGDRSTDYGIFQINSRYWCNDGKTPGAVN"
                      "ACHLSCSALLQDNIADAVACAKRVVRDPQGIRAWVAWRNRCQNRDVRQYVQGCGVRMY*\n";
  read(f);
  ASSERT_EQ(t.top().i(topvar::ERROR_STATUS), 0) << t.log();
  WriteAlnOptions o;
  o.formats = "PIR";
  o.reread_ranges = true;
  o.overhang = 0;
  // The writer needs its own copy of the directory, because rereading ranges goes back to the atom
  // files.
  o.atom_files_directory = opt.atom_files_directory;
  // Called directly since write() does not set these options. Trimming changes the alignment in
  // memory, so the checks look at v rather than at the output file.
  write_alignment(11, 14, 6, temp("trim_out.ali"), v, rc, 3, o);
  // Positions 5 to 131 remain, where both structures have residues: 131 - 4 = 127.
  EXPECT_EQ(*v.naln, 129 - 2);
  // 4lzt loses K and V, its residues 1 and 2, so its range now starts at 3. 135l already started
  // there.
  EXPECT_EQ(row(1).substr(0, 3), "FGR");
  EXPECT_EQ(v.range(1, 1), "   3");
  EXPECT_EQ(v.range(2, 1), " 129");
  EXPECT_EQ(v.range(1, 2), "   3");
  // 1lz1 loses its first four residues, KVFE; without renumbering, this index would be 5.
  EXPECT_EQ(v.ialn(1, 3), 1);  // renumbered from 1
  EXPECT_EQ(v.range(1, 3), "");
  EXPECT_NE(t.log().find("313"), std::string::npos);
}

}  // namespace
