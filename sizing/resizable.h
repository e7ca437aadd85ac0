// The resizable array: the form of every large array of the global records.
//
// Resizable<T, Rank> holds elements of type T in rank 1 to 3, with a lower and
// an upper bound per dimension, first index fastest (column order).  Access is
// by the array's own indices, honouring the lower bounds: a(i), a(i, j),
// a(i, j, k).  Hot loops take data() once, outside the loop; the element
// (i, j, k) lies at (i - l1) + e1 * ((j - l2) + e2 * (k - l3)).
//
// Element types:
//   int          32-bit integer, fill 0            (report letter I)
//   float        single-precision real, fill 0.0   (report letter R)
//   bool         logical, fill false               (report letter L)
//   char         text of length 1, fill ' '        (report letter S)
//   Chars<N>     text of fixed length N > 1, fill N blanks (report letter S)
// Texts of length 1 (the alignment's character matrix caln, chain
// identifiers) are plain char, so a column of caln is a contiguous run of
// chars; longer texts (4-character atom names, 256-character file names) are
// Chars<N>, N chars stored in place with no heap string per element.
//
// Only the sizing subsystem allocates and resizes these arrays (alloc() and
// the allocNtype operations below); every other subsystem reads and writes
// elements within the current bounds.  An array has storage or none; an
// array without storage has no elements and must not be indexed.
#pragma once

#include <algorithm>
#include <array>
#include <cassert>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <string_view>
#include <type_traits>

// A text of exactly N characters, blank-padded.  Assigning cuts or pads with
// blanks; comparison with a text ignores trailing blanks on both sides.
template <int N>
struct Chars {
  static_assert(N > 1, "texts of length 1 are plain char");
  static constexpr int length = N;
  std::array<char, N> c;

  Chars() { c.fill(' '); }
  Chars(std::string_view s) { assign(s); }
  Chars& operator=(std::string_view s) {
    assign(s);
    return *this;
  }
  void assign(std::string_view s) {
    const std::size_t n = std::min<std::size_t>(s.size(), N);
    // An empty view may hold no storage at all (a null pointer), which
    // memcpy must not be given even for no bytes.
    if (n > 0) std::memcpy(c.data(), s.data(), n);
    std::fill(c.begin() + n, c.end(), ' ');
  }
  // All N characters, trailing blanks included.
  std::string_view view() const { return {c.data(), static_cast<std::size_t>(N)}; }
  // The text without its trailing blanks.
  std::string_view trimmed() const {
    std::size_t n = N;
    while (n > 0 && c[n - 1] == ' ') --n;
    return {c.data(), n};
  }
  std::string str() const { return std::string(trimmed()); }
  bool operator==(std::string_view s) const {
    while (!s.empty() && s.back() == ' ') s.remove_suffix(1);
    return trimmed() == s;
  }
  // (memcmp of a constant length compiles to a few word compares; the
  // array's own == calls memcmp, which the searches of parameter and atom
  // names by text spend most of their time in.)
  bool operator==(const Chars& o) const { return std::memcmp(c.data(), o.c.data(), N) == 0; }
};

static_assert(sizeof(Chars<4>) == 4 && alignof(Chars<256>) == 1, "texts are stored in place");

// Per element type: fill value, bytes counted by the memory report, type
// letter of the report.
template <class T>
struct ElementTraits;
template <>
struct ElementTraits<int> {
  static constexpr int fill = 0;
  static constexpr int bytes = 4;
  static constexpr char letter = 'I';
};
template <>
struct ElementTraits<float> {
  static constexpr float fill = 0.0f;
  static constexpr int bytes = 4;
  static constexpr char letter = 'R';
};
template <>
struct ElementTraits<bool> {
  static constexpr bool fill = false;
  static constexpr int bytes = 4;  // counted as a 32-bit logical
  static constexpr char letter = 'L';
};
template <>
struct ElementTraits<char> {
  static constexpr char fill = ' ';
  static constexpr int bytes = 1;
  static constexpr char letter = 'S';
};
template <int N>
struct ElementTraits<Chars<N>> {
  static inline const Chars<N> fill{};
  static constexpr int bytes = N;
  static constexpr char letter = 'S';
};

