#include "modelling/model_annotations.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstring>

namespace modelling {

namespace {

// The SG-SG distances of a disulfide bond in a model (the bond is near
// 2.04 A; closer atoms clash, farther ones are not bonded).
constexpr double kBondMin = 1.8;
constexpr double kBondMax = 2.5;

constexpr std::size_t kRecord = 80;

// A record of 80 columns with its line end.
std::string record(std::string text) {
  if (text.size() < kRecord) text.resize(kRecord, ' ');
  return text + '\n';
}

// Places text in the record at columns first.. (1-based).
void put(std::string& rec, std::size_t first, std::string_view text) {
  if (rec.size() < first - 1 + text.size()) rec.resize(first - 1 + text.size(), ' ');
  rec.replace(first - 1, text.size(), text);
}

std::string fixed(double v, int width, int decimals) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%*.*f", width, decimals, v);
  return buf;
}

std::string right(std::string_view s, std::size_t w) {
  return s.size() < w ? std::string(w - s.size(), ' ') + std::string(s) : std::string(s);
}

// A residue number split into its number and its insertion code ("52A").
std::pair<std::string, char> number_and_code(const std::string& number) {
  if (!number.empty() && std::isalpha(static_cast<unsigned char>(number.back())))
    return {number.substr(0, number.size() - 1), number.back()};
  return {number, ' '};
}

// The SSBOND record of a disulfide:
//   1-6 SSBOND  8-10 serial  12-14 CYS  16 chain  18-21 number  22 code
//   26-28 CYS  30 chain  32-35 number  36 code  60-65 and 67-72 symmetry
//   operators (1555)  74-78 length (5.2)
std::string ssbond_record(int serial, const StructureResidue& a, const StructureResidue& b,
                          double distance) {
  std::string rec(kRecord, ' ');
  put(rec, 1, "SSBOND");
  put(rec, 8, right(std::to_string(serial), 3));
  const StructureResidue* r[2] = {&a, &b};
  const std::size_t at[2] = {12, 26};
  for (int k = 0; k < 2; ++k) {
    const auto [number, code] = number_and_code(r[k]->number);
    put(rec, at[k], "CYS");
    put(rec, at[k] + 4, std::string(1, r[k]->chain));
    put(rec, at[k] + 6, right(number, 4));
    put(rec, at[k] + 10, std::string(1, code));
  }
  put(rec, 60, "  1555");
  put(rec, 67, "  1555");
  put(rec, 74, fixed(distance, 5, 2));
  return rec + '\n';
}

// The CRYST1 record of a file without a crystal: a unit cube, space group
// P 1, one molecule.
//   1-6 CRYST1  7-15 a  16-24 b  25-33 c (9.3)  34-40 alpha  41-47 beta
//   48-54 gamma (7.2)  56-66 space group  67-70 Z
std::string cryst1_record() {
  std::string rec(kRecord, ' ');
  put(rec, 1, "CRYST1");
  put(rec, 7, fixed(1.0, 9, 3) + fixed(1.0, 9, 3) + fixed(1.0, 9, 3));
  put(rec, 34, fixed(90.0, 7, 2) + fixed(90.0, 7, 2) + fixed(90.0, 7, 2));
  put(rec, 56, "P 1");
  put(rec, 67, right("1", 4));
  return rec + '\n';
}

// The remarks on the templates, the alignment and the realignment.
std::string origin_remarks(const ModelFacts& f) {
  std::string out;
  if (!f.templates.empty()) {
    out += record("REMARK   6 TEMPLATE                         IDENTITY (%) COVERAGE (%)");
    for (const TemplateNote& t : f.templates) {
      std::string code = t.code;
      if (code.size() < 32) code.resize(32, ' ');
      out += record("REMARK   6 " + code + right(fixed(t.identity, 1, 1), 13) +
                    right(fixed(t.coverage, 1, 1), 13));
    }
  }
  if (!f.alignment_file.empty()) {
    // A long name goes on over as many remarks as it needs.
    std::string text = "ALIGNMENT: " + f.alignment_file;
    constexpr std::size_t room = kRecord - 11;
    for (std::size_t i = 0; i < text.size(); i += room) out += record("REMARK   6 " + text.substr(i, room));
  }
  out += record(std::string("REMARK   6 REALIGNED: ") + (f.realigned ? "YES" : "NO"));
  return out;
}

std::string_view record_name(std::string_view line) { return line.substr(0, std::min<std::size_t>(6, line.size())); }

bool coordinate_record(std::string_view name) {
  return name == "ATOM  " || name == "HETATM" || name == "MODEL " || name == "MODEL" ||
         name == "ANISOU" || name == "TER   " || name == "TER";
}

// One of the two remarks of an error estimate (replaced by a new estimate).
bool error_remark(std::string_view line) {
  return line.starts_with("REMARK   6 B COLUMN OF STANDARD RESIDUES:") ||
         line.starts_with("REMARK   6 ESTIMATED MEAN CA ERROR (A):");
}

}  // namespace

