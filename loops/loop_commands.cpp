#include "loops/loop_commands.h"

#include <algorithm>
#include <memory>
#include <string>

#include "foundation/messages.h"
#include "loops/loop_builder.h"
#include "loops/loop_library.h"
#include "loops/loop_potentials.h"
#include "state/run.h"
#include "state/top_common.h"

namespace {

// The library and the potentials stay open from one command to the next
// of a run (one model after another): they are read again only when their
// file names change. A library that cannot be had is said once per name.
struct LoopData {
  LoopLibrary library;
  std::string library_name;
  LoopLibraryStatus library_status = LoopLibraryStatus::missing;
  std::string library_why;
  bool library_said = false;
  LoopPotentials potentials;
  std::string potentials_name;
  bool potentials_ok = false;
  std::string potentials_why;
  bool potentials_said = false;
};

LoopData& loop_data() {
  static LoopData data;
  return data;
}

// A library path of a TOP variable: ${LIB} (or $(LIB)) stands for the
// library directory, as in the defaults of top.ini; blanks at the end go.
std::string library_path(const top_common& top, std::string value) {
  while (!value.empty() && value.back() == ' ') value.pop_back();
  for (const char* macro : {"${LIB}", "$(LIB)"}) {
    const std::size_t k = value.find(macro);
    if (k != std::string::npos) value.replace(k, 6, top.lib_dir);
  }
  return value;
}

std::string residue_label(const model_common& m, int i) {
  std::string s(m.resnum(i).view());
  while (!s.empty() && s.front() == ' ') s.erase(s.begin());
  while (!s.empty() && s.back() == ' ') s.pop_back();
  return m.chain(i) == ' ' ? s : s + ":" + std::string(1, m.chain(i));
}

}  // namespace

void act107(Run& run) {
  top_common& top = run.top;
  constexpr int kReadAlignment = 44, kGenerate = 54;
  if (!top.com_ran[kReadAlignment] || !top.com_ran[kGenerate]) {
    wrtmsg(986, "act107");
    return;
  }
  LoopData& d = loop_data();
  const std::string lib_name = library_path(top, top.s(topvar::LOOP_LIBRARY));
  if (lib_name != d.library_name) {
    d.library_name = lib_name;
    d.library_status = open_loop_library(lib_name, d.library, d.library_why);
    d.library_said = false;
  }
  if (d.library_status != LoopLibraryStatus::ok) {
    // Without a library the loops stay as the restraints will build them.
    if (!d.library_said) wrtmsg(987, "act107", {.S = {d.library_why}});
    d.library_said = true;
    return;
  }
  const std::string pot_name = library_path(top, top.s(topvar::LOOP_POTENTIALS));
  if (pot_name != d.potentials_name) {
    d.potentials_name = pot_name;
    d.potentials_ok = read_loop_potentials(pot_name, d.potentials, d.potentials_why);
    d.potentials_said = false;
  }
  if (!d.potentials_ok) {
    if (!d.potentials_said) wrtmsg(988, "act107", {.S = {d.potentials_why}});
    d.potentials_said = true;
    return;
  }

  LoopSettings s;
  s.candidates = std::clamp(top.i(topvar::LOOP_CANDIDATES), 1, 100000);
  for (int k = 0; k < kLoopTerms; ++k)
    if (k < top.len(KIND_REAL, topvar::LOOP_WEIGHTS)) s.weights[std::size_t(k)] = top.r(topvar::LOOP_WEIGHTS, k + 1);
  s.restraint_sd = top.r(topvar::LOOP_SD);
  if (top.len(KIND_REAL, topvar::LOOP_SD) > 1) s.within_sd = top.r(topvar::LOOP_SD, 2);
  const int nseq = top.len(KIND_STRING, topvar::ALIGN_CODES);
  const std::vector<LoopOutcome> outcomes = build_loops(run, d.library, d.potentials, s, nseq);
  int built = 0;
  for (const LoopOutcome& o : outcomes) {
    const std::string range = residue_label(run.model, o.region.first) + "-" + residue_label(run.model, o.region.last);
    if (o.built) {
      ++built;
      wrtmsg(989, "act107", {.I = {o.closed}, .R = {o.stem_rmsd, o.score}, .S = {range, o.source}});
    } else {
      wrtmsg(990, "act107", {.S = {range}});
    }
  }
  wrtmsg(991, "act107", {.I = {built, int(outcomes.size()) - built}});
}
