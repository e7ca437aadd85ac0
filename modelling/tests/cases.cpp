/*
 * Reads a file below TESSARIN_SOURCE_DIR in binary mode, so its line ends reach the tests
 * unchanged.
 */
#include "modelling/tests/cases.h"

#include <fstream>
#include <sstream>

namespace modelling::cases {

std::string source_file(const std::string& relative) {
  std::ifstream in(std::string(TESSARIN_SOURCE_DIR) + "/" + relative, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

}  // namespace modelling::cases
