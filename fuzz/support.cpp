#include "fuzz/support.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstdio>
#include <cstdlib>
#include <iterator>
#include <string>
#include <type_traits>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

#include "foundation/log.h"
#include "interpreter/variables.h"
#include "residues/residue_types.h"
#include "sizing/resizable.h"
#include "state/groups.h"
#include "state/rdmsg.h"
#include "state/top_common.h"

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#include <sanitizer/asan_interface.h>
#define TESSARIN_FUZZ_POISON 1
#endif
#endif

namespace fuzz_detail {

namespace {

std::FILE* null_log() {
  static std::FILE* f = std::fopen("/dev/null", "w");
  return f;
}

// The log of the current input when TESSARIN_FUZZ_LOG asks for it.
std::FILE* input_log = nullptr;

// The scratch files of this process, removed when it ends normally.
std::vector<std::string>& scratch_files() {
  static auto* files = new std::vector<std::string>;  // outlives the exit handlers
  return *files;
}

void remove_scratch_files() {
  for (const std::string& f : scratch_files()) std::remove(f.c_str());
}

template <auto... Member>
FUZZ_HARNESS void copy_records(Run& dst, const Run& src) {
  static_assert((std::is_copy_assignable_v<std::remove_reference_t<decltype(dst.*Member)>> && ...),
                "every record restored is copyable");
  ((dst.*Member = src.*Member), ...);
}

void read_residue_types(Run& run) {
  read_restyp_lib(run.residues, 11, TESSARIN_SOURCE_DIR "/lib/restyp.lib");
}

const Run* working_base = nullptr;

// Storage of the sized arrays kept for reuse. Every input grows arrays to
// sizes of its own and the reset gives them their start-up sizes back, so
// without the pool each input would map, fault in and unmap the same large
// blocks again. A block is made for a size class (eight classes per
// doubling), and is handed out only for requests of its class, with the part
// beyond the request poisoned, so a read or write past the end of an array is
// still reported as under the plain allocator; a block kept in the pool is
// poisoned whole, so a use after release is reported too (until the block is
// handed out again).
class ReusePool final : public StoragePool {
 public:
  FUZZ_HARNESS void* obtain(std::size_t bytes) override {
    const int c = size_class(bytes);
    const std::size_t cap = class_bytes(c);
    void* p = nullptr;
    if (c < kClasses && !kept_[c].empty()) {
      p = kept_[c].back();
      kept_[c].pop_back();
      held_ -= cap;
    } else {
      p = std::malloc(c < kClasses ? cap : bytes);
      if (!p) return nullptr;
    }
#ifdef TESSARIN_FUZZ_POISON
    if (c < kClasses) {
      __asan_poison_memory_region(p, cap);
      __asan_unpoison_memory_region(p, bytes);
    }
#endif
    return p;
  }

  FUZZ_HARNESS void give_back(void* p, std::size_t bytes) override {
    const int c = size_class(bytes);
    const std::size_t cap = class_bytes(c);
    if (c >= kClasses || held_ + cap > kMaxHeld || kept_[c].size() >= kPerClass) {
#ifdef TESSARIN_FUZZ_POISON
      if (c < kClasses) __asan_unpoison_memory_region(p, cap);
#endif
      std::free(p);
      return;
    }
    if (kept_[c].capacity() == 0) kept_[c].reserve(kPerClass);
#ifdef TESSARIN_FUZZ_POISON
    __asan_poison_memory_region(p, cap);
#endif
    kept_[c].push_back(p);
    held_ += cap;
  }

 private:
  // Classes of 8 steps per doubling from 64 bytes up to 2^34 bytes; larger
  // requests bypass the pool.
  static constexpr int kClasses = 8 * 28;
  static constexpr std::size_t kPerClass = 64;
  static constexpr std::size_t kMaxHeld = std::size_t{256} << 20;

  // Class c holds blocks of 8 << (c / 8) times 8 + c % 8 bytes: the
  // smallest class whose blocks hold `bytes`.
  FUZZ_HARNESS static int size_class(std::size_t bytes) {
    // The doubling k: the smallest whose largest class, 15 * (8 << k)
    // = 120 << k bytes, holds the request.
    const int k = static_cast<int>(std::bit_width((bytes + 119) / 120 - 1));
    if (k >= kClasses / 8) return kClasses;
    const std::size_t step = std::size_t{8} << k;
    const std::size_t m = std::max<std::size_t>(8, (bytes + step - 1) / step);
    return 8 * k + static_cast<int>(m - 8);
  }
  static std::size_t class_bytes(int c) {
    return (std::size_t{8} << (c / 8)) * static_cast<std::size_t>(8 + c % 8);
  }

