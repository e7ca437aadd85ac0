/*
 * Turns the file opener's status code into one pointer that callers can test.
 */
#include "interpreter/script_io.h"

#include "foundation/files.h"
#include "foundation/messages.h"
#include "foundation/units.h"

UnitFile* open_old(Units& units, int unit, std::string_view path, int report_mode) {
  // Needed only for the call below; its value is not passed on.
  int compressed = 0;
  if (openf4(units, unit, path, "OLD", "SEQUENTIAL", "FORMATTED", report_mode, 1, compressed) != kOpened)
    return nullptr;
  return units.get(unit);
}