// Storage comes already zeroed: a block under four pages from the C allocator,
// a larger one mapped fresh from the system, so the pages of a large array that
// is never written are never touched (under the address sanitizer every
// block comes from the heap).
//
// A process that resizes the same arrays over and over (a fuzz target, which
// grows the arrays for every input and restores them after) can install a
// pool that keeps released storage for reuse. The pool must be installed
// before any array has storage and stay installed: storage is given back to
// whoever would have handed it out.
struct StoragePool {
  // Storage for `bytes` bytes, or null when none can be had.
  virtual void* obtain(std::size_t bytes) = 0;
  // Storage obtained for `bytes` bytes is no longer used.
  virtual void give_back(void* p, std::size_t bytes) = 0;

 protected:
  ~StoragePool() = default;
};
void set_storage_pool(StoragePool* pool);

// Storage of `bytes` bytes, uninitialised or zeroed; null when none can be had.
void* obtain_storage(std::size_t bytes);
void* obtain_zeroed_storage(std::size_t bytes);
// Whether zeroed storage of `bytes` bytes comes as fresh pages that nothing
// has touched yet (mapped from the system): zeros copied into it would make
// it take memory for nothing.
bool zeroed_storage_untouched(std::size_t bytes);
void release_storage(void* p, std::size_t bytes);

// Whether the bytes from p on are all zero. Taken 64 bytes at a time, their
// words or-ed together (a loop the compiler turns into vector operations): a
// growth looks at every byte of an array it keeps, most often all of them
// zero.
inline bool all_zero_bytes(const void* p, std::size_t bytes) {
  const auto* c = static_cast<const unsigned char*>(p);
  constexpr std::size_t kBlock = 64;
  std::size_t k = 0;
  for (; k + kBlock <= bytes; k += kBlock) {
    std::uint64_t w[kBlock / sizeof(std::uint64_t)];
    std::memcpy(w, c + k, kBlock);
    std::uint64_t any = 0;
    for (const std::uint64_t x : w) any |= x;
    if (any != 0) return false;
  }
  for (; k < bytes; ++k)
    if (c[k] != 0) return false;
  return true;
}

// Releases storage of the byte count it was obtained for.
struct StorageDeleter {
  std::size_t bytes = 0;
  void operator()(void* p) const { release_storage(p, bytes); }
};

template <class T, int Rank>
struct Resizable {
  static_assert(std::is_trivially_copyable_v<T> && std::is_trivially_destructible_v<T>);
  static_assert(Rank >= 1 && Rank <= 3, "rank 1 to 3");
  using value_type = T;
  static constexpr int rank = Rank;

  std::unique_ptr<T[], StorageDeleter> store;  // null: no storage
  std::array<int, Rank> lo{};      // bounds, valid while allocated
  std::array<int, Rank> hi{};
  std::array<std::int64_t, Rank> stride{};  // elements per step in each dimension
  std::int64_t origin = 0;         // offset of index (0, 0, 0)
  std::int64_t count = 0;          // elements held

