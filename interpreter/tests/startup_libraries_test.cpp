// Start-up of the records: the shipped library loads without a warning, each
// cross-check between the libraries fires on a broken copy, and the random
// stream is warmed up.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "foundation/random.h"
#include "interpreter/startup_libraries.h"
#include "interpreter/variables.h"
#include "residues/dihedral_library.h"
#include "residues/mainchain_classes.h"
#include "residues/residue_types.h"
#include "residues/rr_matrix.h"
#include "residues/sigma_equiv.h"
#include "state/rdmsg.h"
#include "state/test_run.h"

namespace {

std::string lib(const std::string& name) { return TESSARIN_SOURCE_DIR "/lib/" + name; }

std::string slurp(const std::string& path) {
  std::ifstream in(path);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// A copy of a shipped file, changed by `edit`.
std::string broken_copy(const std::string& name, const std::function<std::string(std::string)>& edit) {
  std::string path = testing::TempDir() + "/" +
                     testing::UnitTest::GetInstance()->current_test_info()->name() + "_" + name;
  std::ofstream(path) << edit(slurp(lib(name)));
  return path;
}

std::string replace(std::string text, const std::string& from, const std::string& to) {
  std::size_t at = text.find(from);
  if (at != std::string::npos) text.replace(at, from.size(), to);
  return text;
}

// Log lines of message n, whatever its level.
int count_msg(const std::string& log, int n) {
  int count = 0;
  for (const char* mark : {"_> ", "W> ", "E> "}) {
    const std::string tag = std::to_string(n) + mark;
    for (std::size_t at = log.find(tag); at != std::string::npos; at = log.find(tag, at + 1)) ++count;
  }
  return count;
}

// Points the run at the shipped library, as the library keys and top.ini do.
void shipped_paths(::Run& run) {
  shipped_library_paths(run);
  run.top.i(topvar::OUTPUT_CONTROL, 5) = 0;
}

TEST(StartupLibraries, ShippedLibraryLoadsSilentlyAndWarmsTheRandomStream) {
  TestRun t;
  ::Run& run = t.run();
  shipped_paths(run);
  run.top.i(topvar::RAND_SEED) = -8123;
  load_startup_libraries(run);
  const std::string log = t.take_log();
  EXPECT_EQ(log.find("W> "), std::string::npos) << log;
  EXPECT_EQ(log.find("E> "), std::string::npos) << log;

  EXPECT_EQ(run.radii.typnam[run.special.iundf], "UNDF");
  EXPECT_EQ(run.residues.igap, 21);
  EXPECT_EQ(run.qfx_qfx.nmnchcls, run.cmpcsr.ncls);
  EXPECT_GT(run.atmcls.ngrpatm, 0);
  EXPECT_EQ(run.atmcls.grpatm(1), "NH1");
  EXPECT_EQ(run.restr.nphycns, 33);
  EXPECT_EQ(run.qfx_qfx.qfxfiles[9][1].find("phipsi.tab") != std::string::npos, true);
  EXPECT_EQ(run.opt.rngstat, 25.0f);
  EXPECT_EQ(run.top.i(topvar::N_SCHEDULE), 1);
  EXPECT_EQ(run.sched.irngsch[1][2], 1000000);
  EXPECT_EQ(run.lib.lastdbfil, "*$&%%$");
  EXPECT_EQ(run.qfx_dat.distngh, 6.0f);
  EXPECT_EQ(run.qfx_qfx.resoffset, 1);

  // The class weights, the atom equivalences and the region table are filled
  // when first asked for, silently, as the files read on their own give them.
  auto same = [](const auto& a, const auto& b) { return std::equal(a.v.begin(), a.v.end(), b.v.begin()); };
  EXPECT_EQ(run.cmpcsr.wght2(1, 1, 1), 0.0f);
  EXPECT_EQ(run.equiv.neqvatm[1][2], 0);
  EXPECT_EQ(run.qfx_qfx.mnchreg(1, 1, 1), 0);
  run.cmpcsr.weights.ready();
  run.equiv.pairs.ready();
  run.qfx_qfx.regions.ready();
  EXPECT_EQ(t.take_log(), "");
  RegionTable regions;
  int nmnchcls = 0;
  std::string symbols;
  rdtarnel(run.residues, 11, run.qfx_qfx.mnchdef_lib, regions, nmnchcls, symbols);
  EXPECT_EQ(nmnchcls, run.qfx_qfx.nmnchcls);
  EXPECT_TRUE(same(regions, run.qfx_qfx.mnchreg));
  EXPECT_NE(run.qfx_qfx.mnchreg(1, 1, 1), 0);
  cmpcsr_common direct;
  int ncls = 0;
  rdrwgh1(run.residues, 11, direct.wght1, ncls, run.cmpcsr.mnch1_lib);
  rdrwgh2(run.residues, 11, direct.wght2, ncls, run.cmpcsr.mnch2_lib);
  rdrwgh2(run.residues, 11, direct.wght3, ncls, run.cmpcsr.mnch3_lib);
  EXPECT_EQ(ncls, run.cmpcsr.ncls);
  EXPECT_TRUE(same(direct.wght1, run.cmpcsr.wght1));
  EXPECT_TRUE(same(direct.wght2, run.cmpcsr.wght2));
  EXPECT_TRUE(same(direct.wght3, run.cmpcsr.wght3));
  EXPECT_NE(run.cmpcsr.wght2(1, 1, 1), 0.0f);
  equiv_common eq;
  rdatmeqv(eq, 11, run.equiv.atmeqv_lib);
  EXPECT_EQ(eq.neqvatm, run.equiv.neqvatm);
  EXPECT_EQ(eq.eqvatm[1][2][2].view(), run.equiv.eqvatm[1][2][2].view());

  // So is the residue-residue distance matrix, as rdrrwght reads it.
  const int gap = run.residues.igap;
  EXPECT_EQ(run.qfx_dat.rrwght(gap, 1), 0.0f);
  t.take_log();
  run.qfx_dat.rrwght.pending.ready();
  EXPECT_EQ(t.take_log(), "");
  ResidueMatrix rr;
  float sense = 0.0f;
  rdrrwght(run.residues, 11, run.qfx_dat.rr_mat, rr, sense);
  EXPECT_EQ(sense, 1.0f);
  EXPECT_TRUE(std::equal(rr.v.begin(), rr.v.end(), run.qfx_dat.rrwght.v.begin()));
  EXPECT_NE(run.qfx_dat.rrwght(gap, ResidueMatrix::N), 0.0f);

  // RAND_SEED holds 1 and the stream has advanced 200 steps from the seed.
  EXPECT_EQ(run.top.i(topvar::RAND_SEED), 1);
  ranlib_common fresh;
  int seed = -8123;
  for (int k = 0; k < 200; ++k) ran3(fresh, seed);
  EXPECT_EQ(ran3(run.ranlib, run.top.i(topvar::RAND_SEED)), ran3(fresh, seed));
}

// A matrix read into the start-up matrix before its values were written in
// (SEGMENT_MATCHING reads its metric there) is what the matrix then holds:
// the start-up values never come in over it.
TEST(StartupLibraries, MatrixReadOverTheStartupOneKeepsItsValues) {
  TestRun t;
  ::Run& run = t.run();
  shipped_paths(run);
  load_startup_libraries(run);
  const std::string path = testing::TempDir() + "/similarity.mat";
  std::ofstream(path) << "#SIMILARITY\nAC\n5 1\n1 7\n";
  float sense = 0.0f;
  rdrrwght(run.residues, 11, path, run.qfx_dat.rrwght, sense);
  run.qfx_dat.rrwght.pending.ready();
  const int a = ichr2int(run.residues, 'A'), c = ichr2int(run.residues, 'C');
  EXPECT_EQ(sense, -1.0f);
  EXPECT_EQ(run.qfx_dat.rrwght(a, a), 5.0f);
  EXPECT_EQ(run.qfx_dat.rrwght(c, c), 7.0f);
  EXPECT_EQ(run.qfx_dat.rrwght(run.residues.igap, a), 1.0f);  // the worst similarity
  EXPECT_EQ(run.qfx_dat.rrwght(a, ichr2int(run.residues, 'W')), 0.0f);
}

// The lines of a log from the first one that holds `from` (left out) up to
// the next opening of a file, sorted.
std::vector<std::string> lines_after(const std::string& log, const std::string& from) {
  std::vector<std::string> lines;
  std::stringstream in(log);
  bool on = from.empty();
  for (std::string line; std::getline(in, line);) {
    if (line.find("openf5") != std::string::npos) {
      if (on && !from.empty()) break;
      on = on || line.find(from) != std::string::npos;
      continue;
    }
    if (on) lines.push_back(line);
  }
  std::sort(lines.begin(), lines.end());
  return lines;
}

// The entries of the dihedral library are parsed when the library is first
// asked for, into the tables a whole read gives, with the messages it gives:
// the counts and names at start-up, a fault of an entry then. A file that
// ends within its entries is parsed at start-up, where that is reported.
TEST(StartupLibraries, DihedralEntriesParsedWhenFirstAskedForAsAWholeRead) {
  struct Case {
    const char* what;
    std::function<std::string(std::string)> edit;
    int at_startup, at_first_use;  // a message each, or 0
  };
  const Case cases[] = {
      {"shipped", [](std::string s) { return s; }, 263, 0},
      {"unknown residue", [](std::string s) { return replace(s, "\nCYS  5\n", "\nXXX  5\n"); }, 263, 260},
      {"word missing", [](std::string s) { return replace(s, "0.2722 -34.6 142.2", "0.2722 -34.6"); }, 263, 250},
      {"ends early", [](std::string s) { return s.substr(0, s.rfind('\n', s.size() - 2) + 1); }, 261, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TestRun t;
    ::Run& run = t.run();
    run.top.i(topvar::STOP_ON_ERROR) = 99;
    shipped_paths(run);
    const std::string path = broken_copy("resdih.lib", c.edit);
    run.dihlib().dihfil = path;
    load_startup_libraries(run);
    const std::string startup = t.take_log();
    EXPECT_EQ(count_msg(startup, c.at_startup), 1) << startup;
    if (c.at_first_use) {
      EXPECT_EQ(count_msg(startup, c.at_first_use), 0) << startup;
    }
    const bool deferred = c.at_startup == 263;
    EXPECT_EQ(run.dihlib.unfilled().ndihres[1] == 0, deferred);
    if (deferred) {
      EXPECT_EQ(run.dihlib.unfilled().ndihtyp, 9);  // for message 263
    }

    const dihlib_common& lib = run.dihlib();
    const std::string first_use = t.take_log();
    if (c.at_first_use)
      EXPECT_EQ(count_msg(first_use, c.at_first_use), 1) << first_use;
    else
      EXPECT_EQ(first_use, "");
    EXPECT_GE(lib.ndihres[1], 4);
    EXPECT_EQ(&run.dihlib(), &lib);
    EXPECT_EQ(t.take_log(), "");  // parsed once

    auto whole = std::make_unique<dihlib_common>();
    whole->dihfil = path;
    rdrdih(*whole, run.residues, 11, path);
    const std::string read_whole = t.take_log();
    EXPECT_TRUE(*whole == lib);
    std::vector<std::string> messages = lines_after(startup, "resdih");
    for (const std::string& line : lines_after(first_use, "")) messages.push_back(line);
    std::sort(messages.begin(), messages.end());
    EXPECT_EQ(messages, lines_after(read_whole, "resdih")) << read_whole;
  }
}

// What the start-up reads of its files, for comparing two loads.
struct Loaded {
  std::string log;
  std::vector<std::string> words;  // command words and variable names of top.ini
  std::string message_pool;
  radii_common radii;
  std::vector<char> rescod;
  std::array<std::string, 34> grpnam{};
  int ngrpatm = 0, ncls = 0;
  float mnch_value = 0.0f;
};

Loaded load_with(const std::function<std::string(const std::string&)>& path_of) {
  TestRun t(false);
  ::Run& run = t.run();
  rdmsg(path_of(lib("messages.lib")), run.top);
  rditop(run.top, run.units, 11, path_of(lib("top.ini")), 0);
  shipped_paths(run);
  for (std::string* p : {&run.top.s(topvar::RESIDUE_TYPE_LIB, 1), &run.top.s(topvar::ATOM_CLASSES_FILE, 1),
                         &run.dihlib().dihfil, &run.resgrp.grpfil, &run.sigma.amod_lib,
                         &run.equiv.atmeqv_lib, &run.radii.radfil, &run.radii.rad14fil,
                         &run.sstruc.ssfil, &run.lib.feats_lib, &run.qfx_qfx.mnchdef_lib,
                         &run.cmpcsr.mnch_lib, &run.cmpcsr.mnch1_lib, &run.cmpcsr.mnch2_lib,
                         &run.cmpcsr.mnch3_lib, &run.qfx_dat.rr_mat})
    *p = path_of(*p);
  load_startup_libraries(run);
  run.cmpcsr.weights.ready();
  run.qfx_qfx.regions.ready();
  Loaded l;
  l.log = t.take_log();
  for (int c = 1; c <= run.top.ntypcom; ++c) l.words.push_back(run.top.comwords[c]);
  for (int k = 1; k <= 4; ++k)
    for (int slot = 1; slot <= 130; ++slot) l.words.push_back(run.top.names[k][slot]);
  l.message_pool = run.top.msg.pool;
  l.radii = run.radii;
  l.rescod.assign(run.residues.rescod.begin(), run.residues.rescod.end());
  l.grpnam = run.restr.grpnam;
  l.ngrpatm = run.atmcls.ngrpatm;
  l.ncls = run.cmpcsr.ncls;
  l.mnch_value = run.cmpcsr.wght1(2, 3);
  return l;
}

// Data files whose lines end in a carriage return and a line feed read as
// their plain forms do.
TEST(StartupLibraries, CarriageReturnLineEndsReadTheSame) {
  const Loaded plain = load_with([](const std::string& p) { return p; });
  const Loaded crlf = load_with([](const std::string& p) {
    std::string text = slurp(p), out;
    for (char c : text) {
      if (c == '\n') out += '\r';
      out += c;
    }
    std::string path = testing::TempDir() + "/crlf_" + p.substr(p.rfind('/') + 1);
    std::ofstream(path, std::ios::binary) << out;
    return path;
  });
  EXPECT_EQ(crlf.log.find("W> "), std::string::npos) << crlf.log;
  EXPECT_EQ(crlf.log.find("E> "), std::string::npos) << crlf.log;
  EXPECT_EQ(crlf.words, plain.words);
  EXPECT_EQ(crlf.message_pool, plain.message_pool);
  EXPECT_EQ(crlf.radii.typnam, plain.radii.typnam);
  EXPECT_EQ(crlf.radii.radtyp, plain.radii.radtyp);
  EXPECT_EQ(crlf.rescod, plain.rescod);
  EXPECT_EQ(crlf.grpnam, plain.grpnam);
  EXPECT_EQ(crlf.ngrpatm, plain.ngrpatm);
  EXPECT_EQ(crlf.ncls, plain.ncls);
  EXPECT_EQ(crlf.mnch_value, plain.mnch_value);
}

TEST(StartupLibraries, EachCrossCheckFiresOnABrokenCopy) {
  struct Case {
    int message;
    std::function<void(::Run&)> breakit;
  };
  const std::string undf = "    UNDF";
  auto drop_undf = [&](std::string s) { return replace(s, undf, "    XXXX"); };
  const Case cases[] = {
      {627, [&](::Run& r) { r.radii.radfil = broken_copy("radii.lib", drop_undf); }},
      {628, [&](::Run& r) {
         r.radii.rad14fil = broken_copy("radii14.lib", [](std::string s) { return s + "    EXTR  1.00  1.00  1.00\n"; });
       }},
      {629, [&](::Run& r) {
         r.radii.rad14fil = broken_copy("radii14.lib", [](std::string s) { return replace(s, "# START:\n7", "# START:\n6"); });
       }},
      {630, [&](::Run& r) {
         r.radii.rad14fil = broken_copy("radii14.lib", [](std::string s) { return replace(s, "    CA ", "    CX "); });
       }},
      {631, [&](::Run& r) { r.radii.rad14fil = broken_copy("radii14.lib", drop_undf); }},
      {632, [&](::Run& r) {
         r.cmpcsr.mnch_lib = broken_copy("mnch.lib", [](std::string s) { return replace(s, "# START:\n20 5", "# START:\n20 4"); });
       }},
      {633, [&](::Run& r) {
         r.cmpcsr.mnch1_lib = broken_copy("mnch1.lib", [](std::string s) { return replace(s, "# START:\n5", "# START:\n4"); });
       }},
      {634, [&](::Run& r) {
         r.cmpcsr.mnch2_lib = broken_copy("mnch2.lib", [](std::string s) { return replace(s, "# START:\n5", "# START:\n6"); });
       }},
      {635, [&](::Run& r) {
         r.cmpcsr.mnch3_lib = broken_copy("mnch3.lib", [](std::string s) { return replace(s, "# START:\n5", "# START:\n4"); });
       }},
      {636, [&](::Run& r) { r.qfx_dat.rr_mat = lib("blosum62.sim"); }},
  };
  for (const Case& c : cases) {
    TestRun t;
    ::Run& run = t.run();
    run.top.i(topvar::STOP_ON_ERROR) = 99;  // go on after errors to see every check
    shipped_paths(run);
    c.breakit(run);
    load_startup_libraries(run);
    const std::string log = t.take_log();
    for (int m = 627; m <= 636; ++m) {
      if (m == c.message) {
        EXPECT_GE(count_msg(log, m), 1) << "message " << m;
      } else if (!((c.message == 627 || c.message == 631) && m == 630)) {  // UNDF renamed in one table
        EXPECT_EQ(count_msg(log, m), 0) << "case " << c.message << " wrote " << m;
      }
    }
  }
}

}  // namespace
