// The command as a function, so that tests can run it in-process.
#ifndef TUNETAG_TUNETAG_H
#define TUNETAG_TUNETAG_H

#include "host.h"

inline constexpr int exit_renamed = 0;
inline constexpr int exit_failure = 1;

// Runs one invocation and gives its exit status.
int tunetag_run(int argc, char const* const* argv, error_stream err);

#endif