  Resizable() = default;
  // The moved-from array has no bounds and no elements.
  Resizable(Resizable&& o) noexcept { *this = std::move(o); }
  Resizable& operator=(Resizable&& o) noexcept {
    if (this != &o) {
      store = std::move(o.store);
      lo = o.lo;
      hi = o.hi;
      stride = o.stride;
      origin = o.origin;
      count = o.count;
      o.release();
    }
    return *this;
  }
  // A copy has the bounds and elements of the original in storage of its
  // own, so that a record, arrays and all, can be restored from a saved
  // state. Storage of the same element count is reused, so restoring an
  // array whose size did not change allocates nothing.
  Resizable(const Resizable& o) { *this = o; }
  Resizable& operator=(const Resizable& o) {
    if (this == &o) return *this;
    if (!o.allocated() || o.deferred()) {
      release();
      if (o.deferred()) take_bounds(o);
      return *this;
    }
    if (!allocated() || deferred() || count != o.count) {
      const std::size_t bytes = static_cast<std::size_t>(o.count) * sizeof(T);
      store = {static_cast<T*>(obtain_storage(bytes)), StorageDeleter{bytes}};
      if (!store) {
        release();
        throw std::bad_alloc();
      }
    }
    std::memcpy(static_cast<void*>(store.get()), o.store.get(),
                static_cast<std::size_t>(o.count) * sizeof(T));
    take_bounds(o);
    return *this;
  }

  // Whether the array has bounds: its storage, or storage deferred (below).
  bool allocated() const { return count > 0; }
  // Whether the array has its bounds but no storage yet: every element holds
  // the fill value, and none may be reached until provide_storage() has
  // given it storage.
  bool deferred() const { return count > 0 && !store; }
  int lower(int d) const { return lo[d - 1]; }
  int upper(int d) const { return hi[d - 1]; }
  // Extent of dimension d (1-based); 0 without storage.
  int extent(int d) const { return allocated() ? hi[d - 1] - lo[d - 1] + 1 : 0; }
  std::int64_t size() const { return count; }
  T* data() { return store.get(); }
  const T* data() const { return store.get(); }
  T* begin() { return store.get(); }
  T* end() { return store.get() + count; }
  const T* begin() const { return store.get(); }
  const T* end() const { return store.get() + count; }

  std::int64_t offset(int i) const requires(Rank == 1) {
    assert(allocated() && i >= lo[0] && i <= hi[0]);
    return i + origin;
  }
  std::int64_t offset(int i, int j) const requires(Rank == 2) {
    assert(allocated() && i >= lo[0] && i <= hi[0] && j >= lo[1] && j <= hi[1]);
    return i + stride[1] * j + origin;
  }
  std::int64_t offset(int i, int j, int k) const requires(Rank == 3) {
    assert(allocated() && i >= lo[0] && i <= hi[0] && j >= lo[1] && j <= hi[1] &&
           k >= lo[2] && k <= hi[2]);
    return i + stride[1] * j + stride[2] * k + origin;
  }
  T& operator()(int i) requires(Rank == 1) { return store[offset(i)]; }
  const T& operator()(int i) const requires(Rank == 1) { return store[offset(i)]; }
  T& operator()(int i, int j) requires(Rank == 2) { return store[offset(i, j)]; }
  const T& operator()(int i, int j) const requires(Rank == 2) { return store[offset(i, j)]; }
  T& operator()(int i, int j, int k) requires(Rank == 3) { return store[offset(i, j, k)]; }
  const T& operator()(int i, int j, int k) const requires(Rank == 3) {
    return store[offset(i, j, k)];
  }

  // Whether index i of dimension d lies within the bounds.
  bool contains(int d, int i) const { return allocated() && i >= lo[d - 1] && i <= hi[d - 1]; }

  // The bounds of o, without its elements.
  void take_bounds(const Resizable& o) {
    lo = o.lo;
    hi = o.hi;
    stride = o.stride;
    origin = o.origin;
    count = o.count;
  }

  // Drops the storage; the array then has no bounds and no elements.
  void release() {
    store.reset();
    lo = {};
    hi = {};
    stride = {};
    origin = 0;
    count = 0;
  }
};

// Short names for the element types of the records.
template <int Rank>
using IntArray = Resizable<int, Rank>;
template <int Rank>
using RealArray = Resizable<float, Rank>;
template <int Rank>
using LogArray = Resizable<bool, Rank>;
template <int Rank>
using CharArray = Resizable<char, Rank>;  // texts of length 1
template <int N, int Rank>
using TextArray = Resizable<Chars<N>, Rank>;

