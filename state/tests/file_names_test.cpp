/*
 * Checks how file names are generated, joined to a directory, searched for through directories and
 * extensions, and looked up in a list of entry files. The search tests share a fixture that puts
 * each test in a scratch directory of its own and keeps the log in memory, so messages can be
 * compared exactly. take_log() hands out only the text since its last call, so the order of calls
 * decides which messages a check sees.
 */
#include <gtest/gtest.h>

#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "state/file_names.h"
#include "state/pdbnam_common.h"
#include "state/test_run.h"

namespace {

std::string scratch_dir() {
  std::string tmpl = testing::TempDir() + "/names_XXXXXX";
  return mkdtemp(tmpl.data());
}

// The temporary stream closes at the end of the statement, so the file is on disk before the next
// call looks for it.
void touch(const std::string& path, const std::string& text = "") { std::ofstream(path) << text; }

std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string l; std::getline(in, l);) lines.push_back(l);
  return lines;
}

// The word DEFAULT, in capitals or small letters, asks for a generated name; DEFAULTS is kept as
// it is. Each number fills four places: 7 and 12 give 00070012, -5 gives 00-5, and 10000, with
// five digits, gives four asterisks.
TEST(Gennam2, GeneratedNames) {
  struct Case {
    std::string fname, root, file_id;
    int n1, n2;
    std::string ext, out;
  } cases[] = {
      {"DEFAULT", "1abc", ".B", 9999, 1, ".pdb", "1abc.B99990001.pdb"},
      {"default", "1abc", "DEFAULT", 7, 12, ".pdb", "1abc.B00070012.pdb"},
      {"x.pdb", "1abc", ".B", 1, 1, ".pdb", "x.pdb"},
      {"DEFAULTS", "1abc", ".B", 1, 1, ".pdb", "DEFAULTS"},
      {"DEFAULT", "1abc  ", "  .V  ", 10000, -5, "  .ini  ", "1abc.V****00-5.ini"},
      {"DEFAULT", "", "default", 1, 2, ".rsr", ".B00010002.rsr"},
  };
  for (const Case& c : cases) {
    std::string fname = c.fname;
    // The third argument stands in when the file id is itself DEFAULT, as in the second case.
    gennam2(c.root, c.file_id, ".B", c.n1, c.n2, fname, c.ext);
    EXPECT_EQ(fname, c.out) << c.fname << " " << c.root;
  }
}

TEST(Gennam2, NameVariableTooShort) {
  TestRun t;
  t.top().i(topvar::STOP_ON_ERROR) = 99;
  std::string fname = "DEFAULT";
  // The whole name, abcdef.B00010002.pdb, has 20 characters; a limit of 12 leaves abcdef.B0001.
  gennam2("abcdef", ".B", ".B", 1, 2, fname, ".pdb", 12);
  EXPECT_EQ(t.log(), "gennam2_223E> Too small: LEN(FNAME) needed:      13 available:       5\n");
  EXPECT_EQ(fname, "abcdef.B0001");
  EXPECT_EQ(t.top().i(topvar::ERROR_STATUS), 1);
}

TEST(Prefix, Directories) {
  struct Case {
    std::string dir, name, out;
  } cases[] = {
      {"out", "x.pdb", "out/x.pdb"},   {"out/", "x.pdb", "out/x.pdb"},
      {"   ", "x.pdb", "x.pdb"},       {"/d", "/x.pdb", "/d/x.pdb"},
      {"  out  ", "  x.pdb", "out/x.pdb"},
  };
  for (const Case& c : cases) {
    std::string name = c.name;
    prefix(c.dir, name);
    EXPECT_EQ(name, c.out) << c.dir << "|" << c.name;
  }
  std::string dir = "d";
  adddir(dir);
  EXPECT_EQ(dir, "d/");
  adddir(dir);
  EXPECT_EQ(dir, "d/");
  dir = "  ";
  adddir(dir);
  EXPECT_EQ(dir, "  ");
}

// dir and t are constructed before SetUp runs, so the scratch directory exists by the time SetUp
// changes into it.
class Search : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(getcwd(cwd, sizeof cwd));
    ASSERT_EQ(chdir(dir.c_str()), 0);
    mkdir("d1", 0755);
    mkdir("d2", 0755);
  }
  void TearDown() override { ASSERT_EQ(chdir(cwd), 0); }
  // The candidates that the trace of the last search reported.
  std::vector<std::string> traced() {
    std::vector<std::string> names;
    // The prefix is 27 characters long: 13 up to the mark and 14 for the words with their blanks.
    for (const std::string& l : lines_of(t.take_log()))
      if (l.rfind("fullfn__229_> Trying file: ", 0) == 0) names.push_back(l.substr(27));
    return names;
  }
  char cwd[4096];
  std::string dir = scratch_dir();
  TestRun t;
};

