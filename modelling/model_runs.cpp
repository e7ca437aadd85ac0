#include "modelling/model_runs.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <map>
#include <memory>

#include "foundation/log.h"
#include "interpreter/execute.h"
#include "interpreter/startup.h"
#include "modelling/work_area.h"
#include "state/memreport.h"
#include "state/run.h"

namespace modelling {

namespace {

// The children this process started and has not yet waited for, for the
// stop signals' handler (kill is safe there).
constexpr int kMaxTracked = 1100;
volatile sig_atomic_t tracked_count = 0;
pid_t tracked[kMaxTracked];

void track(pid_t pid) {
  for (int k = 0; k < tracked_count; ++k)
    if (tracked[k] == 0) {
      tracked[k] = pid;
      return;
    }
  if (tracked_count < kMaxTracked) {
    tracked[tracked_count] = pid;
    tracked_count = tracked_count + 1;
  }
}

void untrack(pid_t pid) {
  for (int k = 0; k < tracked_count; ++k)
    if (tracked[k] == pid) tracked[k] = 0;
}

int exit_status_of(int wstatus) {
  if (WIFEXITED(wstatus)) return WEXITSTATUS(wstatus);
  if (WIFSIGNALED(wstatus)) return 128 + WTERMSIG(wstatus);
  return 1;
}

// Forks a child that dies with this process: the child runs body() and
// exits with its status. -1 when no process can be made.
template <class Body>
pid_t start_child(Body body) {
  std::fflush(nullptr);
  const pid_t parent = ::getpid();
  const pid_t pid = ::fork();
  if (pid != 0) {
    if (pid > 0) track(pid);
    return pid;
  }
  ::prctl(PR_SET_PDEATHSIG, SIGKILL);
  // The parent may have died before the line above: nothing would kill us.
  if (::getppid() != parent) ::_exit(1);
  tracked_count = 0;
  for (int s : {SIGTERM, SIGINT, SIGHUP}) ::signal(s, SIG_DFL);
  const int status = body();
  std::fflush(nullptr);
  ::_exit(status);
}

// Waits for a child; its exit status.
int wait_child(pid_t pid) {
  int wstatus = 0;
  while (::waitpid(pid, &wstatus, 0) < 0) {
    if (errno != EINTR) return 1;
  }
  untrack(pid);
  return exit_status_of(wstatus);
}

// Points standard output (the log of a run) at the file, appending or
// emptying it first.
bool log_to(const std::string& path, bool append) {
  std::fflush(stdout);
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC | (append ? O_APPEND : O_TRUNC), 0666);
  if (fd < 0) return false;
  const bool ok = ::dup2(fd, 1) == 1;
  ::close(fd);
  return ok;
}

// The statement of a label, or 0.
int label_statement(const top_common& top, const std::string& name) {
  for (std::size_t k = 1; k < top.labels.size(); ++k)
    if (top.labels[k].name == name) return top.labels[k].stmt;
  return 0;
}

// Builds the models of a run whose shared part has run: one process each,
// `jobs` at a time. Runs in the process of the shared part; returns in each
// model's process with `model` set to its number (the caller goes on with
// the script there), and in the shared part's process with `model` 0 and the
// first failing status among the models'.
int fork_models(Run& run, const ScriptRun& sr, const ModelRuns& mr, int& model, double& model_started) {
  std::string shared;
  read_file(sr.log, shared);
  std::map<pid_t, std::pair<int, double>> running;  // pid -> model, start
  int status = 0;
  auto reap = [&] {
    int wstatus = 0;
    pid_t pid;
    while ((pid = ::waitpid(-1, &wstatus, 0)) < 0 && errno == EINTR) {
    }
    if (pid < 0) return;
    untrack(pid);
    const auto it = running.find(pid);
    if (it == running.end()) return;
    const int s = exit_status_of(wstatus);
    if (status == 0) status = s;
    if (mr.report) mr.report(it->second.first, s, now_seconds() - it->second.second);
    running.erase(it);
  };
  for (int k = 1; k <= mr.count; ++k) {
    while (static_cast<int>(running.size()) >= std::max(1, mr.jobs)) reap();
    std::fflush(nullptr);
    const pid_t parent = ::getpid();
    const pid_t pid = ::fork();
    if (pid == 0) {
      ::prctl(PR_SET_PDEATHSIG, SIGKILL);
      if (::getppid() != parent) ::_exit(1);
      tracked_count = 0;
      const std::string& log = mr.logs[static_cast<std::size_t>(k - 1)];
      if (!log_to(log, false)) ::_exit(1);
      std::fputs(mr.log_head.c_str(), stdout);
      std::fputs(shared.c_str(), stdout);
      if (mr.threads > 0) ::setenv("TESSARIN_THREADS", std::to_string(mr.threads).c_str(), 1);
      model = k;
      model_started = now_seconds();
      if (mr.model_start) mr.model_start(run, k);
      return 0;
    }
    if (pid < 0) {
      if (status == 0) status = 1;
      if (mr.report) mr.report(k, 1, 0.0);
      continue;
    }
    track(pid);
    running[pid] = {k, now_seconds()};
  }
  while (!running.empty()) reap();
  return status;
}

}  // namespace

