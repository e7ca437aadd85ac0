// Test support for the force-field libraries: a run with the shipped residue
// types, radius tables and atom classes, and the shipped topology, submodel
// and parameter libraries read into it on request.
#pragma once

#include <string>

#include "residues/atom_classes.h"
#include "residues/radii.h"
#include "residues/residue_types.h"
#include "residues/tests/lib_test_util.h"
#include "state/groups.h"
#include "state/growth.h"
#include "topology/parameters_read.h"
#include "topology/topology_read.h"

inline std::string shipped(const char* name) { return std::string(TESSARIN_SOURCE_DIR "/lib/") + name; }

// The start-up libraries a force-field library builds on.
inline void load_base_libraries(::Run& run) {
  inialloc(run, 0);
  read_restyp_lib(run.residues, 11, shipped("restyp.lib"));
  radii_common& r = run.radii;
  rdvdw(11, shipped("radii.lib"), r.typnam, r.radtyp, r.ntyp, r.nmod);
  rdvdw(11, shipped("radii14.lib"), r.typn14, r.rad14, r.ntyp14, r.nmod14);
  read_atom_classes(run.atmcls, 11, shipped("atmcls.lib"), true);
  update_mattmod_mgrpatm(run, 0, 0, 0);
  read_atom_classes(run.atmcls, 11, shipped("atmcls.lib"), false);
}

// A parameter file read as READ_PARAMETERS reads it: counting pass, sizing
// of the class-restraint arrays, storing pass.
inline void read_parameter_file(::Run& run, const std::string& path, bool append) {
  restr_common& r = run.restr;
  const int nacsr = r.nacsr, nattcsr = r.nattcsr, nprmacns = r.nprmacns;
  read_parameters(11, path, append, run.param, r, run.atmcls, run.radii, true);
  update_maxacns(run, 0, 0, 0, 0);
  r.nacsr = nacsr;
  r.nattcsr = nattcsr;
  r.nprmacns = nprmacns;
  read_parameters(11, path, append, run.param, r, run.atmcls, run.radii, false);
}

// The shipped force field: topology, submodels and parameters.
inline void load_shipped_force_field(::Run& run) {
  read_topology(11, shipped("topology.lib"), false, run.topol, run.residues, run.radii);
  rdmodtop(11, shipped("submodels.lib"), run.topol, run.residues);
  read_parameter_file(run, shipped("parameters.lib"), false);
}

// True when the log holds a warning or an error.
inline bool warned(const std::string& log) {
  return log.find("W> ") != std::string::npos || log.find("E> ") != std::string::npos;
}

// A library test whose run holds the start-up libraries the force field
// builds on.
class ForceFieldTest : public LibraryTest {
 protected:
  void SetUp() override {
    LibraryTest::SetUp();
    load_base_libraries(t.run());
    t.take_log();
  }
  topol_common& top() { return t.run().topol; }
};
