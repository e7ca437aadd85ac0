/*
 * Checks the functions that size the run's arrays group by group: first allocation, growth,
 * shrinking, a failed request and release. A resize takes two steps, setting the dimension in
 * dims() and then calling the group function, which reads it. Several tests write known values
 * between the calls, to tell elements that were kept from new ones at their fill value, and read
 * the log for messages.
 */
#include "state/groups.h"

#include <gtest/gtest.h>

#include "state/catalogue.h"
#include "state/tests/sized_run.h"

namespace {

using Groups = SizedRun;

TEST_F(Groups, InitialAllocationGivesEveryArrayOneOfEach) {
  int arrays = 0;
  for_each_sized_array(run(), [&](std::string_view, std::string_view name, const auto& a) {
    ++arrays;
    EXPECT_TRUE(a.allocated()) << name;
  });
  // The exact count matters because a walk that visited nothing would pass the check inside the
  // lambda. It changes with each array added to or taken from the walk.
  EXPECT_EQ(arrays, 142);
  EXPECT_EQ(dims().maxang, 1);  // derived dimensions do not follow their rules yet
  EXPECT_EQ(dims().mprmcns, 1);
  EXPECT_EQ(dims().mresdb_extra, 1);
  EXPECT_EQ(run().pdbnam.npdbfil, 1);

  EXPECT_EQ(run().align.ialn.size(), 1);
  EXPECT_EQ(run().restr.itcsr.extent(1), 7);
  EXPECT_EQ(run().model.idihres.size(), 36);
  const RealArray<2>& gapdst = run().align.gapdst;
  EXPECT_EQ(gapdst.lower(1), 0);
  EXPECT_EQ(gapdst.upper(2), 2);
  EXPECT_EQ(gapdst.size(), 9);
  EXPECT_EQ(run().hash.ientry.size(), 4);
  EXPECT_EQ(run().hash.jentry.size(), 4);
  EXPECT_EQ(run().hash.maxent, 4);

  EXPECT_EQ(run().align.caln(1, 1), '-');
  EXPECT_EQ(run().align.ccaln(1, 1), ' ');
  EXPECT_EQ(run().align2.caln2(1, 1), ' ');
  const mem_common& m = run().mem;
  for (int k = 1; k <= 6; ++k) {
    // view() shows the padding to five characters, while == ignores trailing blanks, so later
    // checks compare with the bare text.
    EXPECT_EQ(m.memrange(1, k, 1).view(), "12@  ");
    EXPECT_EQ(m.memrange(2, k, 1).view(), "12@  ");
    EXPECT_EQ(m.memalnchn(2, k, 1), '#');
    EXPECT_TRUE(m.mematmfull(k, 1) == "56@");
  }
  EXPECT_EQ(t.take_log(), "");
}

TEST_F(Groups, NewAlignmentPositionsAreGaps) {
  dims().maxseq = 3;
  amaxseq(run(), 0);
  dims().maxres = 10;
  amaxres(run(), 0);
  align_common& a = run().align;
  for (int s = 1; s <= 3; ++s)
    for (int i = 1; i <= 10; ++i) {
      // The letters run from b to k, so a kept position differs from both fills, the gap and the
      // blank.
      a.caln(i, s) = char('a' + i);
      a.ialn(i, s) = i;
    }

  dims().maxres = 40;
  amaxres(run(), 0);
  for (int s = 1; s <= 3; ++s)
    for (int i = 1; i <= 40; ++i) {
      EXPECT_EQ(a.caln(i, s), i <= 10 ? char('a' + i) : '-');
      EXPECT_EQ(a.ccaln(i, s), ' ');
      EXPECT_EQ(a.ialn(i, s), i <= 10 ? i : 0);
    }

  // Shrinking drops positions 11 to 40 and must leave the first ten as written.
  dims().maxres = 10;
  amaxres(run(), 0);
  EXPECT_EQ(a.caln.upper(1), 10);
  for (int s = 1; s <= 3; ++s)
    for (int i = 1; i <= 10; ++i) EXPECT_EQ(a.caln(i, s), char('a' + i));

  // gapdst, which nothing uses, keeps its 3 x 3 elements at any MAXRES.
  EXPECT_EQ(a.gapdst.size(), 9);
  EXPECT_EQ(a.gapdst.lower(2), 0);
  EXPECT_EQ(a.gapdst.upper(1), 2);
}

TEST_F(Groups, NewEntriesGetEmptyCacheKeys) {
  dims().maxseq = 3;
  amaxseq(run(), 0);
  mem_common& m = run().mem;
  for (int s = 1; s <= 3; ++s)
    for (int k = 1; k <= 6; ++k) {
      m.memrange(1, k, s) = "A";
      m.memalnchn(1, k, s) = 'B';
      m.mematmfull(k, s) = "file";
    }
  dims().maxseq = 5;
  amaxseq(run(), 0);
  for (int s = 1; s <= 5; ++s)
    for (int k = 1; k <= 6; ++k) {
      // Growth from 3 to 5 makes entries 4 and 5 new; 1 to 3 must keep what was written.
      const bool fresh = s > 3;
      EXPECT_TRUE(m.memrange(1, k, s) == (fresh ? "12@" : "A"));
      EXPECT_TRUE(m.memrange(2, k, s) == "12@");  // every entry got it when it was new
      EXPECT_EQ(m.memalnchn(1, k, s), fresh ? '#' : 'B');
      EXPECT_TRUE(m.mematmfull(k, s) == (fresh ? "56@" : "file"));
    }
  EXPECT_EQ(t.take_log(), "");
}

// MAXSEQ is two more than the entry count: 200 entry codes make 202.
TEST_F(Groups, EntriesBeyondTheStringVariableLimit) {
  dims().maxseq = 202;
  amaxseq(run(), 0);
  EXPECT_EQ(t.take_log(), "");
  // 203 less two is 201 codes, one over the limit. The message does not stop the growth: name
  // still gets 203 elements.
  dims().maxseq = 203;
  amaxseq(run(), 0);
  EXPECT_EQ(t.take_log(),
            "amaxseq_223E> Too small: MVSPRM needed:     201 available:     200\n"
            "amaxseq_974E> An alignment holds at most 200 entries (the values of one STRING variable, such as\n"
            "              ALIGN_CODES); use fewer entries, or split the set and align the parts in turn.\n");
  EXPECT_EQ(run().align.name.size(), 203);
}

TEST_F(Groups, HashTableHoldsFourEntriesPerBucket) {
  dims().nbuckets = 16;
  anbuckets(run(), 0);
  EXPECT_EQ(run().hash.ientry.size(), 64);
  EXPECT_EQ(run().hash.jentry.size(), 64);
  EXPECT_EQ(run().hash.nentries.size(), 16);
  // maxent follows the buckets, 16 x 4 = 64, and so matches the size of ientry and jentry.
  EXPECT_EQ(run().hash.maxent, 64);
}

TEST_F(Groups, FailedResizeIsReportedAndTheGroupGoesOn) {
  dims().maxlic = 5;
  amaxlic(run(), 0);
  intcr_common& ic = run().intcr;
  for (int i = 1; i <= 5; ++i) ic.kar(i) = i;

  dims().maxlic = 50;
  fail_storage_request(3);  // iar, jar, then kar fails
  // The false return tells the caller that the arrays of the group may now differ in size.
  EXPECT_FALSE(amaxlic(run(), 0));
  EXPECT_EQ(t.take_log(), "amaxlic_215E> Dynamic memory allocation failed; status and array:"
                          "       2 kar\n");
  EXPECT_EQ(top().i(topvar::ERROR_STATUS), 1);
  // The failed array keeps its storage and contents; the others grew.
  EXPECT_EQ(ic.kar.upper(1), 5);
  for (int i = 1; i <= 5; ++i) EXPECT_EQ(ic.kar(i), i);
  EXPECT_EQ(ic.iar.upper(1), 50);
  EXPECT_EQ(ic.tar.upper(1), 50);
}

TEST_F(Groups, UnchangedBoundsKeepTheStorage) {
  // Addresses are compared because a reallocation that copied the values would pass a check of
  // contents.
  const int* ialn = run().align.ialn.data();
  const float* x = run().model.x.data();
  amaxres(run(), 0);
  amaxatm(run(), 0);
  EXPECT_EQ(run().align.ialn.data(), ialn);
  EXPECT_EQ(run().model.x.data(), x);
}

TEST_F(Groups, DeallocReleasesEveryArray) {
  dims().maxatm = 30;
  amaxatm(run(), 0);
  dealloc(run());
  for_each_sized_array(run(), [&](std::string_view, std::string_view name, const auto& a) {
    EXPECT_FALSE(a.allocated()) << name;
  });
  // The dimension outlives the storage, so calling the group function again is enough to bring the
  // atom arrays back.
  EXPECT_EQ(dims().maxatm, 30);
  amaxatm(run(), 0);
  for (int i = 1; i <= 30; ++i) EXPECT_EQ(run().model.x(i), 0.0f);
}

}  // namespace