  std::array<std::vector<void*>, kClasses> kept_{};
  std::size_t held_ = 0;
};

// Installed before main, so that every array's storage comes from the pool.
const bool pool_installed = [] {
  static ReusePool* pool = new ReusePool;  // lives for the whole process
  set_storage_pool(pool);
  return true;
}();

// Puts back the elements of dst that differ from src. A changed element gets
// a fresh copy, so the storage the input grew for it is freed.
template <class Strings>
FUZZ_HARNESS void copy_changed(Strings& dst, const Strings& src) {
  auto from = std::begin(src);
  for (std::string& s : dst) {
    if (s.size() != from->size() || s != *from) s = std::string(*from);
    ++from;
  }
}

}  // namespace

FUZZ_HARNESS void put_back_store(top_common& top, const top_common& start) {
  // Declarations only add names (a name already known keeps its entry).
  const int known[5] = {0, start.nrprm, start.niprm, start.nsprm, start.nlprm};
  for (int kind = KIND_REAL; kind <= KIND_LOGICAL; ++kind) {
    for (int slot = known[kind] + 1; slot <= kind_count(top, kind); ++slot) {
      auto it = top.name_index.find(top.names[kind][slot]);
      if (it != top.name_index.end() && it->second == kind * 1000 + slot) top.name_index.erase(it);
    }
  }
  top.svals = start.svals;
  for (int kind = 0; kind < static_cast<int>(top.names.size()); ++kind)
    copy_changed(top.names[kind], start.names[kind]);
  copy_changed(top.comwords, start.comwords);
  top.rvals = start.rvals;
  top.rwide = start.rwide;
  top.ivals = start.ivals;
  top.lvals = start.lvals;
  top.lengths = start.lengths;
  top.fixed = start.fixed;
  top.nrprm = start.nrprm;
  top.niprm = start.niprm;
  top.nsprm = start.nsprm;
  top.nlprm = start.nlprm;
  top.ntypcom = start.ntypcom;
  top.com_ran = start.com_ran;
  top.actions = start.actions;
  top.codes = start.codes;
  top.routines = start.routines;
  top.labels = start.labels;
  top.loops = start.loops;
  top.stmt_loop = start.stmt_loop;
  top.unmatched_enddo = start.unmatched_enddo;
  top.pc = start.pc;
  top.call_depth = start.call_depth;
  top.call_stack = start.call_stack;
  top.if_depth = start.if_depth;
  top.executed = start.executed;
  top.stmt = start.stmt;
  top.prior_strings = start.prior_strings;
  top.libs_lib = start.libs_lib;
  top.messages_lib = start.messages_lib;
  top.bin_dir = start.bin_dir;
  top.lib_dir = start.lib_dir;
  top.install_dir = start.install_dir;
  top.script_name = start.script_name;
  top.job_name = start.job_name;
  top.topini_path = start.topini_path;
  top.run_date = start.run_date;
  top.unit_open = start.unit_open;
}

FUZZ_HARNESS void check_store_put_back(const top_common& top, const top_common& start) {
  static const bool checking = std::getenv("TESSARIN_FUZZ_LOG") != nullptr;
  if (checking && !(top == start)) {
    std::fputs("fuzz: the variable store differs from start-up after an input\n", stderr);
    std::abort();
  }
}

FUZZ_HARNESS void start_like_startup(Run& run) {
  attach_log(run);
  LogState& st = log_state();
  st.memory_total = {};
  st.out = input_log ? input_log : null_log();
  st.errors = 0;
  for (int n = 1; n <= 5; ++n) run.top.i(topvar::OUTPUT_CONTROL, n) = 1;
  run.top.i(topvar::STOP_ON_ERROR) = 1;
  run.top.i(topvar::ERROR_STATUS) = 0;
}

FUZZ_HARNESS void reset_to(Run& dst, const Run& src) {
  dst.units.close_all();
  copy_records<&Run::top, &Run::dynamic_allocation, &Run::model, &Run::model2, &Run::align,
               &Run::align2, &Run::qfx_dat, &Run::mem, &Run::mkilst, &Run::intcr, &Run::restr,
               &Run::hash, &Run::symmetry, &Run::opt, &Run::sched, &Run::md, &Run::atmcls,
               &Run::cmpcsr, &Run::seqsearch, &Run::pdbnam, &Run::ranlib, &Run::residues,
               &Run::dihlib, &Run::resgrp, &Run::radii, &Run::special, &Run::sstruc, &Run::sigma,
               &Run::equiv, &Run::pseudo, &Run::topol, &Run::param, &Run::lib, &Run::qfx_qfx,
               &Run::qfx_rd>(dst, src);
}

FUZZ_HARNESS void reset_sized_records(Run& dst, const Run& src) {
  copy_records<&Run::dynamic_allocation, &Run::model, &Run::model2, &Run::align, &Run::align2,
               &Run::qfx_dat, &Run::mem, &Run::mkilst, &Run::intcr, &Run::restr, &Run::hash,
               &Run::symmetry, &Run::opt, &Run::md, &Run::atmcls, &Run::cmpcsr, &Run::seqsearch,
               &Run::pdbnam, &Run::pseudo>(dst, src);
}

bool working_copies(const Run& base) {
  if (working_base == &base) return true;
  working_base = &base;
  return false;
}

const Run& pristine(FuzzStart start) {
  static const std::unique_ptr<Run> plain = [] {
    auto run = std::make_unique<Run>();
    start_like_startup(*run);
    guarded([&] { rdmsg(TESSARIN_SOURCE_DIR "/lib/messages.lib", run->top); });
    return run;
  }();
  switch (start) {
    case FuzzStart::topini: {
      static const std::unique_ptr<Run> topini = derived(*plain, [](Run& run) {
        rditop(run.top, run.units, 11, TESSARIN_SOURCE_DIR "/lib/top.ini", 0);
      });
      return *topini;
    }
    case FuzzStart::residues: {
      static const std::unique_ptr<Run> residues = derived(*plain, read_residue_types);
      return *residues;
    }
    case FuzzStart::commands: {
      static const std::unique_ptr<Run> commands = derived(pristine(FuzzStart::topini), [](Run& run) {
        read_residue_types(run);
        inialloc(run, 0);
      });
      return *commands;
    }
    default:
      return *plain;
  }
}

Run& working() {
  static const std::unique_ptr<Run> run = std::make_unique<Run>();
  return *run;
}

void begin_input_log(const char* path, const uint8_t* data, size_t size) {
  if (!input_log) input_log = std::fopen(path, "w");
  if (!input_log) return;
  // The input is named by a hash of its bytes (64-bit FNV-1a).
  std::uint64_t h = 14695981039346656037ull;
  for (size_t k = 0; k < size; ++k) h = (h ^ data[k]) * 1099511628211ull;
  std::fprintf(input_log, "==== input %016llx\n", static_cast<unsigned long long>(h));
  log_state().out = input_log;
}

}  // namespace fuzz_detail

