// The runs of the program that a one-command model starts: each a process
// of its own (fork), which runs the interpreter on a TOP script with
// variables set in its store beforehand, writes its log to a file, and
// dies with the process that started it.
#pragma once

#include <sys/types.h>

#include <functional>
#include <string>
#include <vector>

struct Run;

namespace modelling {

// A run of a script.
struct ScriptRun {
  std::string folder;  // the run works in this folder
  std::string script;  // the script file, named from the folder
  std::string log;     // the log file (an absolute name), appended to
  // Sets the run's variables after start-up, before the script is read
  // (declarations included).
  std::function<void(Run&)> preset;
  // Sets variables after the script is compiled (OUTPUT_CONTROL, so that
  // the start-up's messages are those of any run).
  std::function<void(Run&)> after_compile;
};

// Several models of one script: the statements before `split_label` run
// once, then model k (1 .. count) goes on from there in a process of its
// own, at most `jobs` at a time, after `model_start(run, k)` has set its
// variables; its log (`logs[k - 1]`) opens with `log_head`, then the log of
// the shared part. `threads` (0: leave it) is each model's
// TESSARIN_THREADS, set in its process whatever the variable was. `report(k, status, seconds)` is called as each model
// ends (in the process that ran the shared part).
struct ModelRuns {
  std::string split_label;  // "" : each model runs the whole script
  int count = 1;
  int jobs = 1;
  int threads = 0;
  std::vector<std::string> logs;
  std::string log_head;
  std::function<void(Run&, int)> model_start;
  std::function<void(int, int, double)> report;
};

// The threads of each of `jobs` models built side by side on `cores` cores
// when TESSARIN_THREADS asks for `asked` (the cores when it is not set):
// no more than asked nor than the model's share of the cores, at least 1,
// so that the models together never take more threads than there are cores.
int threads_per_model(int cores, int jobs, int asked);

// Runs the script in a child process and waits for it; its exit status: 0
// the run ended normally, 1 an error ended it, 128 + N when signal N
// killed it. With `models`, the child builds them as ModelRuns says and its
// status is the first status other than 0 among the models'.
int run_in_child(const ScriptRun& run, const ModelRuns* models = nullptr);

// The processes started and still running, killed by stop_children().
void stop_children();

// The line that "Wall time" and "Peak memory" give at the end of each
// run's log: the time since `started` (seconds of the monotonic clock) and
// the process's peak memory.
std::string timing_lines(double started);
double now_seconds();

}  // namespace modelling
