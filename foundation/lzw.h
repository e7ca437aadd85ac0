// Decoding of ".Z" files (adaptive LZW, 9 to 16 bits, with or without the
// block-clear code), done in the program so that no outside command runs.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

enum class LzwStatus { Ok, Corrupt, TooLarge, SinkFailed };

// Decodes data and hands the decoded text to sink in pieces (each piece is
// valid only during the call); sink returns false to stop. More than
// max_out decoded bytes stop the decoding with TooLarge, so a small crafted
// file cannot expand without bound.
LzwStatus unlzw_to(std::string_view data, std::uint64_t max_out,
                   const std::function<bool(std::string_view)>& sink);

// The decoded contents of a ".Z" file, or nothing when the data are not a
// well-formed ".Z" stream.
std::optional<std::string> unlzw(std::string_view data);