// Bounds of an allocate-or-resize request, one per dimension; the rank is
// taken from the array.
template <int Rank>
using Bounds = std::type_identity_t<std::array<int, Rank>>;

// Status of an allocate-or-resize call.
namespace alloc_status {
inline constexpr int done = 0;
inline constexpr int release_failed = 1;   // cannot occur: releasing storage never fails here
inline constexpr int obtain_failed = 2;    // new storage not obtained; the array is unchanged
inline constexpr int bad_bounds = 3;       // an upper bound below its lower bound; nothing done
inline constexpr int copy_failed = 4;      // cannot occur: the overlap is copied without a saved copy
inline constexpr int copy_release_failed = 5;  // cannot occur
}  // namespace alloc_status

// Test hook: the n-th storage request from now (1 = the next) fails as if the
// system had no memory; 0 disarms.  Returns true when the current request is
// the one to fail, or when storage is refused (below).
void fail_storage_request(int n);
bool storage_request_fails();

// While one of these exists, every storage request of alloc() fails as if the
// system had no memory: a growth that cannot be afforded runs its group
// allocations through the path of a failed allocation without obtaining or
// touching anything.
class StorageRefusal {
 public:
  StorageRefusal();
  ~StorageRefusal();
  StorageRefusal(const StorageRefusal&) = delete;
  StorageRefusal& operator=(const StorageRefusal&) = delete;
};

// While one of these exists, alloc() gives an array whose elements all hold
// the fill value (or that has no storage) its new bounds without storage
// when it would fill the new storage with the fill value: the array is
// deferred (Resizable::deferred()) until provide_storage() is called. A
// growth made for a command that never reaches some arrays thus costs them
// no storage and no touched pages, while their bounds, and every count and
// report made from them, are those of the growth. A request that fails (a
// refusal, the test hook above) fails as without deferral.
class StorageDeferral {
 public:
  StorageDeferral();
  ~StorageDeferral();
  StorageDeferral(const StorageDeferral&) = delete;
  StorageDeferral& operator=(const StorageDeferral&) = delete;
};
bool storage_deferral_on();

// The most storage, in bytes, that the process can be given: the smaller of
// the machine's memory plus swap and the process's limits on its address
// space and data (where set).
std::int64_t storage_ceiling();
// Test hook: storage_ceiling() answers `bytes` instead; 0 gives back the
// machine's figure.
void set_storage_ceiling(std::int64_t bytes);

// Bytes of storage for an array of T with bounds lo:hi, every upper bound at
// least its lower bound; INT64_MAX when the count does not fit in 64 bits.
// alloc() obtains exactly this, and a growth reckons its cost by it.
template <class T, std::size_t Rank>
std::int64_t storage_bytes(const std::array<int, Rank>& lo, const std::array<int, Rank>& hi) {
  constexpr std::int64_t most = INT64_MAX;
  std::int64_t bytes = sizeof(T);
  for (std::size_t d = 0; d < Rank; ++d) {
    const std::int64_t ext = std::int64_t{hi[d]} - lo[d] + 1;
    if (ext > most / bytes) return most;
    bytes *= ext;
  }
  return bytes;
}

// Allocate or resize: gives the array exactly the bounds lo:hi.  With keep on,
// every element whose indices lie within both the old and the new bounds keeps
// its value (values stay with their indices, also when a lower bound moves);
// every other element holds the fill value of its type.  With fill off (for
// an array whose owner writes every element before reading it) the elements
// not kept are left as zero bytes, and a text array's storage is first
// touched by its owner's writes.  Returns the status.
//
// The new storage is obtained before the old is released and the overlap is
// copied straight across, so a request that cannot be met (status 2) leaves
// the array with its old storage, bounds and contents: no caller is left with
// an array whose bounds promise more than it holds.  The old and the new
// array exist together for the length of one call, which is no more than a
// separate saved copy of the overlap would need when an array only grows or
// only shrinks.
// Whether T's fill value is stored as blanks (texts) rather than zero bytes.
template <class T>
inline constexpr bool blank_filled = std::is_same_v<T, char> || std::is_class_v<T>;

