// The command line of `tessarin model`: its two forms and its options.
#pragma once

#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "modelling/realignment.h"

namespace modelling {

// The random seed of the first model's refinement; model k takes the seed
// 1000 (k - 1) below it.
inline constexpr int kFirstSeed = -2093;
inline constexpr int kMaxModels = 100;
inline constexpr int kMaxJobs = 1024;

struct ModelOptions {
  bool help = false;
  bool sequence_form = false;  // --sequence: the target's sequence and template files
  RealignRequest realign = RealignRequest::automatic;
  int models = 1;
  int jobs = 0;  // models built side by side; 0: as many as the cores the process may use
  int seed = kFirstSeed;
  bool quiet = false;
  bool trim_termini = false;  // --trim-termini: leave out the chain ends no template covers
  // The alignment form.
  std::string alignment, target, atom_dir;  // atom_dir "" : the alignment's folder
  // The sequence form.
  std::string sequence_file;
  std::vector<std::string> templates;  // FILE or FILE:CHAIN, as given
  std::string output;
};

// A command line read: the options, or why it is refused (`error`; with
// `show_usage` the usage lines go after it).
struct ParsedOptions {
  ModelOptions options;
  std::string error;
  bool show_usage = false;
  bool ok() const { return error.empty() && !show_usage; }
};

// Reads the arguments after the word "model". Options may stand anywhere
// before "--"; after it every argument is a file. --help anywhere before
// "--" asks for the usage alone.
ParsedOptions parse_model_options(std::span<const std::string_view> args);

// The usage lines; with `full`, the options and files written after them.
std::string model_usage(bool full);

// The seed of model k (1-based) of a run whose first seed is `first`.
int model_seed(int first, int k);

}  // namespace modelling
