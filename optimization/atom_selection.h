// Atom selection sets of the model.
#pragma once

struct model_common;

// Selection set 1 becomes every atom 1 to natmps (pseudo atoms included) and
// every residue: natsel(1) = natm, natselp = natmps.
void pickall(model_common& mdl);
