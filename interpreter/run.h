// One run: every global record of the system, owned by one object.  Each
// member is named after its record without the "_common" suffix.
#pragma once

#include "aligners/seqsearch_common.h"
#include "alignment/align2_common.h"
#include "alignment/align_common.h"
#include "features/mem_common.h"
#include "features/qfx_dat_common.h"
#include "features/qfx_qfx_common.h"
#include "features/qfx_rd_common.h"
#include "foundation/pdbnam_common.h"
#include "foundation/random.h"
#include "foundation/units.h"
#include "interpreter/top_common.h"
#include "objective/pseudo_common.h"
#include "optimization/md_common.h"
#include "optimization/opt_common.h"
#include "optimization/sched_common.h"
#include "residues/atmcls_common.h"
#include "residues/cmpcsr_common.h"
#include "residues/model2_common.h"
#include "residues/dihedral_library.h"
#include "residues/lib_common.h"
#include "residues/model_common.h"
#include "residues/radii.h"
#include "residues/residue_types.h"
#include "residues/sigma_equiv.h"
#include "residues/sstruc_resgrp.h"
#include "restraints/hash_common.h"
#include "restraints/restr_common.h"
#include "restraints/symmetry_common.h"
#include "sizing/dynamic_allocation_common.h"
#include "topology/intcr_common.h"
#include "topology/mkilst_common.h"
#include "topology/param_common.h"
#include "topology/topol_common.h"

struct Run {
  top_common top;
  Units units;

  dynamic_allocation_common dynamic_allocation;  // the array dimensions
  model_common model;
  model2_common model2;
  align_common align;
  align2_common align2;
  qfx_dat_common qfx_dat;
  mem_common mem;
  mkilst_common mkilst;
  intcr_common intcr;
  restr_common restr;
  hash_common hash;
  symmetry_common symmetry;
  opt_common opt;
  sched_common sched;
  md_common md;
  atmcls_common atmcls;
  cmpcsr_common cmpcsr;
  seqsearch_common seqsearch;
  pdbnam_common pdbnam;
  ranlib_common ranlib;  // state of the random-number generators
  pseudo_common pseudo;  // pseudo-atom definitions
  topol_common topol;    // residue topology library
  param_common param;    // parameter library

  // Library records filled at start-up.
  residues_common residues;
  dihlib_common dihlib;
  resgrp_common resgrp;
  radii_common radii;
  special_common special;
  sstruc_common sstruc;
  sigma_common sigma;
  equiv_common equiv;
  lib_common lib;
  qfx_qfx_common qfx_qfx;
  qfx_rd_common qfx_rd;
};

// Points the log state at this run's records.
void attach_log(Run& run);
