// The table of commands: code, command word and handler of every command
// code 1 to 110.
#pragma once

struct Run;

using Handler = void (*)(Run&);

struct Command {
  int code;
  const char* word;
  Handler handler;
};

// The entry of a code 1 to 110; nullptr outside.
const Command* command(int code);

// Handlers of codes that do nothing.
inline void nothing(Run&) {}
