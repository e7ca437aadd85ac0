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

// Handler of a command whose subsystem is not built yet: a warning that
// names the command; nothing changes.
void not_built(Run& run, int code);
template <int Code>
void pending(Run& run) { not_built(run, Code); }

// Handlers of codes that do nothing.
inline void nothing(Run&) {}
