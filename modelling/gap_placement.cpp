#include "modelling/gap_placement.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <sstream>

namespace modelling {

namespace {

char upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }
bool amino_acid(char c) { return c >= 'A' && c <= 'Z'; }

double distance(const CaPosition& a, const CaPosition& b) {
  return std::sqrt((a.x - b.x) * (a.x - b.x) + (a.y - b.y) * (a.y - b.y) + (a.z - b.z) * (a.z - b.z));
}

// The number of other CA atoms within 10 A of each residue's CA: few for a
// residue on the surface, many for a buried one.
std::vector<int> ca_contacts(const std::vector<std::optional<CaPosition>>& ca) {
  std::vector<int> count(ca.size(), 0);
  for (std::size_t i = 0; i < ca.size(); ++i)
    for (std::size_t j = i + 1; j < ca.size(); ++j)
      if (ca[i] && ca[j] && distance(*ca[i], *ca[j]) < 10.0) {
        ++count[i];
        ++count[j];
      }
  return count;
}

// Opens the deletions of a template's pairing with the target (rows tpl and
// trg) whose two joined template residues lie too far apart for the chain
// to close across them, where other templates align the residues around
// them (covered[i]: target residue i, 0-based). The loop rebuilt around a
// deletion spans the residues between its stems, the aligned residues
// deletion_flank + 1 before and after it, and the chain cannot reach from
// one stem to the other farther than about `reach` A per residue step. The
// stems are moved out, a residue at a time on the side whose stems then lie
// closer per step, until they are within reach; the residues between them
// but the one next to each stem are then no longer aligned to this template
// (they face gaps, the template residues they faced follow as a
// deletion), so that its distances no longer hold them where its own chain
// runs and the other templates place them. A deletion that cannot be
// brought within reach in a loop of max_loop residues, or only by freeing a
// residue that no other template aligns or a target cysteine on a template
// cysteine, is left as it is.
void open_far_deletions(std::string& tpl, std::string& trg, const std::vector<std::optional<CaPosition>>& ca,
                        const GapPlacementRules& rules, const std::vector<char>& covered,
                        std::vector<MovedGap>& moved) {
  if (covered.empty()) return;
  for (std::size_t q0 = 0;;) {
    const std::size_t n = std::min(tpl.size(), trg.size());
    // Each target residue's column and the template residue (0-based, -1
    // for none) aligned to it.
    std::vector<std::size_t> col;
    std::vector<int> on;
    for (std::size_t j = 0, r = 0; j < n; ++j) {
      const int t = is_residue_char(tpl[j]) ? static_cast<int>(r++) : -1;
      if (!is_residue_char(trg[j])) continue;
      col.push_back(j);
      const bool pair = amino_acid(tpl[j]) && amino_acid(trg[j]) && static_cast<std::size_t>(t) < ca.size();
      on.push_back(pair && ca[static_cast<std::size_t>(t)] ? t : -1);
    }
    const long m = static_cast<long>(on.size());
    const auto at = [](long s) { return static_cast<std::size_t>(s); };
    auto held = [&](long s) { return s >= 0 && s < m && on[at(s)] >= 0; };
    // The template's CA distance of stems a and b per residue step between them.
    auto per_step = [&](long a, long b) {
      return distance(*ca[static_cast<std::size_t>(on[at(a)])], *ca[static_cast<std::size_t>(on[at(b)])]) /
             static_cast<double>(b - a);
    };
    auto fits = [&](long a, long b) { return per_step(a, b) <= rules.reach; };
    // Residues lo..hi may leave this template: each aligned by another, and
    // no target cysteine on a template cysteine among them.
    auto may_free = [&](long lo, long hi) {
      for (long s = lo; s <= hi; ++s) {
        if (s < 0 || at(s) >= covered.size() || !covered[at(s)]) return false;
        if (held(s) && upper(trg[col[at(s)]]) == 'C' && upper(tpl[col[at(s)]]) == 'C') return false;
      }
      return true;
    };
    bool opened = false;
    for (long q = static_cast<long>(q0); q + 1 < m && !opened; ++q) {
      if (!held(q) || !held(q + 1) || on[at(q + 1)] - on[at(q)] < 2) continue;
      long s1 = q - rules.deletion_flank, s2 = q + 1 + rules.deletion_flank;
      while (s1 >= 0 && !held(s1)) --s1;
      while (s2 < m && !held(s2)) ++s2;
      if (s1 < 0 || s2 >= m || fits(s1, s2) || !may_free(s1 + 2, s2 - 2)) continue;
      while (!fits(s1, s2) && s2 - s1 - 1 <= rules.max_loop) {
        long a = s1 - 1, b = s2 + 1;
        while (a >= 0 && !held(a)) --a;
        while (b < m && !held(b)) ++b;
        // Moving a stem out frees the residues from the one beside its old
        // place to the one beside its new place.
        const bool left = a >= 0 && may_free(a + 2, s1 + 1);
        const bool right = b < m && may_free(s2 - 1, b - 2);
        if (!left && !right) break;
        if (left && (!right || per_step(a, s2) <= per_step(s1, b)))
          s1 = a;
        else
          s2 = b;
      }
      if (s2 - s1 - 1 > rules.max_loop || !fits(s1, s2)) continue;
      // Target residues s1 + 2 .. s2 - 2 freed: between the columns of the
      // residues next to the stems, the target's residues first, each
      // facing a gap, then the template's.
      const std::size_t from = col[at(s1 + 1)] + 1, to = col[at(s2 - 1)];
      std::string t_res, q_res;
      for (std::size_t j = from; j < to; ++j) {
        if (is_residue_char(tpl[j])) t_res += tpl[j];
        if (is_residue_char(trg[j])) q_res += trg[j];
      }
      tpl.replace(from, to - from, std::string(q_res.size(), '-') + t_res);
      trg.replace(from, to - from, q_res + std::string(t_res.size(), '-'));
      MovedGap g;
      g.after = static_cast<int>(q + 1);
      g.length = on[at(q + 1)] - on[at(q)] - 1;
      g.open_first = static_cast<int>(s1 + 3);
      g.open_last = static_cast<int>(s2 - 1);
      moved.push_back(g);
      q0 = at(s2);
      opened = true;
    }
    if (!opened) return;
  }
}

// Takes off a template's pairing with the target (rows tpl and trg) each
// short stretch of aligned pairs that lies between two long gaps, where
// other templates align its target residues (covered[i]: target residue i,
// 0-based). Such a stretch is where an alignment of distant sequences goes
// wrong most often: its residues fill the room between two gaps as the
// sequences allow, not as the structures do, and its template then holds
// them far from where the other templates (and the target) have them. Its
// target residues face gaps in this template's row, its template residues
// follow as a deletion, and the other templates place them. A stretch that
// pairs a target cysteine with a template cysteine is kept.
void free_islands(std::string& tpl, std::string& trg, const GapPlacementRules& rules, const std::vector<char>& covered,
                  std::vector<MovedGap>& moved) {
  if (covered.empty()) return;
  const std::size_t n = std::min(tpl.size(), trg.size());
  const auto pair = [&](std::size_t j) { return amino_acid(tpl[j]) && amino_acid(trg[j]); };
  const auto gap = [&](std::size_t j) { return is_residue_char(tpl[j]) != is_residue_char(trg[j]); };
  // Each stretch: its first column, its columns, its first target residue (0-based).
  struct Stretch {
    std::size_t col, len, first;
  };
  std::vector<Stretch> found;
  std::size_t first_pair = n, last_pair = 0;
  for (std::size_t j = 0; j < n; ++j)
    if (pair(j)) first_pair = std::min(first_pair, j), last_pair = j;
  std::size_t residues = 0;  // target residues before column j
  for (std::size_t j = 0; j < n;) {
    if (!pair(j)) {
      residues += is_residue_char(trg[j]);
      ++j;
      continue;
    }
    std::size_t e = j;
    while (e < n && pair(e)) ++e;
    const std::size_t len = e - j;
    std::size_t l = j, r = e;
    while (l > 0 && gap(l - 1)) --l;
    while (r < n && gap(r)) ++r;
    bool free = len <= static_cast<std::size_t>(rules.island_length) &&
                j - l >= static_cast<std::size_t>(rules.island_gap) &&
                r - e >= static_cast<std::size_t>(rules.island_gap) && first_pair < l && last_pair >= r;
    for (std::size_t k = 0; k < len && free; ++k)
      free = residues + k < covered.size() && covered[residues + k] &&
             !(upper(trg[j + k]) == 'C' && upper(tpl[j + k]) == 'C');
    if (free) found.push_back({j, len, residues});
    residues += len;
    j = e;
  }
  // From the last, so that the columns of those before stay where they are.
  for (auto s = found.rbegin(); s != found.rend(); ++s) {
    const std::string t_res = tpl.substr(s->col, s->len), q_res = trg.substr(s->col, s->len);
    tpl.replace(s->col, s->len, std::string(s->len, '-') + t_res);
    trg.replace(s->col, s->len, q_res + std::string(s->len, '-'));
  }
  for (const Stretch& s : found) {
    MovedGap g;
    g.after = static_cast<int>(s.first);
    g.length = static_cast<int>(s.len);
    g.open_first = static_cast<int>(s.first + 1);
    g.open_last = static_cast<int>(s.first + s.len);
    g.island = true;
    moved.push_back(g);
  }
}

// The CA distance per residue step of the stems of a deletion (template
// columns c..e facing target gaps): the aligned pairs deletion_flank + 1
// either side of it, between which its loop is rebuilt; nothing where
// they or their CA atoms are missing.
std::optional<double> deletion_stem_step(const std::string& tpl, const std::string& trg,
                                         const std::vector<std::optional<CaPosition>>& ca,
                                         const GapPlacementRules& rules, long c, long e) {
  const long n = static_cast<long>(std::min(tpl.size(), trg.size()));
  const auto pair = [&](long j) { return amino_acid(tpl[j]) && amino_acid(trg[j]); };
  long s1 = c, s2 = e;
  for (int k = 0; k <= rules.deletion_flank; ++k) {
    do --s1;
    while (s1 >= 0 && !pair(s1));
    do ++s2;
    while (s2 < n && !pair(s2));
    if (s1 < 0 || s2 >= n) return std::nullopt;
  }
  // The template residue (0-based) of an aligned column: the residues before it.
  const auto residue = [&](long j) {
    return static_cast<std::size_t>(std::count_if(tpl.begin(), tpl.begin() + j, is_residue_char));
  };
  const auto& a = ca[residue(s1)];
  const auto& b = ca[residue(s2)];
  if (!a || !b) return std::nullopt;
  const long steps = std::count_if(trg.begin() + s1 + 1, trg.begin() + s2 + 1, is_residue_char);
  return distance(*a, *b) / static_cast<double>(std::max(1L, steps));
}

// A deletion whose stems lie farther apart than the chain can reach in the
// residue steps between them (more than chain_step A a step) cannot be
// closed as the alignment places it: the alignment is wrong about it. Where an
// insertion lies a few aligned pairs beside it (at most pair_window), the
// two are most often one error of the alignment: the stretch between them
// belongs further along the template. The stretch's target residues are
// then aligned min(deletion, insertion) template residues towards the
// deletion, which takes that many residues off both gaps, provided no
// target cysteine on a template cysteine leaves its partner and what
// remains of the deletion can be closed. Of the two sides, the one whose
// new pairs score higher by the substitution matrix is taken.
void pair_far_deletions(std::string& tpl, std::string& trg, const std::vector<std::optional<CaPosition>>& ca,
                        const SimilarityMatrix& similarity, const GapPlacementRules& rules,
                        std::vector<MovedGap>& moved) {
  if (rules.pair_window <= 0) return;
  for (long c = 0;; ++c) {
    const long n = static_cast<long>(std::min(tpl.size(), trg.size()));
    if (c >= n) return;
    const auto pair = [&](long j) { return j >= 0 && j < n && amino_acid(tpl[j]) && amino_acid(trg[j]); };
    const auto del = [&](long j) { return j >= 0 && j < n && trg[j] == '-' && amino_acid(tpl[j]); };
    const auto ins = [&](long j) { return j >= 0 && j < n && tpl[j] == '-' && amino_acid(trg[j]); };
    if (!del(c)) continue;
    long e = c;
    while (del(e + 1)) ++e;
    const std::optional<double> step = deletion_stem_step(tpl, trg, ca, rules, c, e);
    if (!pair(c - 1) || !pair(e + 1) || !step || *step <= rules.chain_step) {
      c = e;
      continue;
    }
    struct Option {
      long from = 0, to = 0;  // the columns replaced
      std::string t, q;       // by these
      double score = 0;
      long ins_after = 0;     // target residues before the insertion
    };
    std::optional<Option> best;
    const long length = e - c + 1;
    for (const bool right : {false, true}) {
      // The stretch of aligned pairs between the deletion and the insertion.
      long a = right ? e + 1 : c - 1, b = a;
      const long dir = right ? 1 : -1;
      while (pair(b + dir)) b += dir;
      const long lo_s = std::min(a, b), hi_s = std::max(a, b), pairs = hi_s - lo_s + 1;
      const long i0 = b + dir;
      if (pairs > rules.pair_window || !ins(i0)) continue;
      long i1 = i0;
      while (ins(i1 + dir)) i1 += dir;
      const long inserted = std::abs(i1 - i0) + 1, k = std::min(length, inserted);
      bool cys = false;
      for (long j = lo_s; j <= hi_s; ++j) cys = cys || (upper(tpl[j]) == 'C' && upper(trg[j]) == 'C');
      if (cys) continue;
      Option o;
      o.from = std::min({c, i0, i1});
      o.to = std::max({e, i0, i1});
      std::string tr, qr;  // the template's and the target's residues over the columns
      for (long j = o.from; j <= o.to; ++j) {
        if (amino_acid(tpl[j])) tr += tpl[j];
        if (amino_acid(trg[j])) qr += trg[j];
      }
      const std::size_t ku = static_cast<std::size_t>(k), lu = static_cast<std::size_t>(length),
                        mu = static_cast<std::size_t>(inserted);
      if (right) {
        // Deletion, stretch, insertion: what remains of the deletion where it
        // was, the stretch's target residues on template residues k earlier,
        // what remains of the insertion where it was.
        o.t = tr + std::string(mu - ku, '-');
        o.q = std::string(lu - ku, '-') + qr;
      } else {
        // Insertion, stretch, deletion: the mirror.
        o.t = std::string(mu - ku, '-') + tr;
        o.q = qr + std::string(lu - ku, '-');
      }
      for (std::size_t j = 0; j < o.t.size(); ++j)
        if (amino_acid(o.t[j]) && amino_acid(o.q[j])) o.score += similarity.score(o.t[j], o.q[j]);
      o.ins_after = static_cast<long>(std::count_if(trg.begin(), trg.begin() + std::min(i0, i1), is_residue_char));
      // What remains of the deletion must close.
      if (length > k) {
        std::string t2 = tpl, q2 = trg;
        t2.replace(static_cast<std::size_t>(o.from), static_cast<std::size_t>(o.to - o.from + 1), o.t);
        q2.replace(static_cast<std::size_t>(o.from), static_cast<std::size_t>(o.to - o.from + 1), o.q);
        const long dc = right ? o.from : o.to - length + 1;
        const std::optional<double> s2 = deletion_stem_step(t2, q2, ca, rules, dc, dc + (length - k) - 1);
        if (!s2 || *s2 > rules.chain_step) continue;
      }
      if (!best || o.score > best->score) best = o;
    }
    if (!best) {
      c = e;
      continue;
    }
    MovedGap g;
    g.after = static_cast<int>(std::count_if(trg.begin(), trg.begin() + c, is_residue_char));
    g.length = static_cast<int>(length);
    g.paired_with = static_cast<int>(best->ins_after);
    tpl.replace(static_cast<std::size_t>(best->from), static_cast<std::size_t>(best->to - best->from + 1), best->t);
    trg.replace(static_cast<std::size_t>(best->from), static_cast<std::size_t>(best->to - best->from + 1), best->q);
    moved.push_back(g);
    c = best->from + static_cast<long>(best->t.size()) - 1;
  }
}

}  // namespace

