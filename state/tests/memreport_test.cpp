/*
 * Pins the exact text that allocation and growth of the run's arrays write to the log, down to the
 * blanks between columns. The fixture tests drive a run, take its log from memory and compare it
 * with a literal or with a stored golden file. The two tests at the end need no run: they pass
 * figures straight to the line formatters, which reaches sizes that no test could allocate.
 */
#include "state/memreport.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

#include "foundation/log.h"
#include "state/growth.h"
#include "state/tests/sized_run.h"

namespace {

// Gives an empty string when the file cannot be opened, which the caller turns into a failure.
std::string golden(const std::string& name) {
  std::ifstream in(std::string(TESSARIN_SOURCE_DIR) + "/state/tests/golden/" + name);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Compares line by line, so a failure names the first line that differs.
void expect_golden(const std::string& log, const std::string& name) {
  // Writing comes before reading, so in this mode the log is compared with itself; an empty log
  // still fails the next check.
  if (std::getenv("TESSARIN_WRITE_GOLDEN"))
    std::ofstream(std::string(TESSARIN_SOURCE_DIR) + "/state/tests/golden/" + name) << log;
  const std::string want = golden(name);
  // A fatal assertion here leaves only this helper, and the calling test carries on with its next
  // step.
  ASSERT_FALSE(want.empty()) << name;
  std::istringstream a(log), b(want);
  std::string la, lb;
  for (int n = 1; std::getline(b, lb); ++n) {
    ASSERT_TRUE(std::getline(a, la)) << name << ": log ends before line " << n;
    ASSERT_EQ(la, lb) << name << " line " << n;
  }
  EXPECT_FALSE(std::getline(a, la)) << name << ": extra line " << la;
}

using MemoryReport = SizedRun;

// The fixture has already allocated once, so each call here repeats the allocation on a run that
// holds its arrays.
TEST_F(MemoryReport, InitialAllocationAtEachLevel) {
  inialloc(run(), 0);
  EXPECT_EQ(t.take_log(), "");
  inialloc(run(), 1);
  expect_golden(t.take_log(), "inialloc_level1.txt");
  inialloc(run(), 2);
  expect_golden(t.take_log(), "inialloc_level2.txt");
}

TEST_F(MemoryReport, TotalsOnlyAtLevelOne) {
  EXPECT_EQ(mem_allocated(run(), 0, "amaxseq"), 0);
  EXPECT_EQ(mem_allocated(run(), -1, "amaxseq"), 0);
  EXPECT_EQ(t.take_log(), "");
  // Every array at size 1: 5492 bytes.  The name loses its blanks.
  EXPECT_EQ(mem_allocated(run(), 1, "  amaxseq "), 5492);
  // kB is 5492 / 1024 = 5.363, and MB divides by 1024 again, giving 0.005.
  EXPECT_EQ(t.take_log(),
            "\nDynamically allocated memory at         amaxseq [B,kB,MB]:         5492"
            "       5.363     0.005\n");
}

TEST_F(MemoryReport, AfterGrowthAsTheOrderlyEndPrintsIt) {
  top().i(40) = 3;  // TOPOLOGY_MODEL
  top().r(62) = 6.0f;  // CONTACT_SHELL
  top().lengths[3][36] = 2;
  update_maxseq(run(), 0, 0);
  run().align.naln = 120;
  run().model.nres = 100;
  run().model.natm = 800;
  update_maxres_maxatm(run(), 0, 0, 0, 1.0f);
  update_mpairs(run(), 0, 0);
  update_maxcns(run(), 0, 0);
  mem_allocated(run(), 2, "amaxbnd");
  attach_memory_report(run());
  // The report is reached through the log state here, not by calling mem_allocated directly.
  log_state().memory_total();
  expect_golden(t.take_log(), "grown_level2.txt");
}

TEST(MemoryReportLine, ColumnsAndCounts) {
  struct Case {
    std::string name;
    char letter;
    int rank;
    int extents[3];
    std::int64_t elements, bytes;
    std::string line;
  } cases[] = {
      {"memrange", 'S', 3, {2, 6, 4}, 48, 240,
       "       memrange S    1       2    1       6    1       4       48       240"},
      {"codep", 'S', 1, {3}, 3, 60,
       "          codep S    1       3                                  3        60"},
      {"iapairs", 'I', 2, {2, 0}, 0, 0,
       "        iapairs I    1       2    1       0                     0         0"},
      {"a_name_longer_than_15", 'R', 1, {1}, 1, 4,
       "a_name_longer_t R    1       1                                  1         4"},
      {"xn", 'R', 2, {100000, 2000}, 200000000, 800000000,
       "             xn R    1  100000    1    2000              ******** 800000000"},
      {"ineigh", 'I', 3, {50, 10000, 100}, 50000000, 200000000 * 10LL,
       "         ineigh I    1      50    1   10000    1     100 50000000 *********"},
  };
  for (const Case& c : cases) {
    const std::string line = mem_line(c.name, c.letter, c.rank, c.extents, c.elements, c.bytes);
    EXPECT_EQ(line, c.line);
    // 17 columns for name and letter, 13 for each of three extents (blank beyond the rank), 9 for
    // elements and 10 for bytes make 75.
    EXPECT_EQ(line.size(), 75u);
  }
}

TEST(MemoryReportLine, LargeTotalsKeepTheirFiguresApart) {
  // The widths hold up to 9.5 GB; a figure that fills its field, with its
  // digits or with the stars of a figure too wide for it, gets a blank before
  // it instead of running into the one before.
  EXPECT_EQ(mem_total_line("finish", 4363178),
            "Dynamically allocated memory at          finish [B,kB,MB]:      4363178    4260.916     4.161");
  // 14947017175 / 1024 is about 14596696.46, but the expected .000 is the single-precision value:
  // floats of that size are 1 apart.
  EXPECT_EQ(mem_total_line("amaxres", 14947017175LL),
            "Dynamically allocated memory at         amaxres [B,kB,MB]:  14947017175 14596696.000 14254.586");
  // The kB figure, about 120563270, needs 13 characters with its three decimals and the field has
  // 12, hence the stars.
  EXPECT_EQ(mem_total_line("amaxres", 123456789012LL),
            "Dynamically allocated memory at         amaxres [B,kB,MB]: 123456789012 ************ 117737.570");
}

}  // namespace
