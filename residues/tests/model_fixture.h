// Test support for the model readers and writers: the residue-type library
// of the source tree, a model held in plain vectors, and temporary files.
#pragma once

#include <gtest/gtest.h>

#include <array>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "residues/model_read.h"
#include "residues/model_write.h"
#include "residues/residue_types.h"

inline std::string temp_file(const std::string& stem) {
  const auto* info = testing::UnitTest::GetInstance()->current_test_info();
  return testing::TempDir() + "/" + info->test_suite_name() + "_" + info->name() + "_" + stem;
}

inline std::string write_temp(const std::string& stem, const std::string& text) {
  std::string path = temp_file(stem);
  std::ofstream(path, std::ios::binary) << text;
  return path;
}

inline std::string slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// The text with every run of blanks made one blank (message lines pad their
// numbers).
inline std::string squeeze(const std::string& s) {
  std::string r;
  for (char c : s)
    if (c != ' ' || r.empty() || r.back() != ' ') r += c;
  return r;
}

// The directory of the real structures, or "" when this checkout has none.
inline std::string data_dir() {
  namespace fs = std::filesystem;
  if (fs::is_directory(TESSARIN_DATA_DIR "/structures")) return TESSARIN_DATA_DIR;
  if (const char* env = std::getenv("TESSARIN_DATA_DIR"))
    if (fs::is_directory(std::string(env) + "/structures")) return env;
  return "";
}

inline residues_common& restyp_lib() {
  static residues_common res = [] {
    residues_common r;
    read_restyp_lib(r, 11, TESSARIN_SOURCE_DIR "/lib/restyp.lib");
    return r;
  }();
  return res;
}

// A model in vectors with room for maxatm atoms and maxres residues.
struct VecModel {
  std::vector<float> x, y, z, biso, charge, radii;
  std::vector<AtomName> atmnam;
  std::vector<ResName> resnam;
  std::vector<ResNum> resnum;
  std::vector<char> chain;
  std::vector<int> irestyp, iatmr1, iresatm;
  std::array<int, 30> iress1{}, iress2{}, iatms2{};
  int natm = 0, nres = 0, nsegm = 0;
  std::string header = std::string(80, ' ');
  std::vector<Chars<3>> hetnam;

  VecModel(int maxatm = 20000, int maxres = 4000) { resize(maxatm, maxres); }
  void resize(int maxatm, int maxres) {
    for (auto* v : {&x, &y, &z, &biso, &charge, &radii}) v->assign(maxatm, 0.0f);
    atmnam.assign(maxatm, AtomName());
    iresatm.assign(maxatm, 0);
    resnam.assign(maxres, ResName());
    resnum.assign(maxres, ResNum());
    chain.assign(maxres, ' ');
    irestyp.assign(maxres, 0);
    iatmr1.assign(maxres, 0);
  }
  ModelFields fields() {
    ModelFields m;
    m.x = x, m.y = y, m.z = z, m.biso = biso, m.charge = charge;
    m.atmnam = atmnam, m.resnam = resnam, m.resnum = resnum, m.chain = chain;
    m.irestyp = irestyp, m.iatmr1 = iatmr1, m.iresatm = iresatm;
    m.iress1 = iress1, m.iress2 = iress2, m.iatms2 = iatms2;
    m.natm = &natm, m.nres = &nres, m.nsegm = &nsegm, m.header = &header;
    m.hetnam = &hetnam;
    return m;
  }
  ModelOut out() const {
    ModelOut o;
    o.x = x, o.y = y, o.z = z, o.biso = biso, o.charge = charge, o.radii = radii;
    o.resnam = resnam, o.resnum = resnum, o.chain = chain, o.atmnam = atmnam;
    o.iresatm = iresatm;
    o.natm = natm, o.nres = nres;
    o.segends = std::span<const int>(iatms2.data(), static_cast<std::size_t>(nsegm));
    return o;
  }
  // Reads a file in both passes as READ_MODEL does.
  void read(const std::string& path, const std::string& format, AtomSwitches sw = {},
            ResRange range = {}, std::span<const HeldResidue> held = {}) {
    ModelFields f = fields();
    read_model(11, path, f, format, sw, restyp_lib(), range, true);
    resize(std::max<int>(natm + 200, 1), std::max<int>(nres + 30, 1));
    f = fields();
    read_model(11, path, f, format, sw, restyp_lib(), range, false, held);
  }
};
