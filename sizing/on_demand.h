// Storage that costs memory only where it is used. The records hold a few
// large tables (per residue type, per atom-type pair, per TOP variable) of
// which a short run fills a small part or nothing: these types keep that part
// alone in memory, so that a run neither builds nor zeroes what it never
// touches.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <new>
#include <span>
#include <string>
#include <type_traits>
#include <vector>

// A row of N elements of which only the leading ones written so far exist.
// Writing element i (0-based) creates the elements up to it, each at its
// default value; reading an element that does not exist gives the default
// value, as a row of N default elements would. Creating elements may move the
// earlier ones, so a reference to an element holds only until another element
// of the same row is written. A row that nothing was written to holds no
// memory and its record is not written when it is built.
template <class T, int N>
class GrowingRow {
 public:
  static constexpr int capacity = N;

  T& operator[](std::size_t i) {
    if (i >= v_.size()) v_.resize(i + 1);
    return v_[i];
  }
  const T& operator[](std::size_t i) const { return i < v_.size() ? v_[i] : absent(); }

  // All N elements, contiguous: for the callers that walk the row through a
  // pointer or a span.
  std::span<T, N> all() {
    v_.resize(N);
    return std::span<T, N>(v_.data(), N);
  }
  // Room for the first n elements (at most N) in one allocation, so that
  // writing them in turn moves nothing.
  void reserve(std::size_t n) { v_.reserve(std::min(n, static_cast<std::size_t>(N))); }
  // Sets the elements from i on (0-based) that exist back to their default.
  void clear_from(std::size_t i) {
    for (; i < v_.size(); ++i) v_[i] = T{};
  }
  // The elements that exist.
  std::size_t used() const { return v_.size(); }
  static constexpr std::size_t size() { return N; }

  // Equal when every element is, missing elements counting as default ones.
  bool operator==(const GrowingRow& o) const {
    for (std::size_t i = 0; i < N; ++i)
      if (!((*this)[i] == o[i])) return false;
    return true;
  }

 private:
  static const T& absent() {
    static const T d{};
    return d;
  }
  std::vector<T> v_;
};

// A row of N strings (see GrowingRow).
template <int N>
using StringRow = GrowingRow<std::string, N>;

// Zeroed memory of n bytes whose pages are not written: a large block is
// mapped fresh from the system (zero already), a small one comes from calloc.
// Throws std::bad_alloc when there is no memory.
void* zero_pages_allocate(std::size_t n);
// Gives back a block of n bytes from zero_pages_allocate.
void zero_pages_free(void* p, std::size_t n);

// The access of a std::array A through the get() of a holder D that keeps
// the array elsewhere: indexing, data(), size(), begin(), end() and fill()
// work as on A itself.
template <class D, class A>
class ArrayAccess {
 public:
  auto& operator[](std::size_t i) { return self().get()[i]; }
  const auto& operator[](std::size_t i) const { return self().get()[i]; }
  auto data() { return self().get().data(); }
  auto data() const { return self().get().data(); }
  static constexpr std::size_t size() { return std::tuple_size_v<A>; }
  auto begin() { return self().get().begin(); }
  auto end() { return self().get().end(); }
  auto begin() const { return self().get().begin(); }
  auto end() const { return self().get().end(); }
  template <class T>
  void fill(const T& value) {
    self().get().fill(value);
  }

 private:
  D& self() { return static_cast<D&>(*this); }
  const D& self() const { return static_cast<const D&>(*this); }
};

// A fixed array of plain numbers (A: a std::array of them, possibly nested),
// zero at the start, whose storage is allocated (zeroed) when it is first
// reached through a non-const path; until then a const read sees zeros. A
// table that a run never fills costs it nothing. Indexing, data(), size(),
// begin(), end(), fill() and comparison work as on A itself. The first
// non-const access allocates, so it must not happen on two threads at once.
template <class A>
class Zeroed : public ArrayAccess<Zeroed<A>, A> {
  static_assert(std::is_trivially_copyable_v<A>, "plain numbers only");