Run& fuzz_fresh_run(FuzzStart start) {
  const Run& base = fuzz_detail::pristine(start);
  Run& run = fuzz_detail::working();
  fuzz_detail::working_copies(base);
  fuzz_detail::reset_to(run, base);
  fuzz_detail::start_like_startup(run);
  return run;
}

std::string fuzz_scratch_file(const char* what) {
  std::string name = "/dev/shm/tessarin-fuzz-";
  if (*what) name.append(what).append("-");
  name.append("XXXXXX");
  const int fd = mkstemp(name.data());
  if (fd < 0) std::abort();
  close(fd);
  if (fuzz_detail::scratch_files().empty()) std::atexit(fuzz_detail::remove_scratch_files);
  fuzz_detail::scratch_files().push_back(name);
  return name;
}

const std::string& fuzz_input_file(const uint8_t* data, size_t size) {
  static const std::string path = fuzz_scratch_file("");
  // The file stays open for the whole process: each input costs two calls,
  // not an open, a stream buffer and a close.
  static const int fd = open(path.c_str(), O_WRONLY);
  static const char* log_path = std::getenv("TESSARIN_FUZZ_LOG");
  if (log_path) fuzz_detail::begin_input_log(log_path, data, size);
  if (fd < 0 || ftruncate(fd, static_cast<off_t>(size)) != 0) std::abort();
  for (size_t done = 0; done < size;) {
    const ssize_t n = pwrite(fd, data + done, size - done, static_cast<off_t>(done));
    if (n <= 0) std::abort();
    done += static_cast<size_t>(n);
  }
  return path;
}

// Fuzzing allocates and frees at a high rate: a smaller quarantine of freed
// memory (16 MB rather than 256 MB) keeps the pages in use few and warm in
// the caches, which makes executions much cheaper (a model read grows and
// frees the sized arrays on every input), and still catches a use after free
// unless 16 MB were freed in between, far more than one input of a reader
// frees. ASAN_OPTIONS set by the user still decide.
extern "C" const char* __asan_default_options() { return "quarantine_size_mb=16"; }
