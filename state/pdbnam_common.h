// The PDB entry list.
// The arrays are sized by the dimensions of the run (bounds in the comments)
// and allocated and resized only by the sizing subsystem.
#pragma once

#include "sizing/resizable.h"

struct pdbnam_common {
  int npdbfil = 1;  // NPDBFIL: rows of the list

  TextArray<128, 1> pdbfil;  // (NPDBFIL)
  TextArray<5, 1> pdblst;  // (NPDBFIL)
};
