// Helices predicted for long stretches of the target that no template
// covers, from the weight of the helical main-chain class of each residue
// type.
#pragma once

#include <array>
#include <utility>
#include <vector>

#include "modelling/model_alignment.h"

struct residues_common;
struct cmpcsr_common;

namespace modelling {

// The helical class weight of each one-letter code (index: the character),
// 0 where none is known.
using HelixWeights = std::array<double, 256>;

// The weights of the twenty amino acids from the main-chain class weights
// the program read at start-up (class 1, the helical class A, of the
// residue-type library's types 1-20); empty where the file declared no
// classes.
HelixWeights helix_weights(const residues_common& types, const cmpcsr_common& classes);

// A predicted helix: its first and last residue, counted from 1 over all
// chains of the target.
struct PredictedHelix {
  int first = 0;
  int last = 0;
};

// The helices predicted in the stretches of at least 12 target residues
// that face no residue of any template (insertions and ends), a stretch
// ending at a chain break: every residue whose window of 7 residues within
// the stretch averages a weight of at least 0.55, in runs of at least 8.
std::vector<PredictedHelix> predicted_helices(const ModelAlignment& a, const HelixWeights& w);

}  // namespace modelling
