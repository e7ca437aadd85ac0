// The message library reader: fills the message table and the text pool of
// the TOP store from the message library.
#pragma once

#include <string_view>

struct top_common;

// Reads the message library at path (environment references expanded) into
// top's message table. A broken library ends the run.
void rdmsg(std::string_view path, top_common& top);
