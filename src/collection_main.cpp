// Entry point of tunetag-collection: hands the command line to the command.
#include "collection_posix.h"

int main(int argc, char** argv)
{
    host_arguments args = host_command_line(argc, argv);
    return collection_main(args.count, args.vector, host_error_stream());
}