std::optional<SimilarityMatrix> SimilarityMatrix::parse(std::string_view text) {
  SimilarityMatrix m;
  std::istringstream in{std::string(text)};
  std::string line;
  std::size_t rows = 0;
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == '#') continue;
    std::istringstream fields(line);
    if (m.letters_.empty()) {
      fields >> m.letters_;
      if (m.letters_.empty()) return std::nullopt;
      continue;
    }
    if (rows == m.letters_.size()) break;
    double v = 0;
    std::size_t k = 0;
    while (fields >> v) {
      m.values_.push_back(v);
      ++k;
    }
    if (k != m.letters_.size()) return std::nullopt;
    ++rows;
  }
  if (m.letters_.empty() || rows != m.letters_.size()) return std::nullopt;
  return m;
}

double SimilarityMatrix::score(char a, char b) const {
  const std::size_t i = letters_.find(upper(a)), j = letters_.find(upper(b));
  if (i == std::string::npos || j == std::string::npos) return unknown;
  return values_[i * letters_.size() + j];
}

PlacedGaps place_gaps(const ModelAlignment& a, const std::vector<std::optional<CaPosition>>& ca,
                      const SimilarityMatrix& similarity, const GapPlacementRules& rules,
                      const std::vector<char>& covered) {
  PlacedGaps out{a, {}};
  if (a.target < 0 || a.entries.size() != 2) return out;
  std::string& tpl = out.alignment.entries[a.target == 0 ? 1 : 0].row;
  std::string& trg = out.alignment.entries[static_cast<std::size_t>(a.target)].row;
  if (static_cast<std::size_t>(std::count_if(tpl.begin(), tpl.end(), is_residue_char)) != ca.size()) return out;
  pair_far_deletions(tpl, trg, ca, similarity, rules, out.moved);
  const std::size_t n = std::min(tpl.size(), trg.size());
  // The template residue (0-based, -1 for none) of each column; made again
  // when an insertion moves the template's residues across columns.
  std::vector<int> residue(n, -1);
  auto number_residues = [&] {
    for (std::size_t j = 0, r = 0; j < n; ++j) residue[j] = is_residue_char(tpl[j]) ? static_cast<int>(r++) : -1;
  };
  number_residues();
  const std::vector<int> contacts = ca_contacts(ca);
  auto pair = [&](long j) { return j >= 0 && j < static_cast<long>(n) && amino_acid(tpl[j]) && amino_acid(trg[j]); };

  struct Placement {
    int shift = 0;
    double sequence = 0;   // substitution score over the columns that change
    double structure = 0;  // lower is likelier
  };
  std::size_t c = 0;
  while (c < n) {
    // A deletion is a run of template residues facing gaps of the target;
    // an insertion, of target residues facing gaps of the template. The
    // row with the gaps is the one whose characters move.
    const bool deletion = trg[c] == '-' && amino_acid(tpl[c]);
    const bool insertion = tpl[c] == '-' && amino_acid(trg[c]);
    if (!deletion && !insertion) {
      ++c;
      continue;
    }
    std::string& gapped = deletion ? trg : tpl;
    const std::string& other = deletion ? tpl : trg;
    std::size_t e = c;
    while (e + 1 < n && gapped[e + 1] == '-' && amino_acid(other[e + 1])) ++e;
    const long lo0 = static_cast<long>(c), hi0 = static_cast<long>(e);
    if (!pair(lo0 - 1) || !pair(hi0 + 1)) {
      c = e + 1;
      continue;
    }
    const long first = lo0 - rules.max_shift, last = hi0 + rules.max_shift, length = hi0 - lo0 + 1;
    // The gapped row over columns first..last with the gap shifted.
    auto shifted = [&](int s) {
      std::string seg;
      for (long j = first; j <= last; ++j) {
        long from = j;
        if (j >= lo0 + s && j <= hi0 + s)
          from = -1;
        else if (s > 0 && j >= lo0 && j < lo0 + s)
          from = j + length;
        else if (s < 0 && j > hi0 + s && j <= hi0)
          from = j - length;
        seg.push_back(from < 0 ? '-' : row_char(gapped, static_cast<std::size_t>(from)));
      }
      return seg;
    };
    std::vector<Placement> tried;
    for (int s = -rules.max_shift; s <= rules.max_shift; ++s) {
      // The columns crossed and the new neighbours are aligned pairs.
      const long from = s < 0 ? lo0 + s - 1 : hi0 + 1, to = s < 0 ? lo0 - 1 : hi0 + s + 1;
      bool ok = true;
      for (long j = from; j <= to && ok; ++j) ok = pair(j);
      // A target cysteine on a template cysteine stays where it is.
      for (long j = std::min(lo0, lo0 + s); j <= std::max(hi0, hi0 + s) && ok && s != 0; ++j)
        ok = !(upper(tpl[j]) == 'C' && upper(trg[j]) == 'C');
      if (!ok) continue;
      Placement p{s, 0.0, 0.0};
      if (deletion) {
        // The target joins the template residues beside the deletion; the
        // removed ones are best on the surface.
        const int joined_before = residue[lo0 + s - 1], joined_after = residue[hi0 + s + 1];
        if (!ca[joined_before] || !ca[joined_after]) continue;
        double contact_sum = 0;
        for (long j = lo0 + s; j <= hi0 + s && ok; ++j) {
          ok = ca[residue[j]].has_value();
          contact_sum += contacts[residue[j]];
        }
        if (!ok) continue;
        p.structure = rules.join_weight * std::max(0.0, distance(*ca[joined_before], *ca[joined_after]) - 3.8) +
                      rules.contact_weight * contact_sum / static_cast<double>(length);
      } else {
        // The inserted residues leave the template between two of its
        // residues, best where those lie on the surface.
        const int before = residue[lo0 - 1] + s, after = before + 1;
        if (before < 0 || static_cast<std::size_t>(after) >= ca.size() || !ca[before] || !ca[after]) continue;
        p.structure = rules.contact_weight * (contacts[before] + contacts[after]) / 2.0;
      }
      // The sequence score over the same columns for every placement (those
      // outside the shifted ones score alike in all).
      const std::string seg = shifted(s);
      for (long j = std::max(first, 0L); j <= std::min(last, static_cast<long>(n) - 1); ++j)
        if (amino_acid(other[j]) && amino_acid(seg[j - first])) p.sequence += similarity.score(other[j], seg[j - first]);
      tried.push_back(p);
    }
    const auto given = std::find_if(tried.begin(), tried.end(), [](const Placement& p) { return p.shift == 0; });
    if (given == tried.end()) {
      c = e + 1;
      continue;
    }
    const Placement base = *given;
    const Placement* best = &base;
    for (const Placement& p : tried) {
      if (p.sequence < base.sequence - rules.sequence_tolerance) continue;
      if (p.structure < best->structure || (p.structure == best->structure && std::abs(p.shift) < std::abs(best->shift)))
        best = &p;
    }
    if (best->shift == 0 || base.structure - best->structure <= rules.margin) {
      c = e + 1;
      continue;
    }
    const int after = static_cast<int>(std::count_if(trg.begin(), trg.begin() + lo0, is_residue_char));
    const std::string seg = shifted(best->shift);
    for (long j = std::max(first, 0L); j <= std::min(last, static_cast<long>(n) - 1); ++j) gapped[j] = seg[j - first];
    if (insertion) number_residues();
    out.moved.push_back({after, static_cast<int>(e - c + 1), best->shift, insertion});
    c = static_cast<std::size_t>(hi0 + best->shift + 1);
  }
  open_far_deletions(tpl, trg, ca, rules, covered, out.moved);
  free_islands(tpl, trg, rules, covered, out.moved);
  return out;
}

