// `tessarin model`: a model of a target from its templates in one command.
// The front end reads the user's inputs with the program's readers, decides
// how the target is modelled, runs the realignment and the modelling
// protocol (lib/realign.top, lib/model.top) in processes of their own, and
// puts the finished files into place.
#pragma once

// Runs `tessarin model` with the arguments after "tessarin" (argv[0] is
// "model"); the exit status: 0 when the model was written, 1 when none could
// be, 2 for bad arguments, 128 + N when signal N stopped it.
int model_main(int argc, char** argv);
