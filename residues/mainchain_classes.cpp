/*
 * Loads three kinds of main-chain class data by residue type: a 36 by 36 map of class symbols, the
 * class angles with their correlations, and class weights for one residue type or a pair. The map
 * and the weights are loaded in two steps, a read that returns the text with its head and a fill
 * that parses the rest; rdtarnel, rdrwgh1 and rdrwgh2 chain the two. rdclass does its work in one
 * pass. Both weight fills share read_weight_lines, which checks and normalises a line and hands it
 * to a callback for storing.
 */
#include "residues/mainchain_classes.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <span>
#include <vector>

#include "foundation/convert.h"
#include "foundation/angles.h"
#include "foundation/messages.h"
#include "residues/dihedral_library.h"
#include "foundation/text.h"
#include "residues/library_file.h"
#include "residues/residue_types.h"

namespace {

constexpr int kMaxClasses = 6;
// The size of both type dimensions of the table in fill_weights2; a larger type would fall outside
// it. The limit holds for fill_weights1 as well, though its table has 150 places.
constexpr int kWeightTypes = 21;

// Reads the class count that follows the "# START:" line of a weight file;
// false (after messages 258 and 261) when the file has no data.
bool weight_file_head(LineCursor& cur, const LibraryText& text, std::string_view routine, int& ncls) {
  std::string last;
  if (!skip_to_start(cur, &last)) {
    wrtmsg(258, routine, {.S = {last}});
    wrtmsg(261, routine, {.S = {text.path}});
    return false;
  }
  std::vector<float> count;
  // A missing count is reported and leaves ncls as the caller had it; the false result keeps the
  // fills from using it.
  if (!read_record(cur, 1, count)) {
    wrtmsg(261, routine, {.S = {text.path}});
    return false;
  }
  const int c = nearest_int(count[0]);
  if (c > kMaxClasses) wrtmsg(223, routine, {.I = {c, kMaxClasses}, .S = {"MAXMNCH"}});
  ncls = std::min(c, kMaxClasses);  // the tables hold 6 classes
  return true;
}

// Reads the weight lines of m residue names and c weights each; store(types,
// weights) receives the rows whose types are all valid.
template <class Store>
void read_weight_lines(const residues_common& res, LineCursor& cur, int m, int ncls, std::string_view routine,
                       Store store) {
  std::vector<std::string_view> words;
  // The types of the names seen so far: a file names the same few residue
  // types on every line. A name of up to 8 characters (never a NUL, which
  // separates words) is kept as the number its characters make, in a table
  // by a hash of that number (the next free place on a collision), filled
  // to half at most.
  struct Known {
    std::uint64_t name = 0;  // no name: words are never empty
    int type = 0;
  };
  std::array<Known, 128> known{};
  std::size_t kept = 0;
  auto type_of = [&](std::string_view word) {
    if (word.empty() || word.size() > sizeof(std::uint64_t)) return istr2int(res, word);
    std::uint64_t key = 0;
    std::memcpy(&key, word.data(), word.size());
    // The shift keeps the top 7 bits, 0 to 127, to match the 128 places; a table of another size
    // needs another shift. The probe below ends because at least 64 places stay free.
    std::size_t h = (key * 0x9E3779B97F4A7C15u) >> 57;
    while (known[h].name != 0 && known[h].name != key) h = (h + 1) % known.size();
    if (known[h].name == key) return known[h].type;
    const int type = istr2int(res, word);
    // Here h is a free place. Once 64 names are kept, further ones are looked up anew whenever
    // they occur. Names without a valid type are kept too, and message 260 still comes for their
    // later lines because the type is tested outside this lambda.
    if (kept < known.size() / 2) {
      known[h] = {key, type};
      ++kept;
    }
    return type;
  };
  while (const auto line = cur.next_view()) {
    split_word_views(*line, words);
    if (static_cast<int>(words.size()) != ncls + m) wrtmsg(259, routine, {.S = {*line}});
    std::array<int, 2> types{};
    bool valid = true;
    for (int i = 0; i < m; ++i) {
      const std::string_view word = i < static_cast<int>(words.size()) ? words[i].substr(0, 20) : "";
      types[i] = type_of(word);
      if (types[i] <= 0 || types[i] > kWeightTypes) {
        wrtmsg(260, routine, {.S = {word}});
        valid = false;
      }
    }
    std::array<float, kMaxClasses> w{};
    for (int k = 0; k < ncls; ++k)
      if (m + k < static_cast<int>(words.size())) read_real(words[m + k], w[k]);
    // Runs for rows with a bad type too, so their sums are checked although only valid rows are
    // stored. With one name per line its type fills both identifiers.
    wghnorm(std::span<float>(w.data(), std::max(ncls, 0)), types[0], m == 1 ? types[0] : types[1]);
    if (valid) store(types, w);
  }
}

}  // namespace

