// Decoding of ".Z" files (adaptive LZW, 9 to 16 bits, with or without the
// block-clear code), done in the program so that no outside command runs.
#pragma once

#include <optional>
#include <string>
#include <string_view>

// The decoded contents of a ".Z" file, or nothing when the data are not a
// well-formed ".Z" stream.
std::optional<std::string> unlzw(std::string_view data);
