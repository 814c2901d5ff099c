// tunetag-collection as a function, so that tests can run it in-process.
#ifndef TUNETAG_COLLECTION_POSIX_H
#define TUNETAG_COLLECTION_POSIX_H

#include "host.h"

inline constexpr int collection_done = 0;
inline constexpr int collection_failed = 1;
// A run stopped by a signal ends with 128 plus its number, as a shell
// reports it.
inline constexpr int collection_stopped_base = 128;

// Runs one invocation and gives its exit status. It changes the current
// directory while it runs and puts it back before it returns.
int collection_main(int argc, char const* const* argv, error_stream err);

#endif