RegionText read_region_file(int unit, std::string_view path, int& nmnchcls, std::string& mnchsym) {
  RegionText r;
  r.text = read_library_file(unit, path);
  LineCursor cur(r.text);
  std::string line;
  if (!cur.next(line)) library_input_error("rdtarnel", r.text);
  mnchsym = field(line, 1, 64);
  // The count is the length of the trimmed text: AB gives 2 classes, while mnchsym itself keeps
  // its 64 characters.
  nmnchcls = static_cast<int>(trim(mnchsym).size());
  wrtmsg(274, "rdtarnel", {.S = {mnchsym}});
  r.symbols = mnchsym;
  r.classes = nmnchcls;
  return r;
}

void fill_regions(const residues_common& res, const RegionText& r, RegionTable& mnchreg) {
  constexpr std::string_view routine = "rdtarnel";
  const std::string& mnchsym = r.symbols;
  const int nmnchcls = r.classes;
  const LibraryText& text = r.text;
  LineCursor cur(text);
  cur.pos = 1;  // after the symbols

  // The class of each cell character: its first place among the symbols;
  // and whether that is no class of the table.
  std::array<std::int16_t, 256> class_of{};
  // Goes from the last symbol to the first, so that the lowest place wins for a repeated one. The
  // padding counts as well: after AB the first blank is at place 3, above nmnchcls, so the table
  // below marks a blank cell as no class.
  for (std::size_t k = mnchsym.size(); k-- > 0;)
    class_of[static_cast<unsigned char>(mnchsym[k])] = static_cast<std::int16_t>(k + 1);
  std::array<bool, 256> no_class{};
  for (std::size_t c = 0; c < class_of.size(); ++c) no_class[c] = class_of[c] == 0 || class_of[c] > nmnchcls;

  int blocks = 0;
  while (const auto head = cur.next_view()) {
    if (!starts_with(*head, "RESIDUE")) continue;
    const int t = istr2int(res, field(*head, 9, 20));
    // An unknown residue is reported, but its heading and 36 rows are still read, so that the
    // search for the next head starts after them, and it counts as a block.
    if (t < 1) wrtmsg(255, routine, {.S = {field(*head, 9, 11)}});
    ++blocks;
    if (!cur.next_view()) library_input_error(routine, text);  // the heading
    for (int l = 1; l <= 36; ++l) {
      const auto row_text = cur.next_view();
      if (!row_text) library_input_error(routine, text);
      // The 36 cells of one row, from column 3 (blank beyond the line's
      // end), lie side by side in the table.
      std::array<char, 36> cells;
      cells.fill(' ');
      // The size test comes first because copy throws when its start lies beyond the end of the
      // view.
      if (row_text->size() > 2) row_text->copy(cells.data(), cells.size(), 2);
      std::array<std::int16_t, 36> row;
      bool bad = false;
      for (std::size_t h = 0; h < row.size(); ++h) {
        const auto cell = static_cast<unsigned char>(cells[h]);
        row[h] = class_of[cell];
        bad |= no_class[cell];
      }
      if (bad)
        for (const char& cell : cells)
          if (no_class[static_cast<unsigned char>(cell)]) wrtmsg(271, routine, {.S = {std::string_view(&cell, 1)}});
      if (t >= 1 && t <= 21) std::copy(row.begin(), row.end(), &mnchreg(1, l, t));
    }
  }
  if (blocks != 20) wrtmsg(272, routine);
}

void rdtarnel(const residues_common& res, int unit, std::string_view path, RegionTable& mnchreg,
              int& nmnchcls, std::string& mnchsym) {
  fill_regions(res, read_region_file(unit, path, nmnchcls, mnchsym), mnchreg);
}

