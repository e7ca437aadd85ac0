// Coordinate transfer: every model atom gets the mean position and B value of
// the atoms of the same name in the template residues aligned with its
// residue; an atom without such a partner loses its coordinates, for the
// builder to place. With a cluster cutoff only the largest cluster of each
// residue's template copies contributes.
#pragma once

#include <string>
#include <vector>

struct Run;
struct align_common;
struct model_common;
struct qfx_dat_common;

// The clusters of the template copies of model residue r (templates 1 to n,
// compared at the same residue index without superposition, by RMS
// deviation or, unless `rmsd`, by the largest displacement): each a list of
// templates in increasing order, the largest first.
std::vector<std::vector<int>> resclust(const qfx_dat_common& dat, int r, int n, float cutoff,
                                       bool rmsd);

// What TRANSFER_XYZ reads of the TOP variables.
struct TransferOptions {
  float cluster_cut = -1.0f;   // CLUSTER_CUT: above 0, cluster each residue's copies
  std::string cluster_option;  // CLUSTER_OPTION: "RMSD", or the largest displacement
};

// The transfer from the templates (entries 1 to nseq - 1, read beforehand)
// onto the model (entry nseq). Templates the reader did not accept give
// nothing. With no template at all the coordinates stay as they were.
void transfer_xyz(Run& run, const TransferOptions& options, int nseq);

// TRANSFER_XYZ.
