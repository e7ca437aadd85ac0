// The interpreter's statement loop: a DO loop of 100,000 iterations with an
// OPERATE inside, run as a whole program. It should take well under a second.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include "interpreter/startup.h"

int main() {
  setenv("LIBS_LIB6v1", TESSARIN_LIBS_LIB, 0);
  std::string path = "bench_interpreter_loop.top";
  std::ofstream(path) << "SET OUTPUT_CONTROL = 0 0 1 1 0\n"
                         "DEFINE_INTEGER VARIABLES = I\n"
                         "DEFINE_REAL VARIABLES = TOTAL\n"
                         "DO I = 1 100000 1\n"
                         "  OPERATE OPERATION = 'SUM', ARGUMENTS = TOTAL I, RESULT = TOTAL\n"
                         "ENDDO\n"
                         "SET ARGUMENTS = TOTAL 5000050000, OPERATION = 'GT'\n"
                         "IF THEN_COMMAND = 'STOP', ELSE_COMMAND = 'STOP'\n";
  char program[] = "tessarin";
  char* argv[] = {program, path.data(), nullptr};
  // The log goes to /dev/null so that only the interpreter is timed.
  if (!std::freopen("/dev/null", "w", stdout)) return 1;
  auto start = std::chrono::steady_clock::now();
  tessarin_main(2, argv);
  double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  std::fprintf(stderr, "DO loop of 100000 iterations with OPERATE: %.3f s (%.2f us per iteration)\n",
               seconds, seconds * 1e6 / 100000);
  std::remove(path.c_str());
  return 0;
}
