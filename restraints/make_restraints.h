// MAKE_RESTRAINTS: derives the restraints of the one type RESTRAINT_TYPE
// names and adds them to the restraint set, selected after the restraints
// selected before (APPEND_RESTRAINTS) or alone.
#pragma once

#include <array>
#include <span>
#include <string>
#include <string_view>
#include <vector>

struct Run;

// The 30 restraint types, by code 1..30.
inline constexpr int kRestraintTypes = 30;

// The code of a type word: the list word it equals once its blanks at both
// ends are removed, without regard to case; 0 when none.
int restraint_type_code(std::string_view word);

// The TOP arguments of MAKE_RESTRAINTS, copied once.
struct MakeRsrOptions {
  std::string type;                 // RESTRAINT_TYPE
  bool append = false;              // APPEND_RESTRAINTS
  int nseq = 0;                     // number of ALIGN_CODES
  int restraint_sel_atoms = 1;      // RESTRAINT_SEL_ATOMS
  std::string restraint_option;     // RESTRAINT_OPTION(1)
  float relative_weight_cut = 0.0f; // RELATIVE_WEIGHT_CUT
  bool spline_on_site = false;      // SPLINE_ON_SITE
  float spline_dx = 0.5f;           // SPLINE_DX
  int spline_min_points = 5;        // SPLINE_MIN_POINTS
  float spline_range = 4.0f;        // SPLINE_RANGE
  std::array<float, 2> lennard_jones_switch{}, coulomb_jones_switch{};
  int distance_group = 9;           // DISTANCE_GROUP
  int distance_sd_type = 1;         // DISTANCE_SD_TYPE
  float max_distance = 10.0f;       // MAX_DISTANCE
  std::array<float, 2> distance_sd_scale{0.0f, 1.0f};  // DISTANCE_SD_SCALE
  std::array<bool, 4> nonbonded_exclusions{true, true, false, true};
  bool residue_span_sign = false;   // RESIDUE_SPAN_SIGN
  int accessibility_type = 8;       // ACCESSIBILITY_TYPE
  float radii_factor = 0.82f;       // RADII_FACTOR
  int topology_model = 3;           // TOPOLOGY_MODEL
  int nonbonded_sel_atoms = 1;      // NONBONDED_SEL_ATOMS
  bool intersegment = true;         // INTERSEGMENT
  float contact_shell = 4.0f;       // CONTACT_SHELL
  std::vector<float> restraint_parameters;  // RESTRAINT_PARAMETERS
};

// The arguments of the TOP store.
MakeRsrOptions make_restraints_options(Run& run);

// The driver: type, emptying, derivation, selection and the closing counts.
void make_restraints(Run& run, const MakeRsrOptions& opt);

// Grows the restraint arrays, when needed, so that `restraints` more
// restraints with `atoms` atom and `params` parameter slots fit.
void ensure_restraint_room(Run& run, int restraints, int atoms, int params);
