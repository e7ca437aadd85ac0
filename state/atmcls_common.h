// The atom classes.
// The arrays are sized by the dimensions of the run (bounds in the comments)
// and allocated and resized only by the sizing subsystem.
#pragma once

#include "sizing/resizable.h"

struct atmcls_common {
  int nattmod = 0;  // entries of the atom-class table
  int ngrpatm = 0;  // atom classes

  TextArray<9, 1> attmod;  // (MATTMOD)
  TextArray<5, 1> grpatm;  // (MGRPATM)
  IntArray<1> iatmgrp;  // (MATTMOD)
  IntArray<1> iattmod;  // (MGRPATM)
};
