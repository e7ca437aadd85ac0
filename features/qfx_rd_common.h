// Reading the feature tables.
#pragma once

#include <string>

struct qfx_rd_common {
  std::string qfxform;  // form of the feature-table files, 20 characters
};
