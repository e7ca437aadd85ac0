// The command line of `tessarin model`, the target's sequence file, and the
// work folder and staged outputs of a run.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <string_view>
#include <vector>

#include "modelling/model_options.h"
#include "modelling/sequence_file.h"
#include "modelling/work_area.h"

namespace modelling {
namespace {

// Parsing and sequence reading are checked as functions of text, largely through tables that hold
// the exact result or message, so a reworded error has to be changed here too. The work area tests
// act on real files in fresh folders and let process ids stand for runs: a child already reaped is
// a run that has ended, the parent process one still going. Those tests also touch state of the
// whole process, namely TMPDIR and three signals, and reset it at their end for the tests that
// follow.
ParsedOptions parse(std::vector<std::string_view> args) { return parse_model_options(args); }

TEST(ModelOptions, TheTwoFormsAndTheirOptions) {
  // Options may stand before, between and after the positional arguments, and a value may follow
  // its option as the next argument or after '='. The fourth positional, the atom folder, is
  // optional.
  const ParsedOptions a = parse({"--models", "3", "aln.ali", "T", "out.pdb", "atoms", "--jobs=2", "--seed", "5",
                                 "--quiet", "--trim-termini"});
  ASSERT_TRUE(a.ok()) << a.error;
  EXPECT_EQ(a.options.alignment, "aln.ali");
  EXPECT_EQ(a.options.target, "T");
  EXPECT_EQ(a.options.output, "out.pdb");
  EXPECT_EQ(a.options.atom_dir, "atoms");
  EXPECT_EQ(a.options.models, 3);
  EXPECT_EQ(a.options.jobs, 2);
  EXPECT_EQ(a.options.seed, -5);  // a positive seed is taken as its negative
  EXPECT_TRUE(a.options.quiet);
  EXPECT_TRUE(a.options.trim_termini);
  // Without a realign option this form leaves the choice automatic; the sequence form below
  // settles on realign by itself.
  EXPECT_EQ(a.options.realign, RealignRequest::automatic);

  // With --sequence the first positional is the output and the rest are templates, kept as
  // written, chain suffix included. The "--" lets a template name begin with a dash.
  const ParsedOptions s = parse({"--sequence", "t.fa", "out.pdb", "a.pdb", "b.pdb:B", "--", "-odd.pdb"});
  ASSERT_TRUE(s.ok()) << s.error;
  EXPECT_TRUE(s.options.sequence_form);
  EXPECT_EQ(s.options.realign, RealignRequest::realign);
  EXPECT_EQ(s.options.templates, (std::vector<std::string>{"a.pdb", "b.pdb:B", "-odd.pdb"}));
  EXPECT_EQ(s.options.seed, kFirstSeed);
  EXPECT_FALSE(s.options.trim_termini);

  // The last of --realign and --no-realign counts.
  EXPECT_EQ(parse({"--realign", "--no-realign", "a", "T", "o"}).options.realign, RealignRequest::keep);
  EXPECT_EQ(parse({"--no-realign", "--realign", "a", "T", "o"}).options.realign, RealignRequest::realign);
}

TEST(ModelOptions, HelpAnywhereBeforeTheEndOfOptions) {
  // Help wins over faults on the same line, such as an unknown option or a value out of range
  // ahead of it, and over missing positionals. The first list spells out its type so that the type
  // of the whole braced list can be deduced.
  for (std::vector<std::string_view> args : {std::vector<std::string_view>{"--help"}, {"a", "T", "-h"},
                                             {"--fast", "--help"}, {"--models", "0", "--help"}})
    EXPECT_TRUE(parse(args).options.help);
  // After "--" the word is a plain positional, here the fourth.
  EXPECT_FALSE(parse({"a", "T", "o", "--", "--help"}).options.help);
}

TEST(ModelOptions, BadCommandLinesAreRefused) {
  const struct {
    std::vector<std::string_view> args;
    std::string error;  // "" : the usage alone
  } cases[] = {
      {{"--models", "0", "a", "T", "o"}, "--models takes a whole number from 1 to 100, not '0'"},
      {{"--models", "101", "a", "T", "o"}, "--models takes a whole number from 1 to 100, not '101'"},
      {{"--models=two", "a", "T", "o"}, "--models takes a whole number from 1 to 100, not 'two'"},
      {{"--models"}, "--models needs a value"},
      {{"--jobs", "0", "a", "T", "o"}, "--jobs takes a whole number from 1 to 1024, not '0'"},
      {{"--seed", "0", "a", "T", "o"}, "--seed takes a whole number other than 0, not '0'"},
      {{"--seed", "1.5", "a", "T", "o"}, "--seed takes a whole number other than 0, not '1.5'"},
      {{"--fast", "a", "T", "o"}, "unknown option --fast"},
      {{"--no-realign", "--sequence", "t.fa", "o", "a.pdb"},
       "--sequence aligns the target to its templates; --no-realign cannot go with it"},
      {{"a", "T"}, ""},
      {{"a", "T", "o", "d", "e"}, ""},
      {{"--sequence", "t.fa", "o"}, ""},
  };
  for (const auto& c : cases) {
    const ParsedOptions p = parse(c.args);
    // A wrong number of positionals leaves the error text empty, so ok() has to be false there
    // without a message to go by.
    EXPECT_FALSE(p.ok()) << c.error;
    EXPECT_EQ(p.error, c.error);
    // The usage helps with a wrong count or an unknown option; a bad value or a conflict of
    // options gets its message alone.
    EXPECT_EQ(p.show_usage, c.error.empty() || c.error.starts_with("unknown option"));
  }
}

TEST(ModelOptions, SeedsOfTheModels) {
  EXPECT_EQ(model_seed(kFirstSeed, 1), -2093);
  EXPECT_EQ(model_seed(kFirstSeed, 2), -3093);
  // The numbers fit a step of -1000 for each further model, the first taking the seed itself: -5 -
  // 2 * 1000 = -2005 for the third.
  EXPECT_EQ(model_seed(-5, 3), -2005);
}

// The first '>' line decides: a two-character type and ';' make it PIR, so ">P1 not pir" is FASTA.
// A byte order mark, blank lines and a "C;" comment ahead of it are passed over, and empty text
// counts as not PIR.
TEST(SequenceFile, PirOrFasta) {
  const struct {
    std::string text;
    bool pir;
  } cases[] = {
      {">P1;lz\nsequence:lz::::::::\nKVF*\n", true},
      {"\xEF\xBB\xBF\r\nC; a comment\r\n>F1;x\r\n", true},
      {">sp|P00709|LALBA_HUMAN\nKQFT\n", false},
      {">P1 not pir\nKV\n", false},
      {"", false},
  };
  for (const auto& c : cases) EXPECT_EQ(pir_text(c.text), c.pir) << c.text;
}

// Records are joined with '/' under the first word of the first header. Letters are raised to
// upper case; gaps, blanks and ';' lines drop out. A '*' is dropped at the end of a record, but
// refused once residues follow it, even on the next line.
TEST(SequenceFile, FastaRecordsAreTheChains) {
  const struct {
    std::string text;
    std::string code, row, error;
  } cases[] = {
      {">sp|P00709|LALBA_HUMAN alpha-lactalbumin\nkqft\nKELK-\n", "sp|P00709|LALBA_HUMAN", "KQFTKELK", ""},
      {"\xEF\xBB\xBF>a\r\nKV\r\nFG*\r\n>b chain B\r\nAA\r\n", "a", "KVFG/AA", ""},
      {">a\rKV\rFG\r>b\rAA\r", "a", "KVFG/AA", ""},
      {">a\nKV FG *\n\n>b\n;old comment\nAA*\n", "a", "KVFG/AA", ""},
      {">a\nKV*FG\n", "", "",
       "it has a '*' (a stop) before the end of a chain; remove it, or split the chains into records of their own"},
      {">a\nKV*\nFG\n", "", "",
       "it has a '*' (a stop) before the end of a chain; remove it, or split the chains into records of their own"},
      {"KVFG\n", "", "", "it has sequence lines before its first record ('>' line)"},
      {"\n\n", "", "", "it holds no record ('>' line)"},
  };
  for (const auto& c : cases) {
    std::string error;
    const std::optional<FastaSequence> f = read_fasta(c.text, error);
    EXPECT_EQ(error, c.error) << c.text;
    if (c.error.empty() && f) {
      EXPECT_EQ(f->code, c.code);
      EXPECT_EQ(f->row, c.row);
    }
  }
}

// A '*' closes a PIR entry, so residues between it and the next '>' line count as a stop inside,
// on the same line or a later one. Blank lines after it and '/' chain breaks do not.
TEST(SequenceFile, StopInsideAPirEntry) {
  EXPECT_FALSE(pir_stop_inside(">P1;a\nsequence:a::::::::\nKVFG\nAA*\n>P1;b\nx:b\nKV*\n"));
  EXPECT_FALSE(pir_stop_inside(">P1;a\nsequence:a::::::::\nKV/FG*\n\n"));
  EXPECT_TRUE(pir_stop_inside(">P1;a\nsequence:a::::::::\nKV*FG*\n"));
  EXPECT_TRUE(pir_stop_inside(">P1;a\rsequence:a::::::::\rKV*\rFG\r"));
}

// Characters such as '|' become '_', while letters, digits, '.' and '-' stay; the result is cut to
// 32 characters, and an empty code gets a fixed name.
TEST(SequenceFile, TargetCodes) {
  EXPECT_EQ(target_code("sp|P00709|LALBA_HUMAN"), "sp_P00709_LALBA_HUMAN");
  EXPECT_EQ(target_code(""), "target");
  EXPECT_EQ(target_code(std::string(40, 'x')), std::string(32, 'x'));
  EXPECT_EQ(target_code("1a4v.B-2"), "1a4v.B-2");
}

TEST(SequenceFile, FaultsOfATargetSequence) {
  const struct {
    std::string row, fault;
  } cases[] = {
      {"KVFGRCELAAAMKRHGLDNY", ""},
      {"KVFG/RCEL", ""},
      {"GAGAGAGAGAGAGAGAGAGA", ""},  // two bases only: a protein
      {"", "no sequence"},
      {"/", "no sequence"},
      {"KV//FG", "a chain without residues"},
      {"KV/", "a chain without residues"},
      {"KV1GR", "characters other than residue letters and chain breaks '/'"},
      {"ACGTACGTAGCTAGCTAGGATCCA",
       "a nucleotide sequence (only A, C, G, T, U and N), not a protein's; give the protein's sequence (translate it "
       "first)"},
      {"ACGUACGUAGNNAGCUAGGAUCCA",
       "a nucleotide sequence (only A, C, G, T, U and N), not a protein's; give the protein's sequence (translate it "
       "first)"},
      {"ACGTAC", ""},  // too short to tell
  };
  // An empty fault means the row is accepted. A lone "/" is reported as no sequence, not as a
  // chain without residues, so the test for any residue at all has to come first.
  for (const auto& c : cases) EXPECT_EQ(target_sequence_fault(c.row), c.fault) << c.row;
}

std::string scratch() {
  // mkdtemp writes the folder's name over the X's in place, hence the writable buffer.
  std::string dir = testing::TempDir() + "/work_area_XXXXXX";
  return mkdtemp(dir.data());
}

// A process id that no process has: a child that has ended and been waited for.
pid_t gone_pid() {
  const pid_t pid = fork();
  // _exit skips the exit handlers and the flushing of buffers that the child copied from the test
  // process.
  if (pid == 0) _exit(0);
  int status = 0;
  // Until it is waited for, an ended child stays a zombie and its id still counts as existing.
  waitpid(pid, &status, 0);
  return pid;
}

TEST(WorkArea, LeftoversOfRunsThatAreGoneAreRemoved) {
  const std::string tmp = scratch(), out = scratch();
  setenv("TMPDIR", tmp.c_str(), 1);
  const std::string gone = std::to_string(gone_pid());
  const std::string alive = std::to_string(getppid());
  // The third name carries the dead id under another prefix, so the id alone must not be enough
  // for removal.
  const std::vector<std::string> folders{tmp + "/tessarin-model." + gone + ".abcdef",
                                         tmp + "/tessarin-model." + alive + ".abcdef", tmp + "/other." + gone + ".x"};
  for (const std::string& f : folders) {
    mkdir(f.c_str(), 0700);
    // A file inside means that removing the folder has to be recursive.
    ASSERT_TRUE(write_file(f + "/inside", "x"));
  }
  const std::vector<std::string> staged{out + "/.m.pdb.tessarin-" + gone + ".part",
                                        out + "/.m.pdb.tessarin-" + alive + ".part", out + "/m.pdb"};
  for (const std::string& f : staged) ASSERT_TRUE(write_file(f, "x"));
  std::string error;
  // One call sweeps both places: old work folders under TMPDIR and old staged files in the output
  // folder passed to it.
  const std::string work = make_work_folder(out, error);
  ASSERT_FALSE(work.empty()) << error;
  EXPECT_TRUE(work.starts_with(tmp + "/tessarin-model." + std::to_string(getpid()) + "."));
  struct stat st;
  EXPECT_NE(stat(folders[0].c_str(), &st), 0);
  EXPECT_EQ(stat(folders[1].c_str(), &st), 0);
  EXPECT_EQ(stat(folders[2].c_str(), &st), 0);
  EXPECT_NE(stat(staged[0].c_str(), &st), 0);
  EXPECT_EQ(stat(staged[1].c_str(), &st), 0);
  EXPECT_EQ(stat(staged[2].c_str(), &st), 0);
  remove_tree(work);
  EXPECT_NE(stat(work.c_str(), &st), 0);
  unsetenv("TMPDIR");
}

TEST(WorkArea, StagedFilesReplaceTheirTargetsTogether) {
  const std::string dir = scratch();
  ASSERT_TRUE(write_file(dir + "/a.pdb", "old a"));
  std::string text;
  {
    Staged staged;
    ASSERT_TRUE(staged.add(dir + "/a.pdb", "new a"));
    ASSERT_TRUE(staged.add(dir + "/b.pdb", "new b"));
    ASSERT_TRUE(read_file(dir + "/a.pdb", text));
    EXPECT_EQ(text, "old a");  // nothing replaced before the install
    std::string failed;
    ASSERT_TRUE(staged.install(failed));
  }
  // Read after the Staged object is destroyed, so its cleanup must leave installed files in place.
  ASSERT_TRUE(read_file(dir + "/a.pdb", text));
  EXPECT_EQ(text, "new a");
  ASSERT_TRUE(read_file(dir + "/b.pdb", text));
  EXPECT_EQ(text, "new b");
  struct stat st;
  EXPECT_NE(stat(staged_name(dir + "/a.pdb").c_str(), &st), 0);
  // Files staged but never installed go, and their targets stay.
  {
    Staged staged;
    ASSERT_TRUE(staged.add(dir + "/a.pdb", "newer a"));
  }
  ASSERT_TRUE(read_file(dir + "/a.pdb", text));
  EXPECT_EQ(text, "new a");
  EXPECT_NE(stat(staged_name(dir + "/a.pdb").c_str(), &st), 0);
  // Gives the signals their default action again, so that no handler set while files were staged
  // lasts into later tests.
  for (int s : {SIGTERM, SIGINT, SIGHUP}) signal(s, SIG_DFL);
}

TEST(WorkArea, TheLogIsLockedForOneRun) {
  const std::string dir = scratch();
  bool locked = false;
  ASSERT_TRUE(write_file(dir + "/m.pdb.log", "an old log"));
  const int fd = open_locked_log(dir + "/m.pdb.log", locked);
  ASSERT_GE(fd, 0);
  std::string text;
  ASSERT_TRUE(read_file(dir + "/m.pdb.log", text));
  EXPECT_EQ(text, "");  // emptied for the run
  // Another process finds it locked (the lock is the open file's).
  const pid_t pid = fork();
  if (pid == 0) {
    bool other = false;
    // The child inherits fd, but opening the log anew makes a separate open file, which the lock
    // keeps out. It exits with 0 if the open failed and the reason given was the lock; the parent
    // turns any other status into a test failure.
    _exit(open_locked_log(dir + "/m.pdb.log", other) < 0 && other ? 0 : 1);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  EXPECT_EQ(WEXITSTATUS(status), 0);
  // Closed after the child has ended, since closing it earlier would release the lock under test.
  close(fd);
  // A log that cannot be opened, here for want of its folder, must not be reported as held by
  // another run.
  EXPECT_LT(open_locked_log(dir + "/no_dir/m.pdb.log", locked), 0);
  EXPECT_FALSE(locked);
}

}  // namespace
}  // namespace modelling