TEST_F(Search, CandidatesInOrder) {
  touch("d2/pdb1abc.ent");
  FoundFile f = fullfn("d1:d2", "1abc", ":.ent", 0, 1);
  EXPECT_EQ(f.not_found, 0);
  EXPECT_EQ(f.full, "d2/pdb1abc.ent");
  EXPECT_EQ(f.compressed, 0);
  // Nineteen candidates: the name alone gives four (plain, .Z, and both again with pdb in front),
  // d1 gives four for each of the two extensions, the empty one first, and d2 stops at its
  // seventh, the file that exists.
  const std::vector<std::string> expected = {
      "1abc", "1abc.Z", "pdb1abc", "pdb1abc.Z",
      "d1/1abc", "d1/1abc.Z", "d1/pdb1abc", "d1/pdb1abc.Z",
      "d1/1abc.ent", "d1/1abc.ent.Z", "d1/pdb1abc.ent", "d1/pdb1abc.ent.Z",
      "d2/1abc", "d2/1abc.Z", "d2/pdb1abc", "d2/pdb1abc.Z",
      "d2/1abc.ent", "d2/1abc.ent.Z", "d2/pdb1abc.ent"};
  EXPECT_EQ(traced(), expected);
}

TEST_F(Search, FoundFormsAndFailures) {
  touch("d1/2xyz.atm.Z");
  FoundFile f = fullfn("d1", "2xyz", kAtomFileExtensions, 0, 0);
  EXPECT_EQ(f.full, "d1/2xyz.atm.Z");
  EXPECT_EQ(f.compressed, 1);
  EXPECT_EQ(t.log(), "");  // no trace without the verbose flag

  // An absolute name gets the extensions but no directory.
  touch("d2/abs.pdb");
  f = fullfn("d1", dir + "/d2/abs", ":.pdb", 0, 1);
  EXPECT_EQ(f.full, dir + "/d2/abs.pdb");
  // Four for the name as given, four for the empty extension, and the ninth, with .pdb, is the
  // hit.
  EXPECT_EQ(traced().size(), 4u + 4u + 1u);  // no "d1/" candidate in between

  f = fullfn("d1:d2", "none", ".x", 0, 0);
  EXPECT_EQ(f.not_found, 1);
  EXPECT_EQ(f.full, "d2/pdbnone.x.Z");

  t.take_log();
  // The fourth argument, 1, makes a missing file an error, which at the limit of 1 set by TestRun
  // ends the run; with 0, as above, the caller gets not_found.
  EXPECT_THROW(fullfn("d1:d2", "none", ".x", 1, 0), RunEnded);
  EXPECT_EQ(lines_of(t.take_log())[0], "fullfn__230E> File not found: none");
}

TEST_F(Search, TooManyListEntriesStopAtOnce) {
  std::string dirs = "a";
  for (int k = 0; k < 20; ++k) dirs += ":a";
  try {
    fullfn(dirs, "none", "", 0, 0);
    FAIL();
  } catch (const RunEnded& e) {
    EXPECT_FALSE(e.orderly);
  }
  EXPECT_EQ(t.log(), "str_sn5___E> increase MAXN:   20\n");
}

// An entry list held in sized arrays of rows rows.
pdbnam_common entry_list(int rows) {
  pdbnam_common list;
  alloc(list.pdbfil, {1}, {rows}, false);
  alloc(list.pdblst, {1}, {rows}, false);
  list.npdbfil = rows;
  return list;
}

