// Entry point of tunetag: hands the command line to the command.
#include "tunetag.h"

int main(int argc, char** argv)
{
    host_arguments args = host_command_line(argc, argv);
    return tunetag_run(args.count, args.vector, host_error_stream());
}
