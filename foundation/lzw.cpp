#include "foundation/lzw.h"

#include <cstdint>
#include <limits>
#include <vector>

namespace {

constexpr int kInitBits = 9;
constexpr int kClear = 256;
constexpr std::size_t kPiece = 1 << 16;  // decoded bytes handed to the sink at once

}  // namespace

LzwStatus unlzw_to(std::string_view data, std::uint64_t max_out,
                   const std::function<bool(std::string_view)>& sink) {
  if (data.size() < 3 || static_cast<unsigned char>(data[0]) != 0x1f ||
      static_cast<unsigned char>(data[1]) != 0x9d)
    return LzwStatus::Corrupt;
  const unsigned flags = static_cast<unsigned char>(data[2]);
  const int maxbits = static_cast<int>(flags & 0x1f);
  const bool block_mode = (flags & 0x80) != 0;
  if ((flags & 0x60) != 0 || maxbits < kInitBits || maxbits > 16) return LzwStatus::Corrupt;
  const long maxmaxcode = 1L << maxbits;

  std::vector<std::uint16_t> prefix(static_cast<size_t>(maxmaxcode), 0);
  std::vector<unsigned char> suffix(static_cast<size_t>(maxmaxcode), 0);
  for (int c = 0; c < 256; ++c) suffix[static_cast<size_t>(c)] = static_cast<unsigned char>(c);

  const auto* in = reinterpret_cast<const unsigned char*>(data.data()) + 3;
  const std::uint64_t total_bits = (static_cast<std::uint64_t>(data.size()) - 3) * 8;
  std::uint64_t pos = 0;  // bit position in the code stream
  int n_bits = kInitBits;
  long maxcode = (1L << n_bits) - 1;
  long free_ent = block_mode ? 257 : 256;
  long codes_in_group = 0;  // codes read since the last change of width
  long oldcode = -1;
  unsigned char finchar = 0;
  std::string out;
  out.reserve(kPiece + maxmaxcode);
  std::string stack;
  std::uint64_t produced = 0;

  // Decoded text goes to the sink a piece at a time.
  auto spill = [&]() {
    produced += out.size();
    if (produced > max_out) return LzwStatus::TooLarge;
    if (!out.empty() && !sink(out)) return LzwStatus::SinkFailed;
    out.clear();
    return LzwStatus::Ok;
  };

  // Codes are written in groups of eight; a change of width (or a clear)
  // skips what is left of the current group.
  auto skip_rest_of_group = [&] {
    if (codes_in_group % 8 != 0) pos += static_cast<std::uint64_t>(8 - codes_in_group % 8) * n_bits;
    codes_in_group = 0;
  };

  for (;;) {
    if (out.size() >= kPiece)
      if (LzwStatus s = spill(); s != LzwStatus::Ok) return s;
    if (free_ent > maxcode) {
      skip_rest_of_group();
      ++n_bits;
      maxcode = n_bits == maxbits ? maxmaxcode : (1L << n_bits) - 1;
    }
    if (pos + static_cast<std::uint64_t>(n_bits) > total_bits) break;
    // Codes are packed low bit first.
    long code = 0;
    for (int b = 0; b < n_bits; ++b) {
      std::uint64_t bit = pos + static_cast<std::uint64_t>(b);
      if ((in[bit >> 3] >> (bit & 7)) & 1) code |= 1L << b;
    }
    pos += static_cast<std::uint64_t>(n_bits);
    ++codes_in_group;

    if (oldcode == -1) {
      if (code >= 256) return LzwStatus::Corrupt;
      oldcode = code;
      finchar = static_cast<unsigned char>(code);
      out.push_back(static_cast<char>(finchar));
      continue;
    }
    if (code == kClear && block_mode) {
      skip_rest_of_group();
      free_ent = 256;  // the next code fills the clear code's own slot, never used
      n_bits = kInitBits;
      maxcode = (1L << n_bits) - 1;
      continue;
    }
    const long incode = code;
    stack.clear();
    if (code >= free_ent) {  // the code being defined right now (KwKwK)
      if (code > free_ent) return LzwStatus::Corrupt;
      stack.push_back(static_cast<char>(finchar));
      code = oldcode;
    }
    while (code >= 256) {
      stack.push_back(static_cast<char>(suffix[static_cast<size_t>(code)]));
      code = prefix[static_cast<size_t>(code)];
    }
    finchar = suffix[static_cast<size_t>(code)];
    stack.push_back(static_cast<char>(finchar));
    out.append(stack.rbegin(), stack.rend());
    if (free_ent < maxmaxcode) {
      prefix[static_cast<size_t>(free_ent)] = static_cast<std::uint16_t>(oldcode);
      suffix[static_cast<size_t>(free_ent)] = finchar;
      ++free_ent;
    }
    oldcode = incode;
  }
  return spill();
}

std::optional<std::string> unlzw(std::string_view data) {
  std::string text;
  const LzwStatus s = unlzw_to(data, std::numeric_limits<std::uint64_t>::max(),
                               [&](std::string_view piece) {
                                 text.append(piece);
                                 return true;
                               });
  if (s != LzwStatus::Ok) return std::nullopt;
  return text;
}
