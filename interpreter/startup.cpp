#include "interpreter/startup.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <new>
#include <stdexcept>
#include <string>
#include <vector>

#include "foundation/log.h"
#include "foundation/messages.h"
#include "foundation/run_end.h"
#include "foundation/sys_routines.h"
#include "foundation/toptext.h"
#include "foundation/units.h"
#include "foundation/version.h"
#include "interpreter/compile.h"
#include "interpreter/execute.h"
#include "interpreter/lib_keys.h"
#include "interpreter/script.h"
#include "interpreter/script_io.h"
#include "interpreter/startup_libraries.h"
#include "interpreter/variables.h"
#include "state/memreport.h"
#include "state/rdmsg.h"
#include "state/run.h"

using namespace toptext;

namespace {


std::string with_slash(std::string_view dir) {
  std::string d(strip(dir));
  d.push_back('/');
  return d;
}

}  // namespace

void start_program(Run& run, std::string_view script) {
  top_common& top = run.top;
  LogState& st = log_state();
  st.cpu_start = cpu_seconds();
  inienv(run);
  rdmsg(top.messages_lib, top);
  for (int e = 1; e <= 5; ++e) top.i(topvar::OUTPUT_CONTROL, e) = 1;
  top.lengths[KIND_INTEGER][topvar::OUTPUT_CONTROL] = 5;
  top.i(topvar::STOP_ON_ERROR) = 1;
  top.lengths[KIND_INTEGER][topvar::STOP_ON_ERROR] = 1;
  top.niprm = 7;
  // Not cut: a longer name is refused when the script is opened.
  top.script_name = std::string(script);
  top.job_name = job_name_of(top.script_name);
  check_lib_keys(run);
  if (strip(top.install_dir).empty()) wrtmsg(576, "tes");
  top.install_dir = with_slash(top.install_dir);
  top.bin_dir = with_slash(top.bin_dir);
  top.lib_dir = with_slash(top.lib_dir);
  top.topini_path = top.install_dir + "top.ini";
  top.run_date = dattim();
  st.start_time = top.run_date;
  rditop(top, run.units, 11, top.topini_path, 0);
  wrtmsg(577, "tes");
  if (wrt_level(1)) head(top.run_date, version_text());
  top.unit_open.fill(0);
  wrtmsg(578, "tes", {.S = {"tes"}});
  load_startup_libraries(run);
}

void load_script(Run& run) {
  top_common& top = run.top;
  wrtmsg(579, "tes", {.S = {top.script_name}});
  getprogram(run);
  wrtmsg(526, "tes", {.I = {top.nact(), static_cast<int>(top.routines.size()) - 1}});
  wrtmsg(527, "tes");
  compile(top);
  wrtmsg(528, "tes");
}

std::string job_name_of(std::string_view script) {
  std::string_view s = rtrim(script);
  if (s.size() >= 4 && s.substr(s.size() - 4) == ".top") s.remove_suffix(4);
  return std::string(s);
}

void head(std::string_view run_date, std::string_view version) {
  static const char* const lines[12] = {
      "This program builds three-dimensional models of protein",
      "structures by satisfaction of spatial restraints taken",
      "from aligned template structures, statistical tables",
      "and force-field libraries.",
      "",
      "It runs as: tessarin SCRIPT, where SCRIPT is written in",
      "the command language TOP. The log is written to the",
      "standard output; the commands name their output files.",
      "",
      "Library files are found through the library-key file",
      "named by the environment variable LIBS_LIB6v1.",
      "",
  };
  log_line("");
  log_line(std::string(25, ' ') + std::string(version));
  log_line("");
  log_line("     PROTEIN STRUCTURE MODELLING BY SATISFACTION OF SPATIAL RESTRAINTS");
  log_line("");
  for (const char* l : lines) {
    std::string text(l);
    text.resize(55, ' ');
    log_line(std::string(10, ' ') + text);
  }
  log_line("");
  log_line("");
  std::string machine = uname_line();
  if (machine.size() > 60) machine.resize(60);
  log_line("Kind, OS, HostName, Kernel, Processor: 4, " + std::string(strip(machine)));
  log_line("Date and time of compilation         : " + build_stamp());
  log_line("Job starting time (YY/MM/DD HH:MM:SS): " + std::string(strip(run_date)));
  log_line("");
}

