// Values found for a residue name and an atom name, kept by the names' bytes:
// the atoms of a model repeat a few hundred such pairs, so a look-up that
// makes key texts or scans tables is done once per pair rather than once per
// atom.
#pragma once

#include <array>
#include <cstdint>
#include <cstring>
#include <string_view>

template <class V>
class NamePairMemo {
 public:
  // The key of a residue name of up to four characters and an atom name of
  // four, as the records hold them; false for names of other widths, which
  // are then not kept.
  static bool key(std::string_view resnam, std::string_view atmnam, std::uint64_t& k) {
    if (resnam.size() > 4 || atmnam.size() != 4) return false;
    char bytes[8] = {};
    std::memcpy(bytes, resnam.data(), resnam.size());
    std::memcpy(bytes + 4, atmnam.data(), 4);
    std::memcpy(&k, bytes, 8);
    return true;
  }

  // The value kept under k, or null.
  const V* find(std::uint64_t k) const {
    for (int probe = 0, at = slot(k); probe < kProbes; ++probe, at = (at + 1) & kMask) {
      const Entry& e = table_[static_cast<std::size_t>(at)];
      if (!e.used) return nullptr;
      if (e.key == k) return &e.value;
    }
    return nullptr;
  }

  // Keeps v under k (a key that finds no free slot near its place is simply
  // not kept).
  void keep(std::uint64_t k, const V& v) {
    for (int probe = 0, at = slot(k); probe < kProbes; ++probe, at = (at + 1) & kMask) {
      Entry& e = table_[static_cast<std::size_t>(at)];
      if (!e.used) {
        e = {k, v, true};
        return;
      }
      if (e.key == k) return;
    }
  }

 private:
  static constexpr int kBits = 9;
  static constexpr int kMask = (1 << kBits) - 1;
  static constexpr int kProbes = 8;
  struct Entry {
    std::uint64_t key = 0;
    V value{};
    bool used = false;
  };
  static int slot(std::uint64_t k) {
    return static_cast<int>((k * 0x9E3779B97F4A7C15ull) >> (64 - kBits));
  }
  std::array<Entry, std::size_t{1} << kBits> table_{};
};
