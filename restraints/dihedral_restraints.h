// Dihedral restraints from the feature tables (MAKE_RESTRAINTS PHI_DIHEDRAL,
// PSI_DIHEDRAL, OMEGA_DIHEDRAL, CHI1_DIHEDRAL .. CHI5_DIHEDRAL): one
// multi-Gaussian per model residue over the library classes of its dihedral,
// the class weights read from the table for each template aligned to the
// residue.
#pragma once

#include <span>
#include <string>
#include <vector>

#include "restraints/densities.h"

struct Run;
struct MakeRsrOptions;

// The settings of the statistical restraints that the driver's options do
// not carry, read from the TOP store.
struct StatRsrOptions {
  bool basis_pdf_only = false;  // BASIS_PDF_ONLY
  int binormal_mode = 1;        // BINORMAL_MODE
  int qfx_index = 1;            // QFX_INDEX
  std::vector<std::string> distance_atoms{"CA", "CA"};  // DISTANCE_ATOMS
  bool local = false;           // RESTRAINT_OPTION(1) is the word LOCAL
};
StatRsrOptions stat_rsr_options(Run& run, const MakeRsrOptions& opt);

// What the template rows of one model residue are built from.
struct TemplateTables {
  std::vector<TemplateRow> rows;  // one per template with a residue there
  DensityTable dens;              // their densities over the dependent bins
  std::vector<int> bins;          // work vector of the bins
};

// Fills one row per template 1..nseq-1 that has a residue at the model
// residue's alignment position p: identity with the target, densities from
// the table (bins of the independent features by the template residue and
// the model residue i), local similarity. Returns the number of rows.
int template_rows(Run& run, int i, int p, int nseq, std::span<const float> prior,
                  TemplateTables& t);

// Loads the table of type `code` for the derivation (entries 1..nseq, the
// target last). False, after the messages, when nothing can be derived.
bool prepare_table(Run& run, int code, int nseq, const StatRsrOptions& s, const MakeRsrOptions& opt);

// The dihedral restraints of type code 1..8 of every model residue.
void make_dihedral_restraints(Run& run, const MakeRsrOptions& opt, int code);
