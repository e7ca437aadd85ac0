// Disulfide bridges patched into the model: from the model's own coordinates
// (PATCH_SS_MODEL) and from the bridges of the aligned templates
// (PATCH_SS_TEMPLATES). Both apply the patch DISU to each pair and then
// rebuild the dihedral atom lists.
#pragma once

struct Run;

// PATCH_SS_MODEL: every pair of residues whose SG atoms, both with
// coordinates, lie closer than 2.5 A.
void patch_ss_model(Run& run);

// PATCH_SS_TEMPLATES: the bridges of the accepted templates (entries 1 to
// n - 1) carried through the alignment onto model cysteines (entry n); the
// first bridge that names a residue wins.
void patch_ss_templates(Run& run);
