// The program's version text (banner, written files that name the program).
#pragma once

#include <string_view>

inline constexpr std::string_view kVersion = "TESSARIN 6v1, 17 Jan 2002";