PlacedGaps place_gaps(const ModelAlignment& a, const std::vector<std::vector<std::optional<CaPosition>>>& ca,
                      const SimilarityMatrix& similarity, const GapPlacementRules& rules) {
  if (a.entries.size() == 2 && a.target >= 0 && ca.size() == 2)
    return place_gaps(a, ca[a.target == 0 ? 1 : 0], similarity, rules);
  PlacedGaps out{a, {}};
  if (a.target < 0 || ca.size() != a.entries.size()) return out;
  // Only rows of amino acids and gaps: the rows are laid out again below.
  for (const AlignmentEntry& e : a.entries)
    if (!std::all_of(e.row.begin(), e.row.end(), [](char c) { return c == '-' || amino_acid(c); })) return out;
  const std::string& trg = a.target_entry().row;
  const std::size_t m = static_cast<std::size_t>(std::count_if(trg.begin(), trg.end(), is_residue_char));
  // Each template's pairing with the target, from its own two rows with the
  // gaps placed as the template's structure favours: the template residue
  // on each target residue (1-based; '-' for none) and the template
  // residues between target residues i and i + 1 (`between[i]`, 0..m).
  struct Pairing {
    std::string on;
    std::vector<std::string> between;
  };
  std::vector<Pairing> pairing(a.entries.size());
  for (std::size_t k = 0; k < a.entries.size(); ++k) {
    if (!a.is_template(k)) continue;
    const std::string& row = a.entries[k].row;
    ModelAlignment two;
    two.entries = {a.entries[k], a.target_entry()};
    two.target = 1;
    two.entries[0].row.clear();
    two.entries[1].row.clear();
    for (std::size_t j = 0; j < std::max(row.size(), trg.size()); ++j) {
      const char t = row_char(row, j), q = row_char(trg, j);
      if (t == '-' && q == '-') continue;
      two.entries[0].row += t;
      two.entries[1].row += q;
    }
    // The target residues that another template aligns.
    std::vector<char> covered(m, 0);
    for (std::size_t o = 0; o < a.entries.size(); ++o) {
      if (o == k || !a.is_template(o)) continue;
      for (std::size_t j = 0, i = 0; j < trg.size(); ++j) {
        if (trg[j] == '-') continue;
        if (amino_acid(row_char(a.entries[o].row, j))) covered[i] = 1;
        ++i;
      }
    }
    PlacedGaps placed = place_gaps(two, ca[k], similarity, rules, covered);
    for (MovedGap& g : placed.moved) {
      g.code = a.entries[k].code;
      out.moved.push_back(g);
    }
    Pairing& p = pairing[k];
    p.on.assign(m + 1, '-');
    p.between.assign(m + 1, "");
    std::size_t i = 0;  // target residues so far
    const std::string &t2 = placed.alignment.entries[0].row, &q2 = placed.alignment.entries[1].row;
    for (std::size_t j = 0; j < t2.size(); ++j) {
      if (q2[j] != '-') ++i;
      if (t2[j] == '-') continue;
      if (q2[j] != '-')
        p.on[i] = t2[j];
      else
        p.between[i] += t2[j];
    }
  }
  if (out.moved.empty()) return out;
  // The rows joined through the target's residues: before each target
  // residue the template residues no target residue faces, each template's
  // from the block's first column.
  for (AlignmentEntry& e : out.alignment.entries) e.row.clear();
  std::string target_letters;
  for (char c : trg)
    if (c != '-') target_letters += c;
  for (std::size_t i = 0; i <= m; ++i) {
    std::size_t width = 0;
    for (const Pairing& p : pairing)
      if (!p.between.empty()) width = std::max(width, p.between[i].size());
    for (std::size_t k = 0; k < a.entries.size(); ++k) {
      std::string block = a.is_template(k) ? pairing[k].between[i] : "";
      block.resize(width, '-');
      out.alignment.entries[k].row += block;
    }
    if (i == m) break;
    for (std::size_t k = 0; k < a.entries.size(); ++k)
      out.alignment.entries[k].row += a.is_template(k) ? pairing[k].on[i + 1] : target_letters[i];
  }
  return out;
}

