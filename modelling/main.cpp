// The program entry: `tessarin model ...` builds a model in one command,
// every other command line runs a TOP script.
#include <string_view>

#include "interpreter/startup.h"
#include "modelling/front_end.h"

int main(int argc, char** argv) {
  if (argc >= 2 && std::string_view(argv[1]) == "model") return model_main(argc - 1, argv + 1);
  return tessarin_main(argc, argv);
}
