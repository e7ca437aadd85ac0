#include "foundation/units.h"

UnitFile::~UnitFile() {
  if (fp && fp != stdout && fp != stderr && fp != stdin) std::fclose(fp);
}

bool Units::is_open(int unit) const {
  return unit >= 0 && unit <= MAXUNIT && files[unit] != nullptr;
}

UnitFile* Units::get(int unit) {
  return is_open(unit) ? files[unit].get() : nullptr;
}

void Units::close(int unit) {
  if (unit >= 0 && unit <= MAXUNIT) files[unit].reset();
}

void Units::close_all() {
  for (auto& f : files) f.reset();
}