std::string describe_moves(const std::vector<MovedGap>& moved) {
  std::string text;
  for (const bool insertions : {false, true}) {
    std::string list;
    for (const MovedGap& m : moved) {
      if (m.insertion != insertions || m.open_first > 0 || m.paired_with > 0) continue;
      if (!list.empty()) list += ", ";
      list += "after target residue " + std::to_string(m.after) + " by " + (m.shift > 0 ? "+" : "") +
              std::to_string(m.shift) + (m.code.empty() ? "" : " (" + m.code + ")");
    }
    if (list.empty()) continue;
    if (!text.empty()) text += "; ";
    text += (insertions ? "insertions " : "deletions ") + list;
  }
  return text;
}

std::string describe_opened(const std::vector<MovedGap>& moved, bool islands) {
  std::string list;
  for (const MovedGap& m : moved) {
    if (m.open_first <= 0 || m.island != islands) continue;
    if (!list.empty()) list += ", ";
    list += std::to_string(m.open_first) + "-" + std::to_string(m.open_last) + (m.code.empty() ? "" : " (" + m.code + ")");
  }
  return list;
}

std::string describe_paired(const std::vector<MovedGap>& moved) {
  std::string list;
  for (const MovedGap& m : moved) {
    if (m.paired_with == 0) continue;
    if (!list.empty()) list += ", ";
    list += "after target residue " + std::to_string(m.after) + " with the insertion after target residue " +
            std::to_string(m.paired_with) + (m.code.empty() ? "" : " (" + m.code + ")");
  }
  return list;
}

}  // namespace modelling
