/*
 * Passes the command line to tessarin_main, whose result becomes the exit status.
 */
#include "interpreter/startup.h"

int main(int argc, char** argv) { return tessarin_main(argc, argv); }