// Fresh storage of `bytes` bytes for elements of T: each element its fill
// value, or zero bytes with fill off; null when none can be had.
template <class T>
T* fresh_storage(std::size_t bytes, bool fill) {
  if constexpr (blank_filled<T>) {
    if (fill) {
      T* p = static_cast<T*>(obtain_storage(bytes));
      if (p) std::memset(static_cast<void*>(p), ' ', bytes);
      return p;
    }
  }
  return static_cast<T*>(obtain_zeroed_storage(bytes));  // 0, 0.0 and false
}

// Whether every element of the array holds its fill value (an array without
// storage counts as such).
template <class T, int Rank>
bool holds_only_fill(const Resizable<T, Rank>& a) {
  if (!a.allocated() || a.deferred()) return true;
  const std::size_t bytes = static_cast<std::size_t>(a.count) * sizeof(T);
  if constexpr (blank_filled<T>) {
    const char* c = reinterpret_cast<const char*>(a.data());
    return std::all_of(c, c + bytes, [](char x) { return x == ' '; });
  } else {
    return all_zero_bytes(a.data(), bytes);
  }
}

// Gives a deferred array its storage, every element its fill value; an
// array with storage or without bounds is left as it is. Returns the status
// (alloc_status::obtain_failed leaves the array deferred).
template <class T, int Rank>
int provide_storage(Resizable<T, Rank>& a) {
  if (!a.deferred()) return alloc_status::done;
  const std::size_t bytes = static_cast<std::size_t>(a.count) * sizeof(T);
  T* p = fresh_storage<T>(bytes, true);
  if (!p) return alloc_status::obtain_failed;
  a.store = std::unique_ptr<T[], StorageDeleter>(p, StorageDeleter{bytes});
  return alloc_status::done;
}

template <class T, int Rank>
int alloc(Resizable<T, Rank>& a, const Bounds<Rank>& lo, const Bounds<Rank>& hi, bool keep,
          bool fill = true) {
  for (int d = 0; d < Rank; ++d)
    if (hi[d] < lo[d]) return alloc_status::bad_bounds;

  std::array<std::int64_t, Rank> ext{};
  for (int d = 0; d < Rank; ++d) ext[d] = std::int64_t{hi[d]} - lo[d] + 1;
  const std::int64_t reckoned = storage_bytes<T>(lo, hi);
  const std::int64_t n = reckoned / static_cast<std::int64_t>(sizeof(T));

  const std::size_t bytes = static_cast<std::size_t>(reckoned);
  if (reckoned == INT64_MAX || storage_request_fails()) return alloc_status::obtain_failed;
  const bool defer = fill && storage_deferral_on() && (!keep || holds_only_fill(a));
  std::unique_ptr<T[], StorageDeleter> fresh(defer ? nullptr : fresh_storage<T>(bytes, fill),
                                             StorageDeleter{bytes});
  if (!defer && !fresh) return alloc_status::obtain_failed;

  Resizable<T, Rank> b;
  b.store = std::move(fresh);
  b.lo = lo;
  b.hi = hi;
  b.count = n;
  std::int64_t s = 1;
  b.origin = 0;
  for (int d = 0; d < Rank; ++d) {
    b.stride[d] = s;
    b.origin -= s * lo[d];
    s *= ext[d];
  }

  if (keep && a.allocated() && !a.deferred() && !defer) {
    std::array<int, Rank> olo{}, ohi{};
    bool overlap = true;
    for (int d = 0; d < Rank; ++d) {
      olo[d] = std::max(a.lo[d], lo[d]);
      ohi[d] = std::min(a.hi[d], hi[d]);
      if (ohi[d] < olo[d]) overlap = false;
    }
    if (overlap) {
      // Copy the overlap run by run along the first dimension; dimensions
      // beyond the rank count as 0:0 with stride 0.
      std::array<int, 3> l3{}, h3{};
      std::array<std::int64_t, 3> as{}, bs{};
      for (int d = 0; d < Rank; ++d) {
        l3[d] = olo[d];
        h3[d] = ohi[d];
        as[d] = a.stride[d];
        bs[d] = b.stride[d];
      }
      // Runs of zero bytes are left out where the new storage starts as
      // untouched zero pages, which then stay untouched; into storage from
      // the heap every run is copied, which costs no more than looking.
      const std::int64_t run = std::int64_t{ohi[0]} - olo[0] + 1;
      const bool zeroed = !blank_filled<T> && zeroed_storage_untouched(bytes);
      for (int k = l3[2]; k <= h3[2]; ++k)
        for (int j = l3[1]; j <= h3[1]; ++j) {
          const T* from = a.store.get() + (olo[0] + as[1] * j + as[2] * k + a.origin);
          if (zeroed && all_zero_bytes(from, static_cast<std::size_t>(run) * sizeof(T))) continue;
          std::copy_n(from, run, b.store.get() + (olo[0] + bs[1] * j + bs[2] * k + b.origin));
        }
    }
  }
  a = std::move(b);
  return alloc_status::done;
}

