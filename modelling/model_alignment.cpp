/*
 * Turns PIR and PDB text into plain alignment and structure values, and alignments back into PIR
 * text. Both readers take one line at a time off the front of a view and append to the entry or
 * residue opened last, so the order of the lines decides what belongs together. The PIR writer
 * puts the target last, so its index can differ after the text is read back.
 */
#include "modelling/model_alignment.h"

#include <cstdlib>

#include "foundation/text.h"

namespace modelling {

std::string header_line(const PirHeader& h) {
  std::string s = h.type;
  // An empty field still gets its colon, so nine are written and parse_header_line finds each
  // field in its place.
  for (const std::string* f : {&h.atom_file, &h.first_residue, &h.first_chain, &h.last_residue,
                               &h.last_chain, &h.name, &h.source, &h.resolution, &h.r_factor}) {
    s += ':';
    s += *f;
  }
  return s;
}

PirHeader parse_header_line(std::string_view line) {
  PirHeader h;
  // The order must match header_line. "sequence:tgt:1" fills the first three fields and leaves the
  // other seven empty.
  std::string* fields[] = {&h.type,       &h.atom_file, &h.first_residue, &h.first_chain,
                           &h.last_residue, &h.last_chain, &h.name,      &h.source,
                           &h.resolution, &h.r_factor};
  std::size_t k = 0;
  while (k < std::size(fields)) {
    const std::size_t colon = line.find(':');
    *fields[k++] = std::string(trim_both(line.substr(0, colon)));
    if (colon == std::string_view::npos) break;
    line.remove_prefix(colon + 1);
  }
  return h;
}

ModelAlignment read_pir_text(std::string_view text, std::string_view target_code) {
  ModelAlignment a;
  enum { between, header, sequence } state = between;
  while (!text.empty()) {
    const std::size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
    // Tested before the state, so a new entry starts even where the row before it had no closing
    // '*'.
    if (line.substr(0, 4) == ">P1;") {
      AlignmentEntry e;
      e.code = std::string(line.substr(4));
      while (!e.code.empty() && (e.code.back() == ' ' || e.code.back() == '\r' || e.code.back() == '\t'))
        e.code.pop_back();
      a.entries.push_back(std::move(e));
      state = header;
      continue;
    }
    if (state == header) {
      if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
      a.entries.back().header = parse_header_line(line);
      state = sequence;
      continue;
    }
    if (state != sequence) continue;
    const std::size_t star = line.find('*');
    if (star != std::string_view::npos) {
      line = line.substr(0, star);
      state = between;
    }
    for (char c : line)
      if (c != ' ' && c != '\t' && c != '\r') a.entries.back().row += c;
  }
  a.target = entry_of(a, target_code);
  return a;
}

int entry_of(const ModelAlignment& a, std::string_view code) {
  // Where a code occurs twice, the first entry wins.
  for (std::size_t e = 0; e < a.entries.size(); ++e)
    if (a.entries[e].code == code) return static_cast<int>(e);
  return -1;
}

namespace {

// One entry of a PIR file: code, header and the row closed by '*' in lines
// of 75 characters.
void put_entry(std::string& out, const AlignmentEntry& e) {
  out += ">P1;" + e.code + '\n';
  out += header_line(e.header) + '\n';
  // The '*' is added before the row is cut and counts as a character: a row of 75 gives one full
  // line and then a line with '*' alone, and an empty row gives just '*'.
  const std::string row = e.row + '*';
  for (std::size_t i = 0; i < row.size(); i += 75) {
    out += row.substr(i, 75);
    out += '\n';
  }
}

}  // namespace

std::string write_pir(const ModelAlignment& a) {
  std::string out;
  for (std::size_t e = 0; e < a.entries.size(); ++e) {
    if (!a.is_template(e)) continue;
    put_entry(out, a.entries[e]);
    out += '\n';
  }
  // Without a target every entry was already written above as a template, and target_entry must
  // not be called.
  if (a.target >= 0 && static_cast<std::size_t>(a.target) < a.entries.size())
    put_entry(out, a.target_entry());
  return out;
}

namespace {

// Columns first..last (1-based) of a line, shorter where the line ends.
std::string_view field(std::string_view line, std::size_t first, std::size_t last) {
  // substr throws when it starts beyond the end of the line; an end beyond it is merely cut short.
  if (line.size() < first) return {};
  return line.substr(first - 1, last - first + 1);
}

double coordinate(std::string_view line, std::size_t first) {
  // strtod needs a terminated string, hence the copy. A blank or missing field gives 0.
  const std::string text(trim_both(field(line, first, first + 7)));
  return std::strtod(text.c_str(), nullptr);
}

}  // namespace

Structure read_pdb_structure(std::string_view text) {
  Structure s;
  std::string_view last_key;
  // A first atom line shorter than 18 columns has an empty key, equal to the initial last_key. The
  // flag still opens a residue for it, so the atom's index cannot be -1.
  bool have_key = false;
  while (!text.empty()) {
    const std::size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    const std::string_view record = field(line, 1, 6);
    if (record == "ENDMDL") break;
    const bool atom = record == "ATOM  ", hetatm = record == "HETATM";
    if (!atom && !hetatm) continue;
    // Columns 18-27: residue name, chain, number and insertion code.
    const std::string_view key = field(line, 18, 27);
    // Only the atom just before is compared, so a residue whose atoms resume after another
    // residue's is entered a second time.
    if (!have_key || key != last_key) {
      StructureResidue r;
      r.name = std::string(trim_both(field(line, 18, 20)));
      const std::string_view chain = field(line, 22, 22);
      r.chain = chain.empty() ? ' ' : chain[0];
      r.number = std::string(trim_both(field(line, 23, 27)));
      r.hetero = hetatm;
      s.residues.push_back(std::move(r));
      last_key = key;
      have_key = true;
    }
    StructureAtom a;
    a.residue = static_cast<int>(s.residues.size()) - 1;
    a.name = std::string(trim_both(field(line, 13, 16)));
    a.x = coordinate(line, 31);
    a.y = coordinate(line, 39);
    a.z = coordinate(line, 47);
    s.atoms.push_back(std::move(a));
  }
  return s;
}

}  // namespace modelling
