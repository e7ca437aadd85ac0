// Secondary-structure references (reference CA-CA distances of a window and
// assignment thresholds per kind of secondary structure) and residue groups
// (blocks of lines, each line one group of residue codes).
#pragma once

#include <array>
#include <string>
#include <string_view>

#include "state/sstruc_common.h"

void rdsslib(sstruc_common& ss, int unit, std::string_view path);
void rdresgrp(resgrp_common& grp, int unit, std::string_view path);
