#include "interpreter/lib_keys.h"

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

#include "foundation/messages.h"
#include "foundation/run_end.h"
#include "foundation/units.h"
#include "state/run.h"
#include "state/top_common.h"

namespace {

// Words are separated by blanks and control characters.
bool separates(char c) { return static_cast<unsigned char>(c) <= ' '; }

// The key of a line (its first word) and its value: the rest of the line
// after the blanks that follow the key, without the blanks and control
// characters at its end, so that a path may hold blanks. Neither is cut.
void key_and_value(std::string_view line, std::string& key, std::string& value) {
  size_t k = 0;
  while (k < line.size() && separates(line[k])) ++k;
  const size_t start = k;
  while (k < line.size() && !separates(line[k])) ++k;
  key = std::string(line.substr(start, k - start));
  while (k < line.size() && separates(line[k])) ++k;
  size_t end = line.size();
  while (end > k && separates(line[end - 1])) --end;
  value = std::string(line.substr(k, end - k));
}

struct LibKey {
  const char* key;
  std::string* dest;
};

// Each library key with the name it sets.
template <class F>
void for_each_key(Run& run, F f) {
  const LibKey table[] = {
      {"MESSAGES_LIB", &run.top.messages_lib},    {"RESDIH_LIB", &run.dihlib().dihfil},
      {"RESGRP_LIB", &run.resgrp.grpfil},     {"QFX_INI", &run.qfx_qfx.qfx_ini},
      {"RR_MAT", &run.qfx_dat.rr_mat},               {"MNCHDEF_LIB", &run.qfx_qfx.mnchdef_lib},
      {"FEATS_LIB", &run.lib.feats_lib},         {"RADII_LIB", &run.radii.radfil},
      {"RADII14_LIB", &run.radii.rad14fil},   {"MNCH_LIB", &run.cmpcsr.mnch_lib},
      {"MNCH1_LIB", &run.cmpcsr.mnch1_lib},   {"MNCH2_LIB", &run.cmpcsr.mnch2_lib},
      {"MNCH3_LIB", &run.cmpcsr.mnch3_lib},   {"MNCH4_LIB", &run.cmpcsr.mnch4_lib},
      {"MODPRM_LIB", &run.sigma.amod_lib},    {"MODELS_LIB", &run.lib.models_lib},
      {"ATMEQV_LIB", &run.equiv.atmeqv_lib},  {"SCHED_LIB", &run.sched.schlib},
      {"SSTRUC_LIB", &run.sstruc.ssfil},      {"QFX_LIB", &run.qfx_qfx.qfx_lib},
      {"PDBENT_LIB", &run.lib.pdbent_lib},       {"BIN_TESSARIN", &run.top.bin_dir},
      {"LIB_TESSARIN", &run.top.lib_dir},         {"LIB_TESSARIN", &run.top.install_dir},
  };
  for (const LibKey& k : table) f(k);
}

}  // namespace

void read_lib_keys(std::string_view path, Run& run) {
  // Opened directly: no expansion, no decompression, no search.
  std::string name(path);
  while (!name.empty() && name.back() == ' ') name.pop_back();
  UnitFile file(name.empty() ? nullptr : std::fopen(name.c_str(), "r"), name);
  if (!file.fp) immediate_stop("inienv: cannot open the library-key file named by LIBS_LIB6v1: " + name);
  // A directory opens for reading on Linux and reads as no line at all.
  struct stat st;
  if (fstat(fileno(file.fp), &st) == 0 && S_ISDIR(st.st_mode))
    immediate_stop("inienv: LIBS_LIB6v1 names a directory, not a library-key file: " + name);

  std::string line, key, value;
  while (file.read_line(line)) {
    if (!line.empty() && line[0] == '#') continue;
    key_and_value(line, key, value);
    for_each_key(run, [&](const LibKey& entry) {
      if (key == entry.key) *entry.dest = value;
    });
  }
}

void check_lib_keys(Run& run) {
  std::string_view last;  // LIB_TESSARIN sets two names: reported once
  for_each_key(run, [&](const LibKey& entry) {
    const std::string_view key = entry.key;
    // MNCH4_LIB names a file that nothing reads.
    if (entry.dest->empty() && key != "MNCH4_LIB" && key != last)
      wrtmsg(929, "inienv", {.S = {key, run.top.libs_lib}});
    last = key;
  });
}

std::vector<std::string> build_key_files(std::string_view executable) {
  std::vector<std::string> places;
  std::string dir(executable);
  for (int up = 0; up < 3; ++up) {
    const size_t slash = dir.rfind('/');
    if (slash == std::string::npos || dir.empty()) break;
    dir.resize(slash);
    places.push_back(dir + "/libs.lib");
    places.push_back(dir + "/lib/libs.lib");
    if (dir.empty()) break;
  }
  return places;
}

void inienv(Run& run) {
  const char* named = std::getenv("LIBS_LIB6v1");
  run.top.libs_lib.clear();
  if (named && *named) {
    run.top.libs_lib = named;
  } else {
    // Without the variable: the library-key file of the build this program
    // belongs to, found from where the executable is.
    char exe[4096];
    const ssize_t n = readlink("/proc/self/exe", exe, sizeof exe - 1);
    const auto places = build_key_files(n > 0 ? std::string_view(exe, n) : std::string_view());
    std::string looked;
    for (const std::string& place : places) {
      if (access(place.c_str(), R_OK) == 0) {
        run.top.libs_lib = place;
        break;
      }
      looked += (looked.empty() ? "" : ", ") + place;
    }
    if (run.top.libs_lib.empty())
      immediate_stop("inienv: cannot open the library-key file: LIBS_LIB6v1 is not set and the "
                     "build's library-key file is not in any of: " +
                     (looked.empty() ? std::string("(the executable's directory is unknown)") : looked));
  }
  read_lib_keys(run.top.libs_lib, run);
}
