// Main-chain conformation classes: the Ramachandran-region table (class of
// every 10-degree phi-psi cell per residue type), the class means, spreads and
// correlations, and the class weights by residue type and neighbours.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "residues/library_file.h"
#include "sizing/fixed_table.h"

struct residues_common;

using RegionTable = FixedTable<std::int16_t, 36, 36, 21>;
using ClassAngles = FixedTable<float, 6, 2, 150>;
using ClassCorrelations = FixedTable<float, 6, 150>;

// A region file read and its class symbols taken (message 274), its table
// left for fill_regions.
struct RegionText {
  LibraryText text;
  std::string symbols;
  int classes = 0;
};
RegionText read_region_file(int unit, std::string_view path, int& nmnchcls, std::string& mnchsym);
// The class of every cell for each residue type (messages 255, 271, 272).
void fill_regions(const residues_common& res, const RegionText& r, RegionTable& mnchreg);

// Reads the region table: the class symbols, their count, and the class of
// every cell for each residue type (messages 274, 255, 271, 272).
void rdtarnel(const residues_common& res, int unit, std::string_view path, RegionTable& mnchreg,
              int& nmnchcls, std::string& mnchsym);

// Reads the class file: means and spreads (radians unless keep_degrees is 1)
// and correlations of each class of each residue type; sets the class count.
void rdclass(const residues_common& res, int unit, std::string_view path, ClassAngles& mnchtab1,
             ClassAngles& mnchtab3, ClassCorrelations& mnchtab2, int& ncls, int keep_degrees = 0);

// A weight file read, its head checked and its class count taken (messages
// 258, 261 and 223), its weight lines left for fill_weights1 or fill_weights2.
struct WeightText {
  LibraryText text;
  std::string_view routine;  // of the messages on its lines
  std::size_t first_line = 0;  // the first weight line
  int ncls = 0;
  bool usable = false;  // a head was read
};
// Reads a weight file for `routine`; ncls takes its class count when it has one.
WeightText read_weight_file(int unit, std::string_view path, std::string_view routine, int& ncls);
// The weights of the lines of one residue name, (k, t); of two, (k, t, second type).
void fill_weights1(const residues_common& res, const WeightText& w, FixedTable<float, 6, 150>& wght);
void fill_weights2(const residues_common& res, const WeightText& w, FixedTable<float, 6, 21, 21>& wght);

// Reads a weight file of one residue name a line into wght (k, t).
void rdrwgh1(const residues_common& res, int unit, FixedTable<float, 6, 150>& wght, int& ncls,
             std::string_view path);
// Reads a weight file of two residue names a line into wght (k, t, second type).
void rdrwgh2(const residues_common& res, int unit, FixedTable<float, 6, 21, 21>& wght, int& ncls,
             std::string_view path);
