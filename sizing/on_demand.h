// Storage that costs memory only where it is used. The records hold a few
// large tables (per residue type, per atom-type pair, per TOP variable) of
// which a short run fills a small part or nothing: these types keep that part
// alone in memory, so that a run neither builds nor zeroes what it never
// touches.
#pragma once

#include <cstddef>
#include <array>
#include <cstdlib>
#include <cstring>
#include <new>
#include <span>
#include <string>
#include <type_traits>
#include <vector>

// A row of N strings of which only the leading ones written so far exist.
// Writing element i (0-based) creates the elements up to it, empty; reading
// an element that does not exist gives an empty string, as a row of N empty
// strings would. Creating elements may move the earlier ones, so a reference
// to an element holds only until another element of the same row is written.
template <int N>
class StringRow {
 public:
  static constexpr int capacity = N;

  std::string& operator[](std::size_t i) {
    if (i >= v_.size()) v_.resize(i + 1);
    return v_[i];
  }
  const std::string& operator[](std::size_t i) const { return i < v_.size() ? v_[i] : empty(); }

  // All N elements, contiguous: for the callers that walk the row through a
  // pointer or a span.
  std::span<std::string, N> all() {
    v_.resize(N);
    return std::span<std::string, N>(v_.data(), N);
  }
  // Empties the elements from i on (0-based) that exist.
  void clear_from(std::size_t i) {
    for (; i < v_.size(); ++i) v_[i].clear();
  }
  // The elements that exist.
  std::size_t used() const { return v_.size(); }

  // Equal when every element is, missing elements counting as empty.
  bool operator==(const StringRow& o) const {
    for (std::size_t i = 0; i < N; ++i)
      if ((*this)[i] != o[i]) return false;
    return true;
  }

 private:
  static const std::string& empty() {
    static const std::string e;
    return e;
  }
  std::vector<std::string> v_;
};

// A fixed array of plain numbers (A: a std::array of them, possibly nested),
// zero at the start, whose storage is allocated (zeroed) when it is first
// reached through a non-const path; until then a const read sees zeros. A
// table that a run never fills costs it nothing. Indexing, data(), size(),
// begin(), end(), fill() and comparison work as on A itself. The first
// non-const access allocates, so it must not happen on two threads at once.
template <class A>
class Zeroed {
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
  ~Zeroed() { std::free(p_); }

  A& get() {
    if (!p_) p_ = allocate();
    return *p_;
  }
  const A& get() const { return p_ ? *p_ : zeros(); }
  auto& operator[](std::size_t i) { return get()[i]; }
  const auto& operator[](std::size_t i) const { return get()[i]; }
  auto data() { return get().data(); }
  auto data() const { return get().data(); }
  static constexpr std::size_t size() { return std::tuple_size_v<A>; }
  auto begin() { return get().begin(); }
  auto end() { return get().end(); }
  auto begin() const { return get().begin(); }
  auto end() const { return get().end(); }
  template <class T>
  void fill(const T& value) {
    get().fill(value);
  }
  bool operator==(const Zeroed& o) const { return get() == o.get(); }

 private:
  static A* allocate() {
    // calloc creates the array (an implicit-lifetime type) with every
    // element zero.
    void* p = std::calloc(1, sizeof(A));
    if (!p) throw std::bad_alloc();
    return static_cast<A*>(p);
  }
  static const A& zeros() {
    static A z{};  // not const: kept in zero-filled memory, not in the program file
    return z;
  }
  A* p_ = nullptr;
};
