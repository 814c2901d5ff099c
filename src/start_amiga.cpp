// The C++ half of the AmigaOS start-up: the Workbench's message, the argument vector and the return code.
#include <array>
#include <cstddef>
#include <optional>

#include "amiga_args.h"
#include "amiga_calls.h"
#include "tunetag.h"

namespace {

// Room for the name that the command was started under; a longer one is not
// shown, and the usage line then names the command by its own name.
constexpr std::size_t program_name_room = 108;
// AmigaOS's return code for a command that cannot run at all.
constexpr long return_fail = 20;

void write_nowhere(void* /*context*/, std::string_view const* /*pieces*/, std::size_t /*count*/) {}

// A start from the Workbench has neither arguments nor a console, so the
// command takes its usage path and writes nothing. The start-up message
// must be taken first and replied to last, under Forbid, so that the
// Workbench cannot unload the program before it has returned.
long run_from_workbench(void* process)
{
    void* exec = exec_base();
    void* port = static_cast<char*>(process) + process_msg_port;
    exec_wait_port(exec, port);
    void* message = exec_get_msg(exec, port);
    int status = tunetag_run(0, nullptr, error_stream{nullptr, write_nowhere});
    exec_forbid(exec);
    exec_reply_msg(exec, message);
    return status;
}

} // namespace

extern "C" long amiga_start(char const* line, long length);

long amiga_start(char const* line, long length)
{
    void* exec = exec_base();
    void* process = exec_find_task(exec, nullptr);
    if (process_field(process, process_cli) == 0)
        return run_from_workbench(process);

    void* dos = exec_open_library(exec, dos_name, dos_version);
    if (dos == nullptr)
        return return_fail;

    // The vector holds the invocation name, the one argument that the
    // command takes, one more to tell that there are two, and a null. A line
    // that does not fit has too many arguments, or is longer than any that
    // the shell passes; either way it is a usage error. The buffers are left
    // as they are: the splitter writes every byte that the vector points to,
    // and zeroing them would cost more than all the rest of a run.
    std::array<char, amiga_line_max + 1> bytes;
    std::array<char const*, 4> argv{nullptr, nullptr, nullptr, nullptr};
    std::optional<std::size_t> count =
        split_amiga_arguments(std::string_view{line, length > 0 ? static_cast<std::size_t>(length) : 0}, bytes.data(),
            bytes.size(), argv.data() + 1, argv.size() - 2);
    int argc = count ? static_cast<int>(*count) + 1 : static_cast<int>(argv.size());

    // Only the usage text shows the invocation name, and the command writes
    // it for any line that does not hold exactly one argument, so the name
    // is asked for then alone. A name that does not fit is not shown.
    std::array<char, program_name_room> name;
    if (argc != 2 && dos_get_program_name(dos, name.data(), static_cast<long>(name.size())) != 0)
        argv[0] = name.data();
    int status = tunetag_run(argc, argv.data(), host_error_stream());
    exec_close_library(exec, dos);
    return status;
}