namespace {

// An exception that no operation handles ends the run in order: its
// numbered message, then the orderly end with the exit status of an error.
int end_by_exception(int msg, std::string_view what) {
  try {
    // Before the message library is read (the memory may run out while it
    // is), the message is one of the program's own.
    if (message_known(msg))
      wrtmsg(msg, "tes", {.S = {what}});
    else if (msg == 845)
      log_line("tes________E> Out of memory before the messages were read; the run cannot go on.");
    else
      log_line("tes________E> Internal error before the messages were read: " + std::string(what));
    finish(1);
  } catch (const RunEnded& end) {
    return end.status;
  } catch (...) {
    // Nothing more can be written: the log is flushed and the run ends.
  }
  std::fflush(log_state().out);
  return 1;
}

// A standard descriptor (input, output, error) closed when the program
// starts would be taken by the first file the run opens, and the log would
// go into that file. Each closed one is given /dev/null, opened for reading
// only: the log written there still fails, as on the closed descriptor, and
// is reported as lost.
void hold_standard_descriptors() {
  for (int fd = 0; fd <= 2; ++fd) {
    if (::fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
    // The lowest free descriptor is fd itself: the ones below it are open.
    const int got = ::open("/dev/null", O_RDONLY);
    if (got >= 0 && got != fd) ::close(got);
  }
}

// The usage text.
void usage(std::FILE* out) {
  std::fputs(
      "usage: tessarin SCRIPT\n"
      "       tessarin model [OPTION...] ALIGNMENT TARGET_CODE OUTPUT_PDB [ATOM_FILES_DIRECTORY]\n"
      "       tessarin model [OPTION...] --sequence SEQUENCE_FILE OUTPUT_PDB TEMPLATE_FILE[:CHAIN]...\n"
      "       tessarin --help | --version\n"
      "\n"
      "Runs SCRIPT, a script in the command language TOP. TESSARIN builds\n"
      "three-dimensional models of protein structures by satisfaction of spatial\n"
      "restraints, with the tools around that job (alignments, superposition,\n"
      "restraints, optimisation). The log goes to standard output; the commands\n"
      "of the script name their output files. Exit status: 0 when the run ends\n"
      "normally, 1 when an error ends it, 2 for a wrong command line. A script\n"
      "whose name starts with a dash is named after \"--\": tessarin -- -x.top\n"
      "\n"
      "Environment: LIBS_LIB6v1 names the library-key file, which says where the\n"
      "libraries are; without it, lib/libs.lib of the build the program belongs\n"
      "to is used.\n"
      "\n"
      "tessarin model builds a model of a target from its templates in one command\n"
      "(tessarin model --help says how).\n"
      "\n",
      out);
  std::fprintf(out, "README: %s\n", readme_path().c_str());
}

}  // namespace

int run_guarded(Run& run, const std::function<void()>& body) {
  int status = 0;
  try {
    body();
    // The end of the script: the orderly end, without the unwinding of a
    // throw (nothing is left to unwind).
    status = orderly_end();
  } catch (const RunEnded& end) {
    status = end.status;
  } catch (const std::bad_alloc&) {
    status = end_by_exception(845, "");
  } catch (const std::length_error&) {
    status = end_by_exception(845, "");
  } catch (const std::exception& e) {
    status = end_by_exception(846, e.what());
  }
  run.units.close_all();
  return status;
}

void prepare_process() {
  hold_standard_descriptors();
  // A file-size limit reached makes the write fail (EFBIG), which is then
  // reported as any failed write, instead of killing the process.
  std::signal(SIGXFSZ, SIG_IGN);
}

int tessarin_main(int argc, char** argv) {
  prepare_process();
  // The command line: one script, or a request for the usage or version.
  // "--" ends the options: the arguments after it are scripts, whatever
  // their first character.
  bool help = false, version = false, options_end = false;
  std::string_view unknown;
  std::vector<std::string_view> scripts;
  for (int k = 1; k < argc; ++k) {
    const std::string_view arg = argv[k];
    if (!options_end && arg == "--") {
      options_end = true;
    } else if (!options_end && arg.starts_with('-')) {
      if (arg == "--help" || arg == "-h")
        help = true;
      else if (arg == "--version")
        version = true;
      else if (unknown.empty())
        unknown = arg;
    } else {
      scripts.push_back(arg);
    }
  }
  if (help) {
    usage(stdout);
    return 0;
  }
  if (unknown.empty() && version && argc == 2) {
    std::printf("%s\n", version_text().c_str());
    return 0;
  }
  if (!unknown.empty() || version || scripts.size() != 1) {
    if (!unknown.empty())
      std::fprintf(stderr, "tessarin: unknown option %.*s\n", static_cast<int>(unknown.size()), unknown.data());
    else if (scripts.size() > 1)
      std::fputs("tessarin: more than one argument; one script is run at a time\n", stderr);
    usage(stderr);
    return 2;
  }
  const std::string_view script = scripts.front();
  // Default-initialised: every member of the records has its own start value,
  // and zeroing the whole Run first would write every page of it.
  std::unique_ptr<Run> run;
  try {
    run.reset(new Run);
  } catch (const std::bad_alloc&) {
    // Nothing of the run exists to end in order.
    std::fputs("tes________E> Out of memory before the run could start.\n", stdout);
    return 1;
  }
  attach_log(*run);
  attach_memory_report(*run);
  const int status = run_guarded(*run, [&] {
    start_program(*run, script);
    load_script(*run);
    run_script(*run);
  });
  // The process ends here: its memory goes back to the system at once,
  // without freeing every array of the run one by one.
  (void)run.release();
  return status;
}
