#include "residues/pdb_write.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "foundation/format.h"
#include "foundation/messages.h"
#include "foundation/sys_routines.h"
#include "residues/atom_names.h"
#include "foundation/text.h"
#include "residues/columns.h"
#include "residues/model_files.h"
#include "residues/pdb_read.h"
#include "residues/restype_cache.h"

std::string pdbhead() {
  std::string s = "EXPDTA    MODEL, TESSARIN Version  6v1 ";
  s += trim(dattim());
  return s;
}

// Columns 1-54 of an atom record, shared by the PDB and GRASP files:
//   1-6 ATOM/HETATM  7-11 serial  13-16 name  18-20 residue  22 chain
//   23-27 residue number with insertion code  31-54 x y z (8.3)
int put_value(char* p, double v, int w, int d) {
  put_f(p, v, w, d);
  return !std::isfinite(v) || *p == '*' ? 1 : 0;
}

int put_value(std::string& out, double v, int w, int d) {
  const std::size_t at = out.size();
  put_f(out, v, w, d);
  return !std::isfinite(v) || out[at] == '*' ? 1 : 0;
}

void warn_unfit(std::string_view routine, int unfit, std::string_view name) {
  if (unfit > 0) wrtmsg(852, routine, {.I = {unfit}, .S = {name}});
}

int put_atom_columns(std::string& out, bool het, int serial, const PdbStructure& s, int a) {
  const int i = s.iresatm[a - 1];
  const std::size_t at = out.size();
  out.append(54, ' ');
  char* p = out.data() + at;
  std::memcpy(p, het ? "HETATM" : "ATOM  ", 6);
  put_i(p + 6, serial, 5);
  std::string_view n = trim_both(s.atmnam[a - 1].view());
  // A hydrogen fills columns 13-16; any other name starts in column 14.
  const std::size_t room = ishydrogen(n) ? 4 : 3;
  n = n.substr(0, room);
  std::memcpy(p + 16 - room, n.data(), n.size());
  std::memcpy(p + 17, s.resnam[i - 1].view().data(), 3);
  p[21] = s.chain[i - 1];
  std::memcpy(p + 22, s.resnum[i - 1].view().data(), 5);
  return put_value(p + 30, s.x[a - 1], 8, 3) + put_value(p + 38, s.y[a - 1], 8, 3) +
         put_value(p + 46, s.z[a - 1], 8, 3);
}

// Residue of an atom for the writers; atoms without a valid residue index
// cannot be written.
bool has_residue(const PdbStructure& s, int a) {
  if (a < 1 || a > s.natm) return false;
  const int i = s.iresatm[a - 1];
  return i >= 1 && i <= s.nres;
}

std::vector<char> hetero_flags(const residues_common& rt, const PdbStructure& s) {
  ResTypeCache types(rt);
  std::vector<char> het(static_cast<std::size_t>(s.nres) + 1, 0);
  for (int i = 1; i <= s.nres; ++i) het[i] = types.is_hetatm(s.resnam[i - 1].view());
  return het;
}

// TER record of the model files:
//   1-6 TER  7-11 atom index  18-20 residue  23-27 residue number
//   73-74 segment number  75-76 SG  77-80 record counter
void put_ter(std::string& out, const PdbStructure& s, int a, int seg, int counter) {
  const int i = s.iresatm[a - 1];
  out += "TER   ";
  put_i(out, a, 5);
  out += "      ";
  out += s.resnam[i - 1].view();
  out += "  ";
  out += s.resnum[i - 1].view();
  out.append(45, ' ');
  put_i(out, seg, 2);
  out += "SG";
  put_i(out, counter, 4);
  out += '\n';
}

namespace {

// The records of wrpdb2 appended to `out`; spill() is called after each
// record, so that a caller can write the text out as it grows.
template <class Spill>
void wrpdb2_records(std::string& out, Spill&& spill, const residues_common& rt,
                    const PdbStructure& s, std::span<const int> segends,
                    std::string_view remark, std::span<const int> list, bool no_ter,
                    int& unfit) {
  const std::vector<char> het = hetero_flags(rt, s);
  out += pdbhead();
  out += '\n';
  if (!trim_both(remark).empty()) {
    out += padded(remark, 80);
    out += '\n';
  }
  int counter = 1, seg = 1;
  for (int a : list) {
    if (!has_residue(s, a)) continue;
    const bool h = het[s.iresatm[a - 1]];
    ++counter;
    // Atom record: columns 1-54 as above, then
    //   55-60 occupancy  61-66 B (6.2, at most 999.99)
    //   73-74 segment number  75-76 SG  77-80 record counter
    unfit += put_atom_columns(out, h, a, s, a);
    char tail[28] = "  1.00              SG    \n";
    unfit += put_value(tail + 6, std::min(s.biso[a - 1], 999.99f), 6, 2);
    put_i(tail + 18, seg, 2);
    put_i(tail + 22, counter, 4);
    out.append(tail, 27);
    if (!no_ter && !h && a < s.natm && chnbrk(a, segends)) {
      ++counter;
      put_ter(out, s, a, seg, counter);
      ++seg;
    }
    spill();
  }
  out += "END\n";
}

}  // namespace

