// Pseudo atoms joining the model's atom list.
#pragma once

struct model_common;
struct pseudo_common;

// Appends the pseudo atoms after the real atoms: natmps = natm + npsd, and
// pseudo atom k (atom natm + k) takes the residue of its first defining atom,
// the name "PSD" and atom type 0. A first defining atom outside the model
// gives residue 0. The model's atom arrays must hold natm + npsd atoms.
void psdjob(model_common& mdl, const pseudo_common& psd);