 public:
  Zeroed() = default;
  Zeroed(const Zeroed& o) { *this = o; }
  Zeroed& operator=(const Zeroed& o) {
    if (this != &o) {
      if (o.p_)
        std::memcpy(&get(), o.p_, sizeof(A));
      else if (p_)
        std::memset(static_cast<void*>(p_), 0, sizeof(A));
    }
    return *this;
  }
  ~Zeroed() { zero_pages_free(p_, sizeof(A)); }

  A& get() {
    if (!p_) p_ = allocate();
    return *p_;
  }
  const A& get() const { return p_ ? *p_ : zeros(); }
  bool operator==(const Zeroed& o) const { return get() == o.get(); }

 private:
  // The zero bytes create the array (an implicit-lifetime type) with every
  // element zero; a large table takes fresh pages, of which only those
  // written cost memory.
  static A* allocate() { return static_cast<A*>(zero_pages_allocate(sizeof(A))); }
  static const A& zeros() {
    static A z{};  // not const: kept in zero-filled memory, not in the program file
    return z;
  }
  A* p_ = nullptr;
};

// Storage of a fixed array A of any elements (texts, lists) whose elements
// start at their default value, allocated and built when the array is first
// reached through a non-const path; until then a const read sees a default
// array. Indexing, data(), size(), begin(), end(), fill() and comparison work
// as on A itself. The first non-const access allocates, so it must not happen
// on two threads at once.
template <class A>
class OnDemand : public ArrayAccess<OnDemand<A>, A> {
 public:
  OnDemand() = default;
  OnDemand(const OnDemand& o) { *this = o; }
  OnDemand& operator=(const OnDemand& o) {
    if (this != &o) {
      if (o.p_)
        get() = *o.p_;
      else if (p_)
        *p_ = defaults();
    }
    return *this;
  }
  ~OnDemand() { delete p_; }

  A& get() {
    if (!p_) p_ = new A();
    return *p_;
  }
  const A& get() const { return p_ ? *p_ : defaults(); }
  bool operator==(const OnDemand& o) const { return get() == o.get(); }

 private:
  static const A& defaults() {
    static const A d{};
    return d;
  }
  A* p_ = nullptr;
};

// N plain numbers, zero at the start, held outside the record in memory from
// zero_pages_allocate: the pages that the program never writes are never
// touched. Indexing, data(), size(), begin(), end(), fill(), copying and
// comparison work as on a std::array.
template <class T, std::size_t N>
class ZeroArray {
  static_assert(std::is_trivially_copyable_v<T>, "plain numbers only");

 public:
  ZeroArray() : p_(allocate()) {}
  ZeroArray(const ZeroArray& o) : p_(allocate()) { *this = o; }
  ZeroArray& operator=(const ZeroArray& o) {
    if (this != &o) std::memcpy(static_cast<void*>(p_), o.p_, N * sizeof(T));
    return *this;
  }
  ~ZeroArray() { zero_pages_free(p_, N * sizeof(T)); }

  T& operator[](std::size_t i) { return p_[i]; }
  const T& operator[](std::size_t i) const { return p_[i]; }
  T* data() { return p_; }
  const T* data() const { return p_; }
  static constexpr std::size_t size() { return N; }
  T* begin() { return p_; }
  T* end() { return p_ + N; }
  const T* begin() const { return p_; }
  const T* end() const { return p_ + N; }
  void fill(const T& value) { std::fill(p_, p_ + N, value); }
  // Every element zero again, from fresh zero memory: no page is written.
  void clear() {
    T* fresh = allocate();
    zero_pages_free(p_, N * sizeof(T));
    p_ = fresh;
  }
  bool operator==(const ZeroArray& o) const { return std::equal(p_, p_ + N, o.p_); }

 private:
  // The zero bytes create the elements (implicit-lifetime types), every one
  // zero.
  static T* allocate() { return static_cast<T*>(zero_pages_allocate(N * sizeof(T))); }
  T* p_;
};
