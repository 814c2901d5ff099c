// Entry point of tunetag: hands the command line to the command.
#include "tunetag.h"

// The host's version tools look for this string in the program's data. It has
// external linkage so that the compiler and linker keep it although nothing
// reads it.
// NOLINTBEGIN(modernize-avoid-c-arrays): the string's bytes are the data.
extern char const tunetag_version[];
char const tunetag_version[] = "$VER: Tunetag 1.0 (05.12.00)";
// NOLINTEND(modernize-avoid-c-arrays)

int main(int argc, char** argv)
{
    host_arguments args = host_command_line(argc, argv);
    return tunetag_run(args.count, args.vector, host_error_stream());
}