double now_seconds() {
  timespec t{};
  ::clock_gettime(CLOCK_MONOTONIC, &t);
  return static_cast<double>(t.tv_sec) + 1e-9 * static_cast<double>(t.tv_nsec);
}

int threads_per_model(int cores, int jobs, int asked) {
  return std::max(1, std::min(asked, cores / std::max(1, jobs)));
}

std::string timing_lines(double started) {
  rusage use{};
  ::getrusage(RUSAGE_SELF, &use);
  char buf[128];
  std::snprintf(buf, sizeof buf, "Wall time [seconds]: %.2f\nPeak memory [kB]: %ld\n", now_seconds() - started,
                use.ru_maxrss);
  return buf;
}

void stop_children() {
  for (int k = 0; k < tracked_count; ++k)
    if (tracked[k] > 0) ::kill(tracked[k], SIGKILL);
}

int run_in_child(const ScriptRun& sr, const ModelRuns* mr) {
  const pid_t pid = start_child([&]() -> int {
    const double started = now_seconds();
    if (::chdir(sr.folder.c_str()) != 0 || !log_to(sr.log, true)) return 1;
    std::unique_ptr<Run> run(new Run);
    attach_log(*run);
    attach_memory_report(*run);
    LogState& st = log_state();
    st.out = stdout;
    st.silent_end = true;
    st.first_error.clear();
    int model = 0, models_status = 0;
    double model_started = started;
    const int status = run_guarded(*run, [&] {
      start_program(*run, sr.script);
      if (sr.preset) sr.preset(*run);
      load_script(*run);
      if (sr.after_compile) sr.after_compile(*run);
      if (!mr) {
        run_script(*run);
        return;
      }
      top_common& top = run->top;
      top.pc = 0;
      top.call_depth = 1;
      top.executed = 0;
      const int split = mr->split_label.empty() ? 0 : label_statement(top, mr->split_label);
      // Without the label each model runs the whole script.
      run_statements(*run, split > 0 ? split : 1);
      std::fputs(timing_lines(started).c_str(), stdout);
      std::fflush(stdout);
      models_status = fork_models(*run, sr, *mr, model, model_started);
      if (model == 0) {
        // The shared part's process: its models are done.
        std::fflush(stdout);
        ::_exit(models_status);
      }
      run_statements(*run, 0);
    });
    std::fputs(timing_lines(model ? model_started : started).c_str(), stdout);
    std::fflush(stdout);
    (void)run.release();
    // A shared part that ended by an error builds no model.
    return mr && model == 0 && status == 0 ? 1 : status;
  });
  if (pid < 0) return 1;
  return wait_child(pid);
}

}  // namespace modelling
