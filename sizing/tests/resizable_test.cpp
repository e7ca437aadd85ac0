#include "sizing/resizable.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <utility>
#include <vector>

#include <sys/resource.h>
#include <unistd.h>

namespace {

template <class T>
std::vector<T> contents(const Resizable<T, 1>& a) {
  std::vector<T> v;
  for (int i = a.lower(1); i <= a.upper(1); ++i) v.push_back(a(i));
  return v;
}

IntArray<1> one_to_five() {
  IntArray<1> a;
  EXPECT_EQ(alloc(a, {1}, {5}, true), 0);
  for (int i = 1; i <= 5; ++i) a(i) = i;
  return a;
}

TEST(Resizable, Rank1KeepAndFill) {
  struct Case {
    int lo, hi;
    bool keep;
    std::vector<int> want;
  };
  const Case cases[] = {
      {1, 8, true, {1, 2, 3, 4, 5, 0, 0, 0}},
      {1, 3, true, {1, 2, 3}},
      {3, 10, true, {3, 4, 5, 0, 0, 0, 0, 0}},  // values stay with their indices
      {7, 9, true, {0, 0, 0}},                  // no overlap
      {1, 5, true, {1, 2, 3, 4, 5}},
      {1, 5, false, {0, 0, 0, 0, 0}},
      {-2, 2, true, {0, 0, 0, 1, 2}},
  };
  for (const Case& c : cases) {
    IntArray<1> a = one_to_five();
    ASSERT_EQ(alloc(a, {c.lo}, {c.hi}, c.keep), 0);
    EXPECT_EQ(a.lower(1), c.lo);
    EXPECT_EQ(a.upper(1), c.hi);
    EXPECT_EQ(contents(a), c.want) << c.lo << ":" << c.hi << " keep " << c.keep;
  }
}

TEST(Resizable, BadBoundsLeaveTheArrayAlone) {
  IntArray<1> a = one_to_five();
  EXPECT_EQ(alloc(a, {4}, {3}, true), alloc_status::bad_bounds);
  EXPECT_EQ(contents(a), (std::vector<int>{1, 2, 3, 4, 5}));

  IntArray<3> none;
  EXPECT_EQ(alloc(none, {1, 1, 1}, {2, 0, 2}, true), alloc_status::bad_bounds);
  EXPECT_FALSE(none.allocated());
}

TEST(Resizable, FirstAllocationFillsEveryType) {
  RealArray<2> r;
  LogArray<3> l;
  CharArray<2> c;
  TextArray<9, 1> t;
  int status = -1;
  alloc2real(r, 1, 3, 1, 2, true, status);
  EXPECT_EQ(status, 0);
  alloc3log(l, 1, 2, 1, 2, 1, 2, true, status);
  EXPECT_EQ(status, 0);
  alloc2chr(c, 1, 2, 1, 2, true, status);
  EXPECT_EQ(status, 0);
  alloc1chr(t, 1, 4, true, status);
  EXPECT_EQ(status, 0);
  for (float v : r) EXPECT_EQ(v, 0.0f);
  for (bool v : l) EXPECT_FALSE(v);
  for (char v : c) EXPECT_EQ(v, ' ');
  for (const auto& v : t) EXPECT_EQ(v.view(), "         ");
}

TEST(Resizable, Rank2And3KeepTheOverlapByIndex) {
  // One row grows into ten.
  IntArray<2> a;
  alloc(a, {1, 1}, {1, 3}, true);
  a(1, 1) = 11, a(1, 2) = 12, a(1, 3) = 13;
  ASSERT_EQ(alloc(a, {1, 1}, {10, 3}, true), 0);
  for (int j = 1; j <= 3; ++j)
    for (int i = 1; i <= 10; ++i) EXPECT_EQ(a(i, j), i == 1 ? 10 + j : 0);

  // A single column grows.
  RealArray<2> b;
  alloc(b, {1, 1}, {5, 1}, true);
  for (int i = 1; i <= 5; ++i) b(i, 1) = 0.5f * i;
  ASSERT_EQ(alloc(b, {1, 1}, {8, 1}, true), 0);
  for (int i = 1; i <= 8; ++i) EXPECT_EQ(b(i, 1), i <= 5 ? 0.5f * i : 0.0f);

  // Lower bounds 0 in both dimensions: row 0 and column 0 survive growth.
  RealArray<2> g;
  alloc(g, {0, 0}, {3, 3}, true);
  for (int j = 0; j <= 3; ++j)
    for (int i = 0; i <= 3; ++i) g(i, j) = float(10 * i + j);
  ASSERT_EQ(alloc(g, {0, 0}, {5, 5}, true), 0);
  for (int j = 0; j <= 5; ++j)
    for (int i = 0; i <= 5; ++i) EXPECT_EQ(g(i, j), i <= 3 && j <= 3 ? float(10 * i + j) : 0.0f);

  // Rank 3, overlap one index wide in the last dimension, first dimension shrinks.
  IntArray<3> c;
  alloc(c, {1, 1, 1}, {4, 3, 2}, true);
  for (int k = 1; k <= 2; ++k)
    for (int j = 1; j <= 3; ++j)
      for (int i = 1; i <= 4; ++i) c(i, j, k) = 100 * i + 10 * j + k;
  ASSERT_EQ(alloc(c, {1, 1, 2}, {2, 5, 6}, true), 0);
  for (int k = 2; k <= 6; ++k)
    for (int j = 1; j <= 5; ++j)
      for (int i = 1; i <= 2; ++i)
        EXPECT_EQ(c(i, j, k), k == 2 && j <= 3 ? 100 * i + 10 * j + k : 0) << i << j << k;
}

TEST(Resizable, GrowthKeepsEveryBitOfColumnsOfZeros) {
  // Columns of zero bytes are not copied into the zeroed new storage; a
  // negative zero (not a zero byte) and a lone value among zeros are.
  RealArray<2> a;
  alloc(a, {1, 1}, {4, 4}, true);
  a(2, 2) = -0.0f;
  a(4, 3) = 7.0f;
  ASSERT_EQ(alloc(a, {1, 1}, {6, 5}, true), 0);
  for (int j = 1; j <= 5; ++j)
    for (int i = 1; i <= 6; ++i) {
      const float want = i == 4 && j == 3 ? 7.0f : 0.0f;
      EXPECT_EQ(a(i, j), want) << i << j;
      EXPECT_EQ(std::signbit(a(i, j)), i == 2 && j == 2) << i << j;
    }
}

TEST(Resizable, BlocksOnTheHeapAndMappedKeepAndFillAlike) {
  // Sizes on both sides of four pages: small blocks come from the heap,
  // large ones are mapped; growing, shrinking and copying move values across.
  IntArray<1> n;
  CharArray<1> c;
  int last = 0;
  for (int size : {10, 1023, 1024, 5000, 300000, 2000, 3}) {
    ASSERT_EQ(alloc(n, {1}, {size}, true), 0);
    ASSERT_EQ(alloc(c, {1}, {size}, true), 0);
    for (int i = 1; i <= size; ++i) {
      ASSERT_EQ(n(i), i <= last ? i : 0) << size << " " << i;
      ASSERT_EQ(c(i), i <= last ? 'a' + i % 26 : ' ') << size << " " << i;
      n(i) = i;
      c(i) = static_cast<char>('a' + i % 26);
    }
    const IntArray<1> copy = n;
    EXPECT_EQ(contents(copy), contents(n));
    last = size;
  }
}

TEST(Resizable, LayoutIsFirstIndexFastest) {
  IntArray<3> a;
  alloc(a, {0, 1, 2}, {2, 2, 3}, false);
  a(1, 2, 3) = 7;
  // (1-0) + 3 * ((2-1) + 2 * (3-2)) = 10
  EXPECT_EQ(a.data()[10], 7);
  EXPECT_EQ(a.size(), 12);
}

TEST(Resizable, TextElementsKeepTheirLength) {
  TextArray<9, 1> t;
  alloc(t, {1}, {2}, true);
  t(1) = "CA";
  t(2) = "ABCDEFGHIJKL";  // cut to nine characters
  ASSERT_EQ(alloc(t, {1}, {3}, true), 0);
  EXPECT_EQ(t(1).view(), "CA       ");
  EXPECT_TRUE(t(1) == "CA");
  EXPECT_EQ(t(2).view(), "ABCDEFGHI");
  EXPECT_EQ(t(3).view(), "         ");
  EXPECT_EQ(sizeof(t(1)), 9u);
}

TEST(Resizable, FailedRequestLeavesTheArrayAsItWas) {
  IntArray<1> a = one_to_five();
  fail_storage_request(1);
  EXPECT_EQ(alloc(a, {1}, {1000}, true), alloc_status::obtain_failed);
  EXPECT_EQ(contents(a), (std::vector<int>{1, 2, 3, 4, 5}));
  // The hook fires once.
  EXPECT_EQ(alloc(a, {1}, {6}, true), 0);
  EXPECT_EQ(contents(a), (std::vector<int>{1, 2, 3, 4, 5, 0}));
}

// While a refusal is in force every request fails without storage being
// obtained, and the array keeps its storage, bounds and contents.
TEST(Resizable, RefusedStorageFailsEveryRequestWhileInForce) {
  IntArray<1> a = one_to_five();
  {
    const StorageRefusal refused;
    EXPECT_EQ(alloc(a, {1}, {1000}, true), alloc_status::obtain_failed);
    EXPECT_EQ(alloc(a, {1}, {3}, true), alloc_status::obtain_failed);
    EXPECT_EQ(contents(a), (std::vector<int>{1, 2, 3, 4, 5}));
  }
  EXPECT_EQ(alloc(a, {1}, {6}, true), 0);
  EXPECT_EQ(contents(a), (std::vector<int>{1, 2, 3, 4, 5, 0}));
}

// Under a deferral an array whose elements all hold the fill value takes
// its bounds without storage; provide_storage() then gives it storage filled
// as alloc() would have. An array holding values is resized as always, and a
// request that fails fails alike.
TEST(Resizable, DeferredStorageKeepsBoundsUntilProvided) {
  IntArray<1> fresh, zeros, values = one_to_five(), refused;
  TextArray<4, 2> names;
  ASSERT_EQ(alloc(zeros, {1}, {3}, false), 0);
  {
    const StorageDeferral deferral;
    EXPECT_EQ(alloc(fresh, {0}, {9}, true), 0);
    EXPECT_EQ(alloc(zeros, {1}, {4000}, true), 0);
    EXPECT_EQ(alloc(names, {1, 1}, {4, 2}, true), 0);
    EXPECT_EQ(alloc(values, {1}, {7}, true), 0);
    fail_storage_request(1);
    EXPECT_EQ(alloc(refused, {1}, {7}, true), alloc_status::obtain_failed);
    // A deferred array resized again stays deferred.
    EXPECT_EQ(alloc(fresh, {1}, {12}, true), 0);
  }
  for (const IntArray<1>* a : {&fresh, &zeros}) {
    EXPECT_TRUE(a->allocated());
    EXPECT_TRUE(a->deferred());
    EXPECT_EQ(a->data(), nullptr);
  }
  EXPECT_EQ(fresh.lower(1), 1);
  EXPECT_EQ(fresh.extent(1), 12);
  EXPECT_EQ(zeros.size(), 4000);
  EXPECT_TRUE(names.deferred());
  EXPECT_FALSE(values.deferred());
  EXPECT_EQ(contents(values), (std::vector<int>{1, 2, 3, 4, 5, 0, 0}));
  EXPECT_FALSE(refused.allocated());

  // A copy of a deferred array is deferred; a moved-from array has nothing.
  IntArray<1> copy = fresh;
  EXPECT_TRUE(copy.deferred());
  EXPECT_EQ(copy.extent(1), 12);
  IntArray<1> moved = std::move(copy);
  EXPECT_TRUE(moved.deferred());
  EXPECT_FALSE(copy.allocated());
  values = moved;
  EXPECT_TRUE(values.deferred());
  EXPECT_EQ(values.extent(1), 12);

  ASSERT_EQ(provide_storage(fresh), 0);
  EXPECT_FALSE(fresh.deferred());
  EXPECT_EQ(contents(fresh), std::vector<int>(12, 0));
  ASSERT_EQ(provide_storage(names), 0);
  EXPECT_TRUE(names(4, 2) == "");
  EXPECT_EQ(names(1, 1).view(), "    ");
  // Outside a deferral a deferred array grows into storage of its own.
  ASSERT_EQ(alloc(zeros, {1}, {5}, true), 0);
  EXPECT_EQ(contents(zeros), std::vector<int>(5, 0));
}

// The bytes alloc() obtains: the element size times the elements, lower
// bounds counted; a count beyond 64 bits saturates and is refused.
TEST(Resizable, StorageBytesOfBounds) {
  EXPECT_EQ((storage_bytes<int>(Bounds<1>{1}, Bounds<1>{5})), 20);
  EXPECT_EQ((storage_bytes<Chars<9>>(Bounds<2>{0, 1}, Bounds<2>{2, 4})), 9 * 3 * 4);
  EXPECT_EQ((storage_bytes<char>(Bounds<3>{1, 1, 1}, Bounds<3>{4, 9, 2147483647})),
            36 * std::int64_t{2147483647});
  EXPECT_EQ((storage_bytes<Chars<256>>(Bounds<3>{1, 1, 1},
                                       Bounds<3>{2147483647, 2147483647, 2147483647})),
            INT64_MAX);
  TextArray<256, 3> t;
  EXPECT_EQ(alloc(t, {1, 1, 1}, {2147483647, 2147483647, 2147483647}, false),
            alloc_status::obtain_failed);
  EXPECT_FALSE(t.allocated());
}

// The ceiling is the machine's memory and swap, or a limit of the process
// below it (a limit on its data here, set in a child process); the test hook
// overrides both.
TEST(Resizable, StorageCeilingFollowsTheMachineAndTheLimits) {
  const std::int64_t machine = storage_ceiling();
  EXPECT_GE(machine, std::int64_t{sysconf(_SC_PHYS_PAGES)} * sysconf(_SC_PAGESIZE));
  EXPECT_EXIT(
      {
        rlimit data{};
        getrlimit(RLIMIT_DATA, &data);
        data.rlim_cur = std::min<rlim_t>(data.rlim_max, 1 << 30);
        setrlimit(RLIMIT_DATA, &data);
        const std::int64_t limit = static_cast<std::int64_t>(data.rlim_cur);
        std::_Exit(storage_ceiling() == std::min(machine, limit) ? 0 : 1);
      },
      testing::ExitedWithCode(0), "");
  set_storage_ceiling(4096);
  EXPECT_EQ(storage_ceiling(), 4096);
  set_storage_ceiling(0);
  EXPECT_EQ(storage_ceiling(), machine);
}

// A copy owns its storage: the bounds and elements of the original, which
// later changes to either side leave the other alone; a copy onto an array
// of the same element count reuses its storage, onto a larger one takes
// storage of exactly the new size, and a copy of an array without storage
// releases it.
TEST(Resizable, CopiesOwnTheirStorage) {
  IntArray<2> a;
  ASSERT_EQ(alloc(a, {0, 1}, {2, 2}, false), 0);
  a(0, 1) = 7;
  a(2, 2) = 9;

  IntArray<2> b = a;
  EXPECT_EQ(b.lower(1), 0);
  EXPECT_EQ(b.upper(2), 2);
  EXPECT_EQ(b(0, 1), 7);
  EXPECT_EQ(b(2, 2), 9);
  EXPECT_NE(b.data(), a.data());
  b(0, 1) = 1;
  EXPECT_EQ(a(0, 1), 7);

  IntArray<2> same;  // 6 elements in other bounds
  ASSERT_EQ(alloc(same, {1, 1}, {6, 1}, false), 0);
  const int* kept = same.data();
  same = a;
  EXPECT_EQ(same.data(), kept);
  EXPECT_EQ(same.lower(1), 0);
  EXPECT_EQ(same(2, 2), 9);

  IntArray<2> larger;
  ASSERT_EQ(alloc(larger, {1, 1}, {100, 100}, false), 0);
  larger = a;
  EXPECT_EQ(larger.size(), 6);
  EXPECT_EQ(larger(0, 1), 7);

  larger = IntArray<2>{};
  EXPECT_FALSE(larger.allocated());
  IntArray<2> none;
  same = none;
  EXPECT_FALSE(same.allocated());
  EXPECT_EQ(same.size(), 0);
}

// A pool that hands out exact blocks and records every block it gave and got
// back, with the byte counts: each array gives back exactly what it obtained.
struct RecordingPool final : StoragePool {
  std::vector<std::pair<void*, std::size_t>> out;
  int obtained = 0;
  void* obtain(std::size_t bytes) override {
    void* p = std::malloc(bytes);
    out.emplace_back(p, bytes);
    ++obtained;
    return p;
  }
  void give_back(void* p, std::size_t bytes) override {
    const auto it = std::find(out.begin(), out.end(), std::make_pair(p, bytes));
    ASSERT_NE(it, out.end()) << "a block given back with another size or never handed out";
    out.erase(it);
    std::free(p);
  }
};

TEST(Resizable, StorageComesFromAndGoesBackToAnInstalledPool) {
  RecordingPool pool;
  set_storage_pool(&pool);
  {
    RealArray<2> a;
    ASSERT_EQ(alloc(a, {1, 1}, {3, 4}, false), 0);  // zeroed
    EXPECT_EQ(a(3, 4), 0.0f);
    ASSERT_EQ(alloc(a, {1, 1}, {5, 4}, true), 0);   // grown: the old block goes back
    TextArray<4, 1> t;
    ASSERT_EQ(alloc(t, {1}, {7}, false), 0);        // blank-filled
    EXPECT_EQ(t(7), "");
    RealArray<2> b = a;                             // a copy of its own
    RealArray<2> c;
    ASSERT_EQ(alloc(c, {1, 1}, {2, 2}, false), 0);
    c = a;                                          // other size: new block
    EXPECT_EQ(pool.out.size(), 4u);
    b.release();
    EXPECT_EQ(pool.out.size(), 3u);
  }
  EXPECT_TRUE(pool.out.empty());
  EXPECT_EQ(pool.obtained, 6);
  set_storage_pool(nullptr);
}

}  // namespace

// An empty view with no storage behind it gives a blank text.
TEST(Chars, EmptyViewWithoutStorageGivesBlanks) {
  Chars<4> a(std::string_view{});
  EXPECT_EQ(a.view(), "    ");
  a = "CA";
  a = std::string_view{};
  EXPECT_EQ(a.view(), "    ");
}
