// Entry point of the PowerUP object: opens dos.library, as the 68k start-up
// does, and hands the command line to the command.
#include "powerup_calls.h"
#include "tunetag.h"

namespace {

// What the 68k build returns when dos.library cannot be opened: RETURN_FAIL.
constexpr int return_fail = 20;

} // namespace

int main(int argc, char** argv)
{
    void* dos = powerup_open_dos();
    if (dos == nullptr)
        return return_fail;
    host_arguments args = host_command_line(argc, argv);
    int status = tunetag_run(args.count, args.vector, host_error_stream());
    powerup_close_dos(dos);
    return status;
}