std::string wrpdb2_text(const residues_common& rt, const PdbStructure& s,
                        std::span<const int> segends, std::string_view remark,
                        std::span<const int> list, bool no_ter, int* unfit) {
  std::string out;
  out.reserve(list.size() * 81 + 200);
  int n = 0;
  wrpdb2_records(out, [] {}, rt, s, segends, remark, list, no_ter, n);
  if (unfit) *unfit = n;
  return out;
}

void wrpdb2(int unit, std::string_view name, const residues_common& rt, const PdbStructure& s,
            std::span<const int> segends, std::string_view remark, std::span<const int> list,
            bool no_ter) {
  int unfit = 0;
  const bool written = write_file_in_chunks(
      unit, name,
      [&](TextChunks& chunks) {
        wrpdb2_records(chunks.text, [&] { chunks.spill(); }, rt, s, segends, remark, list, no_ter,
                       unfit);
      },
      "wrpdb2");
  if (!written) return;
  warn_unfit("wrpdb2", unfit, name);
  wrtmsg(568, "wrpdb2", {.I = {s.nres, s.natm, static_cast<int>(list.size())}});
}

std::string wrpdb_text(const residues_common& rt, const PdbStructure& s,
                       std::span<const int> segends, bool no_ter, int* unfit) {
  int n = 0;
  const std::vector<char> het = hetero_flags(rt, s);
  std::string out;
  out += pdbhead();
  out += '\n';
  int counter = 1;
  for (int t = 1; t <= s.natm; ++t) {
    if (!has_residue(s, t)) continue;
    const bool h = het[s.iresatm[t - 1]];
    ++counter;
    // As the model file, with occupancy 1.00, B 0.00 and "1TES" before the
    // record counter.
    n += put_atom_columns(out, h, t, s, t);
    out += "  1.00  0.00      1TES";
    put_i(out, counter, 4);
    out += '\n';
    if (!no_ter && !h && t < s.natm && chnbrk(t, segends)) {
      ++counter;
      // 1-6 TER  7-11 atom  18-20 residue  72-74 TES  75-78 record counter
      out += "TER   ";
      put_i(out, t, 5);
      out += ' ';
      out += "     ";
      out += s.resnam[s.iresatm[t - 1] - 1].view();
      out.append(51, ' ');
      out += "TES";
      put_i(out, counter, 4);
      out += '\n';
    }
  }
  out += "END\n";
  if (unfit) *unfit = n;
  return out;
}

void wrpdb(int unit, std::string_view name, const residues_common& rt, const PdbStructure& s,
           std::span<const int> segends, bool no_ter) {
  int unfit = 0;
  if (!write_whole_file(unit, name, wrpdb_text(rt, s, segends, no_ter, &unfit), "wrpdb")) return;
  warn_unfit("wrpdb", unfit, name);
  wrtmsg(567, "wrpdb", {.I = {s.nres, s.natm}});
}

std::string wrpdb3_text(std::string_view input, const float rot[3][3], const float t[3],
                        int* unfit) {
  int n = 0;
  std::string out = pdbhead();
  out += '\n';
  for_each_line(input, "wrpdb3", "", [&](std::string_view raw, int) {
    std::string_view line = trim(raw.substr(0, 80));
    std::string_view rec = line.substr(0, 6);
    float p[3];
    if ((rec == "ATOM  " || rec == "HETATM") &&
        cols::read_real(cols::field(line, 31, 38), 3, p[0]) &&
        cols::read_real(cols::field(line, 39, 46), 3, p[1]) &&
        cols::read_real(cols::field(line, 47, 54), 3, p[2])) {
      out += padded(line.substr(0, 30), 30);
      for (int r = 0; r < 3; ++r)
        n += put_value(out, rot[r][0] * p[0] + rot[r][1] * p[1] + rot[r][2] * p[2] + t[r], 8, 3);
      if (line.size() >= 55) out += line.substr(54);
    } else {
      out += line;
    }
    out += '\n';
    return true;
  });
  if (unfit) *unfit = n;
  return out;
}

void wrpdb3(int unit_in, int unit_out, std::string_view in_name, std::string_view out_name,
            const float rot[3][3], const float t[3]) {
  FileText text;
  if (!open_and_read(unit_in, in_name, 0, text)) return;
  int unfit = 0;
  if (write_whole_file(unit_out, out_name, wrpdb3_text(text.view(), rot, t, &unfit), "wrpdb3"))
    warn_unfit("wrpdb3", unfit, out_name);
}