// The twelve allocate-or-resize operations, one per element type and rank,
// with the status as their last argument.  The character operations serve
// every text length.
inline void alloc1int(IntArray<1>& a, int l1, int u1, bool keep, int& status) {
  status = alloc(a, {l1}, {u1}, keep);
}
inline void alloc2int(IntArray<2>& a, int l1, int u1, int l2, int u2, bool keep, int& status) {
  status = alloc(a, {l1, l2}, {u1, u2}, keep);
}
inline void alloc3int(IntArray<3>& a, int l1, int u1, int l2, int u2, int l3, int u3, bool keep,
                      int& status) {
  status = alloc(a, {l1, l2, l3}, {u1, u2, u3}, keep);
}
inline void alloc1real(RealArray<1>& a, int l1, int u1, bool keep, int& status) {
  status = alloc(a, {l1}, {u1}, keep);
}
inline void alloc2real(RealArray<2>& a, int l1, int u1, int l2, int u2, bool keep, int& status) {
  status = alloc(a, {l1, l2}, {u1, u2}, keep);
}
inline void alloc3real(RealArray<3>& a, int l1, int u1, int l2, int u2, int l3, int u3, bool keep,
                       int& status) {
  status = alloc(a, {l1, l2, l3}, {u1, u2, u3}, keep);
}
inline void alloc1log(LogArray<1>& a, int l1, int u1, bool keep, int& status) {
  status = alloc(a, {l1}, {u1}, keep);
}
inline void alloc2log(LogArray<2>& a, int l1, int u1, int l2, int u2, bool keep, int& status) {
  status = alloc(a, {l1, l2}, {u1, u2}, keep);
}
inline void alloc3log(LogArray<3>& a, int l1, int u1, int l2, int u2, int l3, int u3, bool keep,
                      int& status) {
  status = alloc(a, {l1, l2, l3}, {u1, u2, u3}, keep);
}
template <class C>
void alloc1chr(Resizable<C, 1>& a, int l1, int u1, bool keep, int& status) {
  status = alloc(a, {l1}, {u1}, keep);
}
template <class C>
void alloc2chr(Resizable<C, 2>& a, int l1, int u1, int l2, int u2, bool keep, int& status) {
  status = alloc(a, {l1, l2}, {u1, u2}, keep);
}
template <class C>
void alloc3chr(Resizable<C, 3>& a, int l1, int u1, int l2, int u2, int l3, int u3, bool keep,
               int& status) {
  status = alloc(a, {l1, l2, l3}, {u1, u2, u3}, keep);
}