void rdclass(const residues_common& res, int unit, std::string_view path, ClassAngles& mnchtab1,
             ClassAngles& mnchtab3, ClassCorrelations& mnchtab2, int& ncls, int keep_degrees) {
  constexpr std::string_view routine = "rdclass";
  // Marks the angles of types without an entry; done before the reading, so that the mark also
  // stands when the start line is missing.
  mnchtab1.fill(-999.0f);
  mnchtab3.fill(-999.0f);
  LibraryText text = read_library_file(unit, path);
  LineCursor cur(text);
  if (!skip_to_start(cur)) {
    wrtmsg(258, routine, {.S = {text.path}});
    return;
  }
  std::vector<float> head;
  if (!read_record(cur, 2, head)) library_input_error(routine, text);
  const int r = nearest_int(head[0]);
  const int c = nearest_int(head[1]);
  if (r > 150) wrtmsg(223, routine, {.I = {r, 150}, .S = {"MRESTYP"}});
  if (c > kMaxClasses) wrtmsg(223, routine, {.I = {c, kMaxClasses}, .S = {"MAXMNCH"}});
  ncls = std::min(c, kMaxClasses);  // the tables hold 6 classes

  std::string line;
  std::array<std::vector<float>, 5> rec;
  for (int e = 1; e <= r; ++e) {
    if (!cur.next(line)) library_input_error(routine, text);
    const std::string name = field(line, 1, 3);
    const int t = istr2int(res, name);
    if (t == 0) wrtmsg(255, routine, {.S = {name}});
    // Five records in a fixed order: two for mnchtab1, two for mnchtab3, one for mnchtab2. They
    // are read at the full count c, since a record may run over several lines, and before the type
    // is tested, so that a skipped residue leaves the cursor at the next one.
    for (auto& values : rec)
      if (!read_record(cur, std::max(c, 0), values)) library_input_error(routine, text);
    if (t < 1 || t > 150) continue;
    for (int k = 1; k <= ncls; ++k) {
      auto angle = [&](float deg) { return keep_degrees == 1 ? deg : radians(deg); };
      mnchtab1(k, 1, t) = angle(rec[0][k - 1]);
      mnchtab1(k, 2, t) = angle(rec[1][k - 1]);
      mnchtab3(k, 1, t) = angle(rec[2][k - 1]);
      mnchtab3(k, 2, t) = angle(rec[3][k - 1]);
      const float corr = rec[4][k - 1];
      mnchtab2(k, t) = corr;
      // The bounds themselves are reported too: 1.0 gets message 256, 0.99 does not. The value is
      // stored in either case.
      if (corr <= -1.0f || corr >= 1.0f) wrtmsg(256, routine, {.I = {k, t}, .R = {corr}});
    }
  }
  wrtmsg(257, routine, {.I = {c}});
}

WeightText read_weight_file(int unit, std::string_view path, std::string_view routine, int& ncls) {
  WeightText w;
  w.text = read_library_file(unit, path);
  w.routine = routine;
  LineCursor cur(w.text);
  w.usable = weight_file_head(cur, w.text, routine, ncls);
  w.first_line = cur.pos;
  w.ncls = ncls;
  return w;
}

void fill_weights1(const residues_common& res, const WeightText& w, FixedTable<float, 6, 150>& wght) {
  if (!w.usable) return;
  LineCursor cur(w.text);
  cur.pos = w.first_line;
  const int ncls = w.ncls;
  read_weight_lines(res, cur, 1, ncls, w.routine, [&](const std::array<int, 2>& t, const auto& v) {
    for (int k = 1; k <= ncls; ++k) wght(k, t[0]) = v[k - 1];
  });
}

void fill_weights2(const residues_common& res, const WeightText& w, FixedTable<float, 6, 21, 21>& wght) {
  if (!w.usable) return;
  LineCursor cur(w.text);
  cur.pos = w.first_line;
  const int ncls = w.ncls;
  read_weight_lines(res, cur, 2, ncls, w.routine, [&](const std::array<int, 2>& t, const auto& v) {
    // Stored in the order of the names on the line; the pair the other way round needs a line of
    // its own.
    for (int k = 1; k <= ncls; ++k) wght(k, t[0], t[1]) = v[k - 1];
  });
}

void rdrwgh1(const residues_common& res, int unit, FixedTable<float, 6, 150>& wght, int& ncls,
             std::string_view path) {
  fill_weights1(res, read_weight_file(unit, path, "rdrwgh1", ncls), wght);
}

void rdrwgh2(const residues_common& res, int unit, FixedTable<float, 6, 21, 21>& wght, int& ncls,
             std::string_view path) {
  fill_weights2(res, read_weight_file(unit, path, "rdrwgh2", ncls), wght);
}