TEST_F(Search, EntryList) {
  touch("list.txt", "store/pdb1abc.ent\nstore/2xyz.pdb.Z\n/elsewhere/ab.pdb\n");
  pdbnam_common list = entry_list(1);
  // With a last argument of 1 the lines are only counted, so arrays of one row are enough here.
  // Arrays sized to that count are then filled by a second call with 0.
  ipdbnam(t.run().units, 11, "list.txt", list, 1);
  EXPECT_EQ(list.npdbfil, 3);
  EXPECT_FALSE(t.run().units.is_open(11));
  list = entry_list(3);
  ipdbnam(t.run().units, 11, "list.txt", list, 0);
  EXPECT_EQ(list.pdbfil(1), "store/pdb1abc.ent");
  // pdblst holds the root of each name, without directory, leading pdb or extensions. A root under
  // four characters is still stored, with a warning from the storing call alone.
  EXPECT_EQ(list.pdblst(1), "1abc");
  EXPECT_EQ(list.pdblst(2), "2xyz");
  EXPECT_EQ(list.pdblst(3), "ab");
  EXPECT_EQ(lines_of(t.take_log()),
            (std::vector<std::string>{"openf5__224_> Open:      11 OLD SEQUENTIAL list.txt",
                                      "openf5__224_> Open:      11 OLD SEQUENTIAL list.txt",
                                      "ipdbnam_220W> Root of a PDB entry-list file name is shorter "
                                      "than 4 characters: /elsewhere/ab.pdb"}));

  mkdir("store", 0755);
  touch("store/pdb1abc.ent");
  touch("store/2xyz.pdb");
  struct Case {
    std::string code;
    int found;
    std::string name;
    int compressed;
  } cases[] = {
      {"1abcA", -1, "store/pdb1abc.ent", 0},  // only four characters take part
      {"2xyz", -1, "store/2xyz.pdb", 0},      // the listed ".Z" is missing, the plain file not
      {"3nop", 1, "file-not-found", 0},
  };
  // 3nop and the unread files below raise errors; with the limit at 1 the first would end the run.
  t.top().i(topvar::STOP_ON_ERROR) = 99;
  for (const Case& c : cases) {
    AtomFile f = pdbnam("d1", c.code, 1, 1, list);
    // found is 0 for a hit in the directories, -1 for one through the list and 1 for none. d1 is
    // still empty here, so the list decides.
    EXPECT_EQ(f.found, c.found) << c.code;
    EXPECT_EQ(f.name, c.name) << c.code;
    EXPECT_EQ(f.compressed, c.compressed) << c.code;
  }
  std::string log = t.take_log();
  EXPECT_NE(log.find("pdbnam__216_> Trying atom file: store/2xyz.pdb.Z\n"
                     "pdbnam__216_> Trying atom file: store/2xyz.pdb\n"),
            std::string::npos);
  EXPECT_NE(log.find("pdbnam__217E> Atom file not found: 3nop\n"
                     "              Directories: d1\n"
                     "              Extensions:  :.atm:.pdb:.ent:.crd\n"),
            std::string::npos);

  // A file there only gzip-compressed, or only as mmCIF, is named with what
  // to do, in place of "not found".
  const struct {
    const char* file;
    const char* code;
    const char* message;
  } unread[] = {
      {"d1/4gzz.pdb.gz", "4gzz",
       "pdbnam__977E> The file is compressed with gzip, which is not read; decompress it first "
       "(gunzip): d1/4gzz.pdb.gz\n"},
      {"d1/5cif.cif", "5cif",
       "pdbnam__978E> The file is in mmCIF (PDBx) form, which is not read; convert it to PDB form "
       "first (gemmi convert FILE.cif FILE.pdb): d1/5cif.cif\n"},
  };
  for (const auto& u : unread) {
    // The file is empty, so its name alone leads to the message.
    touch(u.file);
    EXPECT_EQ(pdbnam("d1", u.code, 1, 0, list).found, 1) << u.code;
    log = t.take_log();
    EXPECT_NE(log.find(u.message), std::string::npos) << log;
    EXPECT_EQ(log.find("217E>"), std::string::npos) << log;
  }

  // Found by the search before the list is asked.
  touch("d1/1abc.pdb");
  // The same code gave -1 above, through store/pdb1abc.ent; a file in the directories takes
  // precedence.
  AtomFile f = pdbnam("d1", "1abc", 1, 0, list);
  EXPECT_EQ(f.found, 0);
  EXPECT_EQ(f.name, "d1/1abc.pdb");
}

TEST_F(Search, EntryListCountsThatChange) {
  touch("list.txt", "a/1aaa.pdb\nb/2bbb.pdb\nc/3ccc.pdb\n");
  // The arrays hold two rows but the file has three: the third is not
  // stored and the list keeps two rows.
  pdbnam_common list = entry_list(2);
  ipdbnam(t.run().units, 11, "list.txt", list, 0);
  EXPECT_EQ(list.npdbfil, 2);
  EXPECT_EQ(list.pdblst(2), "2bbb");
  EXPECT_NE(t.take_log().find("ipdbnam_219W>"), std::string::npos);
  // Fewer lines than counted: the number read.
  list = entry_list(5);
  ipdbnam(t.run().units, 11, "list.txt", list, 0);
  EXPECT_EQ(list.npdbfil, 3);
  // A missing list: empty, and only the opening is reported.
  t.take_log();
  ipdbnam(t.run().units, 11, "missing.txt", list, 1);
  // The count was 3 from the read before, so a missing file must reset it.
  EXPECT_EQ(list.npdbfil, 0);
  EXPECT_EQ(t.take_log(), "openf5__224_> Open:      11 OLD SEQUENTIAL missing.txt\n");
}

}  // namespace