std::vector<ModelDisulfide> model_disulfides(const Structure& model) {
  struct Sg {
    int residue;
    const StructureAtom* atom;
  };
  std::vector<Sg> sg;
  for (const StructureAtom& a : model.atoms) {
    if (a.name != "SG" || a.residue < 0 || static_cast<std::size_t>(a.residue) >= model.residues.size())
      continue;
    if (model.residues[static_cast<std::size_t>(a.residue)].name != "CYS") continue;
    if (!sg.empty() && sg.back().residue == a.residue) continue;
    sg.push_back({a.residue, &a});
  }
  std::vector<ModelDisulfide> pairs;
  for (std::size_t i = 0; i < sg.size(); ++i)
    for (std::size_t k = i + 1; k < sg.size(); ++k) {
      const StructureAtom& a = *sg[i].atom;
      const StructureAtom& b = *sg[k].atom;
      const double d = std::hypot(a.x - b.x, a.y - b.y, a.z - b.z);
      if (d >= kBondMin && d <= kBondMax) pairs.push_back({sg[i].residue, sg[k].residue, d});
    }
  // Each cysteine in its closest pair only.
  std::stable_sort(pairs.begin(), pairs.end(),
                   [](const ModelDisulfide& a, const ModelDisulfide& b) { return a.distance < b.distance; });
  std::vector<ModelDisulfide> out;
  std::vector<int> used;
  for (const ModelDisulfide& p : pairs) {
    if (std::find(used.begin(), used.end(), p.first) != used.end() ||
        std::find(used.begin(), used.end(), p.second) != used.end())
      continue;
    used.push_back(p.first);
    used.push_back(p.second);
    out.push_back(p);
  }
  std::sort(out.begin(), out.end(), [](const ModelDisulfide& a, const ModelDisulfide& b) { return a.first < b.first; });
  return out;
}

std::string annotate_model(std::string_view pdb_text, const ModelFacts& facts) {
  const Structure model = read_pdb_structure(pdb_text);
  std::string body = facts.errors && facts.errors->ok() ? with_error_values(pdb_text, *facts.errors)
                                                        : std::string(pdb_text);
  // The added records: remarks after the file's last remark before its
  // coordinates; the disulfides and the cell before the coordinates (and
  // their transformations). The SSBOND and CRYST1 records the file had are
  // replaced, and so are an earlier estimate's remarks by a new one.
  std::string remarks = origin_remarks(facts);
  if (facts.errors && facts.errors->ok()) remarks += error_remarks(*facts.errors);
  std::string cell;
  int serial = 0;
  for (const ModelDisulfide& d : model_disulfides(model))
    cell += ssbond_record(++serial, model.residues[static_cast<std::size_t>(d.first)],
                          model.residues[static_cast<std::size_t>(d.second)], d.distance);
  cell += cryst1_record();
  std::vector<std::string_view> lines;
  for (std::string_view rest = body; !rest.empty();) {
    const std::size_t end = rest.find('\n');
    lines.push_back(rest.substr(0, end == std::string_view::npos ? rest.size() : end + 1));
    rest.remove_prefix(lines.back().size());
  }
  std::size_t first_coordinate = lines.size(), after_remarks = 0, cell_at = lines.size();
  for (std::size_t i = 0; i < lines.size(); ++i) {
    const std::string_view name = record_name(lines[i]);
    if (coordinate_record(name)) {
      first_coordinate = i;
      break;
    }
    if (name == "REMARK") after_remarks = i + 1;
    if (cell_at == lines.size() && (name.substr(0, 5) == "ORIGX" || name.substr(0, 5) == "SCALE" ||
                                    name.substr(0, 5) == "MTRIX"))
      cell_at = i;
  }
  cell_at = std::min(cell_at, first_coordinate);
  const std::size_t remarks_at = after_remarks ? after_remarks : cell_at;
  std::string out;
  out.reserve(body.size() + remarks.size() + cell.size());
  for (std::size_t i = 0; i <= lines.size(); ++i) {
    if (i == remarks_at) out += remarks;
    if (i == cell_at) out += cell;
    if (i == lines.size()) break;
    const std::string_view name = record_name(lines[i]);
    if (i < first_coordinate && (name == "SSBOND" || name == "CRYST1")) continue;
    if (i < first_coordinate && facts.errors && facts.errors->ok() && error_remark(lines[i])) continue;
    out += lines[i];
    if (lines[i].back() != '\n') out += '\n';
  }
  return out;
}

}  // namespace modelling
