// Command codes of the built-in statements (the command words come from
// top.ini; these are the codes the interpreter gives them).
#pragma once

enum CommandCode {
  CODE_NONE = 1,
  CODE_SET = 2,
  CODE_STOP = 3,
  CODE_LABEL = 4,
  CODE_GO_TO = 5,
  CODE_DEFINE_INTEGER = 6,
  CODE_DEFINE_REAL = 7,
  CODE_ENDDO = 8,
  CODE_DO = 9,
  CODE_CALL = 10,
  CODE_RESET = 11,
  CODE_WRITE = 12,
  CODE_OPERATE = 13,
  CODE_CONCATENATE = 14,
  CODE_DEFINE_STRING = 15,
  CODE_DEFINE_LOGICAL = 16,
  CODE_SUBROUTINE = 17,
  CODE_END_SUBROUTINE = 18,
  CODE_INCLUDE = 19,
  CODE_RETURN = 20,
  CODE_READ = 21,
  CODE_OPEN = 22,
  CODE_CLOSE = 23,
  CODE_IF = 24,
  CODE_WRITE_TOP = 25,
  CODE_SYSTEM = 26,
  CODE_INQUIRE = 27,
  CODE_IF_STRING = 28,
  // Not a command: the code under which the declarations' assignments are
  // made when the script is compiled.
  CODE_DECLARATIONS = 9999,
};
