/*
 * Opens a binary loop library by mapping it read-only and checking it before any caller sees its
 * arrays. open_loop_library closes whatever was open, maps the file and hands the bytes to
 * parse_loop_library, which checks header, length and chain table and then points the section
 * pointers straight into the image. Nothing is copied, so those pointers die with the mapping,
 * which close_loop_library or the destructor releases.
 */
#include "loops/loop_library.h"

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr char kMagic[8] = {'T', 'E', 'S', 'L', 'O', 'O', 'P', 'S'};
constexpr std::size_t kHeader = 32;
// Must equal the size of LoopChain (two 32-bit numbers and an 8-byte name), because the records
// are read through that type.
constexpr std::size_t kChainBytes = 16;
// Bytes per residue: CA (6), N and C (12), type (1), flags (1).
constexpr std::size_t kResidueBytes = 20;

// Assembles the number byte by byte, so neither the host's byte order nor the alignment of p
// matters: bytes 01 00 00 00 give 1.
std::uint32_t u32(const unsigned char* p) {
  return std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8 | std::uint32_t(p[2]) << 16 |
         std::uint32_t(p[3]) << 24;
}

}  // namespace

LoopLibrary::~LoopLibrary() { close_loop_library(*this); }

// Sets the fields of lib only after every check has passed, so a failure leaves them as they were.
// It never sets lib.map: the image stays the caller's, who must keep it alive while the pointers
// are used.
LoopLibraryStatus parse_loop_library(const unsigned char* data, std::size_t bytes, LoopLibrary& lib,
                                     std::string& why) {
  if (bytes < kHeader || std::memcmp(data, kMagic, sizeof kMagic) != 0) {
    why = "not a loop library (no TESLOOPS header)";
    return LoopLibraryStatus::not_a_library;
  }
  const std::uint32_t version = u32(data + 8);
  if (version != kLoopLibraryVersion) {
    why = "loop library version " + std::to_string(version) + ", this program reads version " +
          std::to_string(kLoopLibraryVersion) + ": make it again";
    return LoopLibraryStatus::wrong_version;
  }
  // The sections are read in place as the host's integers: the file is
  // little-endian, and a host of the other order would read it wrong.
  std::uint32_t order = 0;
  // Unlike u32, this copy keeps the host's own order: file bytes 04 03 02 01 give 0x01020304 only
  // on a little-endian host.
  std::memcpy(&order, data + 12, 4);
  if (order != 0x01020304u) {
    why = "loop library of another byte order";
    return LoopLibraryStatus::not_a_library;
  }
  const std::uint32_t nchain = u32(data + 16), nres = u32(data + 20), scale = u32(data + 24);
  if (scale == 0 || scale > 4096) {
    why = "loop library with a coordinate scale of " + std::to_string(scale);
    return LoopLibraryStatus::not_a_library;
  }
  // For example, 2 chains and 100 residues need 32 + 32 + 2000 = 2064 bytes; a longer file is
  // refused as well as a shorter one.
  const std::size_t need = kHeader + std::size_t(nchain) * kChainBytes + std::size_t(nres) * kResidueBytes;
  if (bytes != need) {
    why = "loop library of " + std::to_string(bytes) + " bytes where its header asks for " +
          std::to_string(need) + (bytes < need ? " (cut short)" : "");
    return LoopLibraryStatus::truncated;
  }
  const unsigned char* p = data + kHeader;
  const auto* chains = reinterpret_cast<const LoopChain*>(p);
  // Every chain must lie within the residues and follow the one before.
  std::uint64_t next = 0;
  for (std::uint32_t k = 0; k < nchain; ++k) {
    const std::uint32_t first = u32(p + k * kChainBytes), length = u32(p + k * kChainBytes + 4);
    // If the first chain holds residues 0 to 59, the second must start at 60. The sum is taken in
    // 64 bits so that a huge length cannot wrap round and pass.
    if (first != next || std::uint64_t(first) + length > nres) {
      why = "loop library chain " + std::to_string(k + 1) + " out of place";
      return LoopLibraryStatus::not_a_library;
    }
    next = std::uint64_t(first) + length;
  }
  if (next != nres) {
    why = "loop library whose chains do not cover its residues";
    return LoopLibraryStatus::not_a_library;
  }
  p += std::size_t(nchain) * kChainBytes;
  lib.nchain = nchain;
  lib.nres = nres;
  lib.scale = float(scale);
  lib.chains = chains;
  lib.ca = reinterpret_cast<const std::int16_t*>(p);
  p += std::size_t(nres) * 6;
  lib.nc = reinterpret_cast<const std::int16_t*>(p);
  p += std::size_t(nres) * 12;
  lib.aa = p;
  p += nres;
  lib.flags = p;
  return LoopLibraryStatus::ok;
}

LoopLibraryStatus open_loop_library(std::string_view path, LoopLibrary& lib, std::string& why) {
  close_loop_library(lib);
  lib.path = std::string(path);
  const int fd = ::open(lib.path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    why = "no loop library " + lib.path;
    return errno == ENOENT ? LoopLibraryStatus::missing : LoopLibraryStatus::unreadable;
  }
  struct stat st;
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    why = "the loop library " + lib.path + " is not a file";
    return LoopLibraryStatus::unreadable;
  }
  const std::size_t bytes = std::size_t(st.st_size);
  // mmap refuses a length of zero, so an empty file is reported here as cut short.
  if (bytes < kHeader) {
    ::close(fd);
    why = "the loop library " + lib.path + " is cut short (" + std::to_string(bytes) + " bytes)";
    return LoopLibraryStatus::truncated;
  }
  // The mapping stays valid after the descriptor is closed, so no descriptor is kept in lib.
  void* map = mmap(nullptr, bytes, PROT_READ, MAP_PRIVATE, fd, 0);
  ::close(fd);
  if (map == MAP_FAILED) {
    why = "the loop library " + lib.path + " cannot be mapped";
    return LoopLibraryStatus::unreadable;
  }
  const LoopLibraryStatus s = parse_loop_library(static_cast<const unsigned char*>(map), bytes, lib, why);
  if (s != LoopLibraryStatus::ok) {
    munmap(map, bytes);
    lib.chains = nullptr;
    why = lib.path + ": " + why;
    return s;
  }
  // Only now does lib own the mapping; on the failure paths map is still null and there is nothing
  // for a later close to unmap.
  lib.map = map;
  lib.bytes = bytes;
  return s;
}

// Resets the fields after unmapping, so closing twice is harmless. The path is kept.
void close_loop_library(LoopLibrary& lib) {
  if (lib.map) munmap(lib.map, lib.bytes);
  lib.map = nullptr;
  lib.bytes = 0;
  lib.nchain = lib.nres = 0;
  lib.chains = nullptr;
  lib.ca = lib.nc = nullptr;
  lib.aa = lib.flags = nullptr;
}
