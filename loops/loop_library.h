// The loop library: protein backbones (N, CA, C of every residue, its type,
// secondary structure and whether it is bonded to the next residue) in one
// binary file that is memory-mapped read-only, so that a run reads only the
// pages a search touches and several runs share them. The format is written
// by lib/tools/make_loop_library.py and described in docs/files.md.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

// One chain of the library: its residues first .. first + length - 1.
struct LoopChain {
  std::uint32_t first = 0, length = 0;
  char name[8];  // PDB code, blank, chain; blank padded
};

// An open library. Coordinates are int16 in 1/scale A; the arrays point
// into the mapping and live as long as it does.
struct LoopLibrary {
  LoopLibrary() = default;
  LoopLibrary(const LoopLibrary&) = delete;
  LoopLibrary& operator=(const LoopLibrary&) = delete;
  ~LoopLibrary();

  void* map = nullptr;     // the mapping (nullptr while closed)
  std::size_t bytes = 0;   // its length
  std::string path;        // the file it maps
  std::uint32_t nchain = 0, nres = 0;
  float scale = 64.0f;     // coordinate units per A
  const LoopChain* chains = nullptr;
  const std::int16_t* ca = nullptr;  // x, y, z per residue
  const std::int16_t* nc = nullptr;  // N x, y, z then C x, y, z per residue
  const std::uint8_t* aa = nullptr;  // 0-19 for A C D E F G H I K L M N P Q R S T V W Y, 20 other
  const std::uint8_t* flags = nullptr;  // bit 0 bonded to the next residue; bits 1-2 secondary structure
};

// The outcome of opening a library.
enum class LoopLibraryStatus { ok, missing, unreadable, not_a_library, wrong_version, truncated };

inline constexpr std::uint32_t kLoopLibraryVersion = 1;
inline constexpr std::uint8_t kBondedToNext = 1;

// Maps the file read-only and checks its header and length; on failure the
// library stays closed and why says what is wrong (for the log).
LoopLibraryStatus open_loop_library(std::string_view path, LoopLibrary& lib, std::string& why);

// Unmaps the library (nothing when it is closed).
void close_loop_library(LoopLibrary& lib);

// Checks a library image held in memory (the fuzz target's entry and the
// reader's own check): fills the section pointers of lib from the image.
LoopLibraryStatus parse_loop_library(const unsigned char* data, std::size_t bytes, LoopLibrary& lib,
                                     std::string& why);
