// One run: every global record of the system, owned by one object.  Each
// member is named after its record without the "_common" suffix.
#pragma once

#include <cstddef>
#include <new>

#include "foundation/random.h"
#include "foundation/sys_routines.h"
#include "foundation/units.h"
#include "sizing/dynamic_allocation_common.h"
#include "state/align2_common.h"
#include "state/align_common.h"
#include "state/atmcls_common.h"
#include "state/cmpcsr_common.h"
#include "state/deferred.h"
#include "state/dihlib_common.h"
#include "state/hash_common.h"
#include "state/intcr_common.h"
#include "state/lib_common.h"
#include "state/md_common.h"
#include "state/mem_common.h"
#include "state/mkilst_common.h"
#include "state/model2_common.h"
#include "state/model_common.h"
#include "state/opt_common.h"
#include "state/param_common.h"
#include "state/pdbnam_common.h"
#include "state/pseudo_common.h"
#include "state/qfx_dat_common.h"
#include "state/qfx_qfx_common.h"
#include "state/qfx_rd_common.h"
#include "state/radii_common.h"
#include "state/residues_common.h"
#include "state/restr_common.h"
#include "state/sched_common.h"
#include "state/seqsearch_common.h"
#include "state/sigma_common.h"
#include "state/sstruc_common.h"
#include "state/symmetry_common.h"
#include "state/top_common.h"
#include "state/topol_common.h"

struct Run {
  // The constructors of the records and the start-up write nearly every page
  // of a run: the pages of one made with new are asked for at once, before
  // the constructors run, instead of one page fault at a time.
  static void* operator new(std::size_t size) {
    void* memory = ::operator new(size);
    prefault_pages(memory, size);
    return memory;
  }
  static void operator delete(void* memory) noexcept { ::operator delete(memory); }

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

  // Set while a command runs that never reaches the arrays sized by MAXATM
  // or MAXIMP (the atoms of the models, the topology lists, the internal
  // coordinates, the pair list and its hash): a growth of MAXRES or MAXATM
  // then leaves their storage deferred (StorageDeferral), and
  // storage_deferred says so until provide_deferred_storage() runs before
  // the next command that may use them.
  bool atom_arrays_idle = false;
  bool storage_deferred = false;

  // Library records filled at start-up.
  residues_common residues;
  DeferredRecord<dihlib_common> dihlib;  // its entries parsed when first asked for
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

// Sets the number of sequences (selector 1: N_SEQUENCES, ALIGN_CODES and
// ATOM_FILES; otherwise their second-alignment forms) after an alignment
// command has changed them.
void updcod(Run& run, int value, int selector);

// Points the log state at this run's records.
void attach_log(Run& run);
