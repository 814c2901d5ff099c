// The test helper inside the emulated Amiga: it carries out a plan of rows and writes what each row did to files.
//
// Usage: tt-helper PLAN
//
// A plan is a file of lines, each a verb and its fields, separated by tabs:
//   run ID DIR PROGRAM NAME LOCK LINE
//       runs PROGRAM as the shell runs a command: loaded from disk, under the
//       program name NAME, with DIR as its current directory, the shell's
//       default stack of 4,096 bytes and LINE as its argument line (a
//       newline ends it, as the shell ends it). Its error stream (pr_CES)
//       is R/ID.err and its output R/ID.out; LOCK, when not empty, is a path
//       that the helper holds with an exclusive lock meanwhile. R/ID.rc gets
//       the return code and the windows open before and after.
//   wb ID DIR PROGRAM TICKS PRIORITY
//       starts PROGRAM as the Workbench starts a tool: a process with no CLI
//       on the loaded segment, at PRIORITY, and a WBStartup message on its
//       port, from a task of the Workbench's priority, 1. The reply runs a
//       software interrupt as it is made, which counts the replies and
//       notes whether the replier had forbidden task switching. The helper
//       waits up to TICKS fiftieths of a second for the reply, then at once
//       fills the segment with branches to themselves and unloads it, as
//       the Workbench unloads it, and looks whether the process then ends
//       as a process ends, through its exit code, and is gone; one that
//       still runs is put at the lowest priority. R/ID.wb gets what it saw; "ticks" there are the
//       E-clock's, from the message to the reply.
//   time ID DIR PROGRAM COUNT LINE
//       runs PROGRAM COUNT times as run does, each time loaded, run and
//       unloaded, and measures each with timer.device's E-clock. R/ID.time
//       gets the E-clock's rate, the total ticks, those of RunCommand alone,
//       and the least and most ticks a run.
//   pure ID DIR PROGRAM COUNT LINE
//       loads PROGRAM once and writes its segment's bytes to R/ID.before,
//       runs that segment COUNT times as run does, then once as wb does,
//       and writes its bytes again to R/ID.after. R/ID.pure gets how many
//       shell runs gave the first one's return code, and whether the
//       Workbench start replied and ended.
//   twin ID NAME DIR STREAMS LINE1 LINE2
//       runs the resident command NAME in two processes at once, as the
//       shell does, both in DIR, one on each line, with their error streams
//       and output in STREAMS followed by ID-1.err, ID-1.out, ID-2.err and
//       ID-2.out.
//       The segment's bytes go to R/ID.before and R/ID.after, and R/ID.twin
//       gets whether each ended and its return code.
//   clock ID
//       R/ID.clock gets the E-clock's rate and its count.
//   inhibit VOLUME
//       an Inhibit pair on VOLUME, after which its handler has written all
//       that it holds. It waits 2 s first: the FFS handler keeps its root
//       block dirty that long after a write, and an Inhibit sooner calls up
//       its "re-insert" requester, which waits for good once a screen is
//       open.
//   quiet ID
//       R/ID.quiet gets how many screens and windows are open: a boot that
//       writes nothing to a console opens none.
//   make PATH BYTES
//       makes a file of those bytes, on a volume that the host cannot
//       reach, such as RAM:.
//   look ID PATH
//       R/ID.look tells whether PATH names anything.
//   protect VOLUME
//       write-protects VOLUME, as the Lock command does: its handler refuses
//       every change from then on.
//   exit
//       ends the emulator.
// R/ is the directory of the plan. Numbers in the results are hexadecimal.
#include <array>
#include <cstddef>
#include <string_view>

#include "amiga_calls.h"

extern "C" {
void* h_alloc_mem(void* exec, unsigned long size, unsigned long requirements);
void h_free_mem(void* exec, void* memory, unsigned long size);
void h_put_msg(void* exec, void* port, void* message);
void* h_get_msg(void* exec, void* port);
void* h_create_msg_port(void* exec);
void h_delete_msg_port(void* exec, void* port);
long h_set_task_pri(void* exec, void* task, long priority);
void h_forbid(void* exec);
void h_permit(void* exec);
long h_open_device(void* exec, char const* name, unsigned long unit, void* request, unsigned long flags);
void h_close_device(void* exec, void* request);
unsigned long h_read_eclock(void* timer, void* value);
unsigned long h_wait(void* exec, unsigned long signals);
void h_send_io(void* exec, void* request);
void* h_check_io(void* exec, void* request);
void h_wait_io(void* exec, void* request);
void h_abort_io(void* exec, void* request);

long h_lock(void* dos, char const* name, long mode);
void h_unlock(void* dos, long lock);
long h_current_dir(void* dos, long lock);
long h_load_seg(void* dos, char const* name);
void h_unload_seg(void* dos, long segment);
void h_delay(void* dos, long ticks);
long h_select_output(void* dos, long file);
void* h_create_new_proc(void* dos, unsigned long const* tags);
long h_run_command(void* dos, long segment, long stack, char const* line, long length);
long h_set_program_name(void* dos, char const* name);
long h_inhibit(void* dos, char const* volume, long on);
void* h_device_proc(void* dos, char const* name);
long h_do_pkt(void* dos, void* port, long action, long argument1, long argument2);
void* h_find_segment(void* dos, char const* name, void const* start, long system);
void h_exit_emulator();
void h_signal_on_message();
void h_note_exit();
}

namespace {

constexpr long mode_newfile = 1006;
constexpr long mode_oldfile = 1005;
constexpr long shared_lock = -2;
constexpr long exclusive_lock = -1;
constexpr long dos_true = -1;
constexpr long action_write_protect = 1023;
constexpr unsigned long memf_public = 1;
constexpr unsigned long memf_clear = 0x10000;
constexpr long shell_stack = 4096;
constexpr long workbench_priority = 1;
constexpr long lowest_priority = -128;
constexpr unsigned long plan_room = 65536;
constexpr unsigned long unit_eclock = 4;
// BRA.S to itself: a program that runs on in its segment once it is filled
// with these stays there for good.
constexpr unsigned short branch_to_itself = 0x60FE;
// Fiftieths of a second that a process may take to end once it has replied.
// In warp mode the Amiga's time runs on while the host serves the boot
// drive's handler, which on a loaded host can take a good part of a second
// of it, so every wait here is generous; a wait that is met ends at once.
constexpr long exit_ticks = 250;
// Fiftieths of a second after the last write before the FFS handler has
// flushed its root block.
constexpr long settle_ticks = 100;

// exec's lists of tasks that are ready and that wait, by their offsets.
constexpr unsigned long exec_task_ready = 406;
constexpr unsigned long exec_task_wait = 420;
// IntuitionBase's first screen, a screen's first window and the links.
constexpr unsigned long intuition_first_screen = 60;
constexpr unsigned long screen_first_window = 4;
constexpr unsigned long window_title = 32;
// An IORequest's reply port, device and command, a timerequest's time, and
// a MsgPort's signal bit.
constexpr unsigned long io_reply_port = 14;
constexpr unsigned long io_device = 20;
constexpr unsigned long io_command = 28;
constexpr unsigned long timer_seconds = 32;
constexpr unsigned long timer_micros = 36;
constexpr unsigned long timer_request_size = 40;
constexpr unsigned long port_flags = 14;
constexpr unsigned long port_signal_bit = 15;
constexpr unsigned long port_signal_task = 16;
constexpr unsigned char pa_signal = 0;
constexpr unsigned char pa_softint = 1;
constexpr unsigned long unit_vblank = 1;
constexpr unsigned short tr_addrequest = 9;
constexpr long ticks_per_second = 50;
constexpr unsigned long micros_per_tick = 20000;

// The tags of CreateNewProc, from TAG_USER + 1000.
constexpr unsigned long np_dummy = 0x80000000UL + 1000;
constexpr unsigned long np_seglist = np_dummy + 1;
constexpr unsigned long np_free_seglist = np_dummy + 2;
constexpr unsigned long np_output = np_dummy + 5;
constexpr unsigned long np_error = np_dummy + 8;
constexpr unsigned long np_close_error = np_dummy + 9;
constexpr unsigned long np_current_dir = np_dummy + 10;
constexpr unsigned long np_stack_size = np_dummy + 11;
constexpr unsigned long np_name = np_dummy + 12;
constexpr unsigned long np_priority = np_dummy + 13;
constexpr unsigned long np_cli = np_dummy + 18;
constexpr unsigned long np_exit_code = np_dummy + 24;
constexpr unsigned long np_exit_data = np_dummy + 25;
constexpr unsigned long np_command_name = np_dummy + 20;
constexpr unsigned long np_arguments = np_dummy + 21;
constexpr unsigned long tag_done = 0;

// A software interrupt: a Node, then is_Data and is_Code; its data is the
// task to signal and the signals, and what the interrupt saw of the
// replies: how many came, and for the first the task that was running and
// its Forbid count (-1 when it had not forbidden task switching).
struct soft_interrupt {
    void* succ;
    void* pred;
    unsigned char type;
    signed char priority;
    char const* name;
    void* data;
    void (*code)();
    void* task;
    unsigned long signals;
    long volatile replies;
    void* volatile replier;
    long volatile forbid_count;
};
static_assert(offsetof(soft_interrupt, data) == 14 && offsetof(soft_interrupt, code) == 18 &&
        offsetof(soft_interrupt, replies) - offsetof(soft_interrupt, task) == 8 &&
        offsetof(soft_interrupt, forbid_count) - offsetof(soft_interrupt, task) == 16,
    "Interrupt as AmigaOS lays it out, and its data as h_signal_on_message reads it");
constexpr unsigned char nt_interrupt = 2;

// The Workbench's start-up message and its one argument, as AmigaOS lays
// them out: a Message (a Node, the reply port and the length), then the
// fields of WBStartup.
struct wb_arg {
    long lock;
    char const* name;
};
struct wb_startup {
    void* succ;
    void* pred;
    unsigned char type;
    signed char priority;
    char const* node_name;
    void* reply_port;
    unsigned short length;
    void* process;
    long segment;
    long argument_count;
    char const* tool_window;
    wb_arg* arguments;
    // Behind the message, in the same memory: its one argument and the
    // interrupt that its reply runs.
    wb_arg argument;
    soft_interrupt reply_interrupt;
    // Set by the process's exit code: whether it ended, and its return code.
    long volatile ended;
    long volatile status;
};
static_assert(offsetof(wb_startup, reply_port) == 14 && offsetof(wb_startup, process) == 20 &&
        offsetof(wb_startup, arguments) == 36 && offsetof(wb_startup, argument) == 40,
    "WBStartup as AmigaOS lays it out");
constexpr unsigned char nt_message = 5;
constexpr unsigned short wb_startup_length = 40;

struct eclock {
    unsigned long high;
    unsigned long low;
};

struct env {
    void* exec;
    void* dos;
    std::string_view results; // the directory of the results, with its separator
};

// A line of text that is built up and then written as a whole.
struct text {
    std::array<char, 512> bytes;
    std::size_t size;
};

void put(text& t, std::string_view s)
{
    for (char c : s)
        if (t.size + 1 < t.bytes.size())
            t.bytes[t.size++] = c;
    t.bytes[t.size] = '\0';
}

void put_hex(text& t, unsigned long value)
{
    std::array<char, 8> digits{};
    std::size_t n = 0;
    do {
        digits[n++] = "0123456789abcdef"[value & 0xF];
        value >>= 4;
    } while (value != 0);
    while (n > 0) {
        char c = digits[--n];
        put(t, std::string_view{&c, 1});
    }
}

// One field of a result, " NAME=VALUE", with the value in hexadecimal.
void put_field(text& t, std::string_view name, unsigned long value)
{
    put(t, " ");
    put(t, name);
    put(t, "=");
    put_hex(t, value);
}

text result_path(env const& e, std::string_view id, std::string_view suffix)
{
    text path{};
    put(path, e.results);
    put(path, id);
    put(path, suffix);
    return path;
}

void write_result(env const& e, std::string_view id, std::string_view suffix, text const& body)
{
    text path = result_path(e, id, suffix);
    long file = dos_open(e.dos, path.bytes.data(), mode_newfile);
    if (file == 0)
        return;
    dos_write(e.dos, file, body.bytes.data(), static_cast<long>(body.size));
    dos_close(e.dos, file);
}

// Calls look with the first screen (or none) while intuition.library is open
// and task switching is forbidden, so that its lists hold still.
template <typename Look> void look_at_screens(env const& e, Look look)
{
    void* intuition = exec_open_library(e.exec, "intuition.library", 0);
    if (intuition == nullptr)
        return;
    h_forbid(e.exec);
    look(*reinterpret_cast<char**>(static_cast<char*>(intuition) + intuition_first_screen));
    h_permit(e.exec);
    exec_close_library(e.exec, intuition);
}

char* next_in_list(char* node)
{
    return *reinterpret_cast<char**>(node);
}

unsigned long screens_open(env const& e)
{
    unsigned long count = 0;
    look_at_screens(e, [&count](char* screen) {
        for (; screen != nullptr; screen = next_in_list(screen))
            ++count;
    });
    return count;
}

unsigned long windows_open(env const& e)
{
    unsigned long count = 0;
    look_at_screens(e, [&count](char* screen) {
        for (; screen != nullptr; screen = next_in_list(screen))
            for (char* window = next_in_list(screen + screen_first_window); window != nullptr;
                 window = next_in_list(window))
                ++count;
    });
    return count;
}

// The title of the first window open, cut to what a result line holds, so
// that a boot that was not silent says what spoke.
void put_first_window_title(env const& e, text& body)
{
    look_at_screens(e, [&body](char* screen) {
        char* window = screen != nullptr ? next_in_list(screen + screen_first_window) : nullptr;
        char const* title = window != nullptr ? *reinterpret_cast<char const**>(window + window_title) : nullptr;
        if (title == nullptr)
            return;
        constexpr std::size_t most = 60;
        std::size_t n = 0;
        while (n < most && title[n] != '\0')
            ++n;
        put(body, " title=");
        put(body, std::string_view{title, n});
    });
}

// The streams and the directory of one run of a command as the shell runs it.
struct shell_run {
    long directory;
    long old_directory;
    long error_file;
    long output_file;
    long old_error;
    long old_output;
};

long* process_error(env const& e)
{
    return reinterpret_cast<long*>(static_cast<char*>(exec_find_task(e.exec, nullptr)) + process_ces);
}

shell_run begin_run(env const& e, std::string_view id, char const* directory)
{
    shell_run r{};
    r.directory = h_lock(e.dos, directory, shared_lock);
    r.old_directory = h_current_dir(e.dos, r.directory);
    text err = result_path(e, id, ".err");
    text out = result_path(e, id, ".out");
    r.error_file = dos_open(e.dos, err.bytes.data(), mode_newfile);
    r.output_file = dos_open(e.dos, out.bytes.data(), mode_newfile);
    long* ces = process_error(e);
    r.old_error = *ces;
    *ces = r.error_file;
    r.old_output = h_select_output(e.dos, r.output_file);
    return r;
}

void end_run(env const& e, shell_run const& r)
{
    h_select_output(e.dos, r.old_output);
    *process_error(e) = r.old_error;
    dos_close(e.dos, r.error_file);
    dos_close(e.dos, r.output_file);
    h_current_dir(e.dos, r.old_directory);
    h_unlock(e.dos, r.directory);
}

// fields: ID DIR PROGRAM NAME LOCK, then the line with its newline.
void run_row(env const& e, char** fields, char const* line, long length)
{
    std::string_view id = fields[0];
    long held = fields[4][0] != '\0' ? h_lock(e.dos, fields[4], exclusive_lock) : 0;
    shell_run r = begin_run(e, id, fields[1]);
    long segment = h_load_seg(e.dos, fields[2]);
    h_set_program_name(e.dos, fields[3]);
    unsigned long before = windows_open(e);
    long status = segment != 0 && r.directory != 0 ? h_run_command(e.dos, segment, shell_stack, line, length) : -1;
    unsigned long after = windows_open(e);
    end_run(e, r);
    if (segment != 0)
        h_unload_seg(e.dos, segment);
    if (held != 0)
        h_unlock(e.dos, held);
    text body{};
    put_field(body, "rc", static_cast<unsigned long>(status));
    put_field(body, "windows", before);
    put(body, "/");
    put_hex(body, after);
    put_field(body, "held", held != 0 ? 1 : 0);
    put(body, "\n");
    write_result(e, id, ".rc", body);
}

bool task_is_listed(env const& e, void const* task)
{
    bool found = false;
    h_forbid(e.exec);
    for (unsigned long list : {exec_task_ready, exec_task_wait})
        for (auto* node = *reinterpret_cast<char**>(static_cast<char*>(e.exec) + list);
             *reinterpret_cast<char**>(node) != nullptr; node = *reinterpret_cast<char**>(node))
            found = found || node == task;
    h_permit(e.exec);
    return found;
}

// A loaded segment list is a chain of blocks: a block's first longword is
// the BPTR of the next one, the code follows it, and the longword in front
// of the block holds the block's size, itself included.
void fill_with_branches(long segment)
{
    for (long bptr = segment; bptr != 0;) {
        auto* block = reinterpret_cast<long*>(static_cast<unsigned long>(bptr) << 2);
        auto size = static_cast<unsigned long>(block[-1]);
        auto* words = reinterpret_cast<unsigned short*>(block + 1);
        for (unsigned long i = 0; i < (size - 8) / 2; ++i)
            words[i] = branch_to_itself;
        bptr = block[0];
    }
}

long number(char const* s)
{
    long n = 0;
    for (; *s >= '0' && *s <= '9'; ++s)
        n = n * 10 + (*s - '0');
    return n;
}

// A request of timer.device's unit, whose replies go to port; none when the
// device does not open.
void* open_timer(env const& e, unsigned long unit, void* port)
{
    void* request = h_alloc_mem(e.exec, timer_request_size, memf_public | memf_clear);
    if (request == nullptr)
        return nullptr;
    *reinterpret_cast<void**>(static_cast<char*>(request) + io_reply_port) = port;
    if (h_open_device(e.exec, "timer.device", unit, request, 0) == 0)
        return request;
    h_free_mem(e.exec, request, timer_request_size);
    return nullptr;
}

// The device's base, for ReadEClock.
void* timer_base(void* request)
{
    return *reinterpret_cast<void**>(static_cast<char*>(request) + io_device);
}

void close_timer(env const& e, void* request)
{
    h_close_device(e.exec, request);
    h_free_mem(e.exec, request, timer_request_size);
}

// Waits for a message on port, or until ticks have passed; gives whether one
// came, and in waited the E-clock ticks that it took. The task sleeps on
// both signals, so that it runs the moment the message comes, as the
// Workbench does.
bool wait_for_reply(env const& e, void* port, long ticks, unsigned long& waited)
{
    void* timer_port = h_create_msg_port(e.exec);
    void* request = timer_port != nullptr ? open_timer(e, unit_vblank, timer_port) : nullptr;
    if (request == nullptr) {
        if (timer_port != nullptr)
            h_delete_msg_port(e.exec, timer_port);
        return false;
    }
    void* timer = timer_base(request);
    eclock start{};
    eclock end{};
    h_read_eclock(timer, &start);
    *reinterpret_cast<unsigned short*>(static_cast<char*>(request) + io_command) = tr_addrequest;
    // The 68000 divides only 32 bits by 16, and no support library is
    // linked, so the seconds are counted out.
    unsigned long seconds = 0;
    for (; ticks >= ticks_per_second; ticks -= ticks_per_second)
        ++seconds;
    *reinterpret_cast<unsigned long*>(static_cast<char*>(request) + timer_seconds) = seconds;
    *reinterpret_cast<unsigned long*>(static_cast<char*>(request) + timer_micros) =
        static_cast<unsigned long>(ticks) * micros_per_tick;
    h_send_io(e.exec, request);
    unsigned long signals = 1UL << *(static_cast<unsigned char*>(port) + port_signal_bit) |
        1UL << *(static_cast<unsigned char*>(timer_port) + port_signal_bit);
    bool replied = false;
    while (!(replied = h_get_msg(e.exec, port) != nullptr) && h_check_io(e.exec, request) == nullptr)
        h_wait(e.exec, signals);
    h_read_eclock(timer, &end);
    waited = end.low - start.low;
    if (h_check_io(e.exec, request) == nullptr)
        h_abort_io(e.exec, request);
    h_wait_io(e.exec, request);
    close_timer(e, request);
    h_delete_msg_port(e.exec, timer_port);
    return replied;
}

// Starts the loaded segment as the Workbench starts a tool: a process with
// no CLI on the segment, at the priority given, and a WBStartup message on
// its port, whose reply comes to port and runs a software interrupt that
// signals this task. The process's output, NIL: from the Workbench, is
// R/ID.out here, and it has an error stream of its own, R/ID.err, so that
// anything written to either shows; the process closes both when it ends.
// Gives the message, or none when the process could not be made.
wb_startup* start_tool(env const& e, std::string_view id, long segment, long directory, void* port, long priority)
{
    auto* startup = static_cast<wb_startup*>(h_alloc_mem(e.exec, sizeof(wb_startup), memf_public | memf_clear));
    if (startup == nullptr)
        return nullptr;
    void* me = exec_find_task(e.exec, nullptr);
    text out_path = result_path(e, id, ".out");
    text err_path = result_path(e, id, ".err");
    long output = dos_open(e.dos, out_path.bytes.data(), mode_newfile);
    long error = dos_open(e.dos, err_path.bytes.data(), mode_newfile);
    std::array<unsigned long, 23> const tags = {np_seglist, static_cast<unsigned long>(segment), np_free_seglist, 0,
        np_stack_size, static_cast<unsigned long>(shell_stack), np_name, reinterpret_cast<unsigned long>("tunetag"),
        np_priority, static_cast<unsigned long>(priority), np_cli, 0, np_output, static_cast<unsigned long>(output),
        np_error, static_cast<unsigned long>(error), np_close_error, static_cast<unsigned long>(dos_true), np_exit_code,
        reinterpret_cast<unsigned long>(h_note_exit), np_exit_data, reinterpret_cast<unsigned long>(&startup->ended),
        tag_done};
    // The interrupt is ready before the process can run, since a process of
    // a higher priority runs at once.
    soft_interrupt& reply_interrupt = startup->reply_interrupt;
    reply_interrupt.type = nt_interrupt;
    reply_interrupt.data = &reply_interrupt.task;
    reply_interrupt.code = h_signal_on_message;
    reply_interrupt.task = me;
    reply_interrupt.signals = 1UL << *(static_cast<unsigned char*>(port) + port_signal_bit);
    *reinterpret_cast<void**>(static_cast<char*>(port) + port_signal_task) = &reply_interrupt;
    *(static_cast<unsigned char*>(port) + port_flags) = pa_softint;
    void* process = h_create_new_proc(e.dos, tags.data());
    if (process == nullptr) {
        for (long file : {output, error})
            if (file != 0)
                dos_close(e.dos, file);
        h_free_mem(e.exec, startup, sizeof(wb_startup));
        return nullptr;
    }
    startup->type = nt_message;
    startup->reply_port = port;
    startup->length = wb_startup_length;
    startup->process = static_cast<char*>(process) + process_msg_port;
    startup->segment = segment;
    startup->argument_count = 1;
    startup->arguments = &startup->argument;
    startup->argument = {directory, "tunetag"};
    // The interrupt lives as long as the message, which a program that
    // never replies keeps.
    h_put_msg(e.exec, startup->process, startup);
    return startup;
}

// After the reply: the port signals this task again, and the message goes.
void end_tool(env const& e, wb_startup* startup, void* port)
{
    *(static_cast<unsigned char*>(port) + port_flags) = pa_signal;
    *reinterpret_cast<void**>(static_cast<char*>(port) + port_signal_task) = exec_find_task(e.exec, nullptr);
    h_free_mem(e.exec, startup, sizeof(wb_startup));
}

void* process_of(wb_startup const* startup)
{
    return static_cast<char*>(startup->process) - process_msg_port;
}

// fields: ID DIR PROGRAM TICKS PRIORITY
void workbench_row(env const& e, char** fields)
{
    std::string_view id = fields[0];
    text body{};
    long segment = h_load_seg(e.dos, fields[2]);
    void* port = h_create_msg_port(e.exec);
    long directory = h_lock(e.dos, fields[1], shared_lock);
    if (segment == 0 || port == nullptr || directory == 0) {
        put(body, "setup failed\n");
        write_result(e, id, ".wb", body);
        return;
    }
    void* me = exec_find_task(e.exec, nullptr);
    long old_priority = h_set_task_pri(e.exec, me, workbench_priority);
    long priority = fields[4][0] == '-' ? -number(fields[4] + 1) : number(fields[4]);
    wb_startup* startup = start_tool(e, id, segment, directory, port, priority);
    bool replied = false;
    unsigned long waited = 0;
    if (startup != nullptr)
        replied = wait_for_reply(e, port, number(fields[3]), waited);
    bool gone = false;
    bool running = false;
    if (replied) {
        // As the Workbench does on the reply, before anything that waits:
        // the segment goes. A program still running in it stays on a branch
        // to itself, and once it is seen not to end it is put below every
        // other task, where it cannot hold up the rest of the boot. (AROS's
        // RemTask of another process hangs the machine.)
        fill_with_branches(segment);
        void* process = process_of(startup);
        for (long t = 0; t < exit_ticks && !(gone = startup->ended != 0 && !task_is_listed(e, process)); ++t)
            h_delay(e.dos, 1);
        h_forbid(e.exec);
        running = task_is_listed(e, process) && startup->ended == 0;
        if (running)
            h_set_task_pri(e.exec, process, lowest_priority);
        h_permit(e.exec);
        h_unload_seg(e.dos, segment);
    }
    soft_interrupt const& seen = startup != nullptr ? startup->reply_interrupt : soft_interrupt{};
    put_field(body, "started", startup != nullptr ? 1 : 0);
    put_field(body, "replied", replied ? 1 : 0);
    put_field(body, "replies", static_cast<unsigned long>(seen.replies));
    put_field(body, "forbidden", seen.replies > 0 && seen.forbid_count >= 0 ? 1 : 0);
    put_field(body, "in_replier", startup != nullptr && seen.replier == process_of(startup) ? 1 : 0);
    put_field(body, "ticks", waited);
    put_field(body, "ended", startup != nullptr ? static_cast<unsigned long>(startup->ended) : 0);
    put_field(body, "status", startup != nullptr ? static_cast<unsigned long>(startup->status) : 0);
    put_field(body, "gone", gone ? 1 : 0);
    put_field(body, "running", running ? 1 : 0);
    put(body, "\n");
    if (replied) {
        end_tool(e, startup, port);
        h_unlock(e.dos, directory);
        h_delete_msg_port(e.exec, port);
    }
    // A process that has not replied may still use its message, its port,
    // its segment and its directory, so they are left to it.
    h_set_task_pri(e.exec, me, old_priority);
    write_result(e, id, ".wb", body);
}

// Writes the bytes of every block of a loaded segment list to R/ID.SUFFIX,
// so that the host can tell whether a run changed any of them.
void dump_segment(env const& e, std::string_view id, std::string_view suffix, long segment)
{
    text path = result_path(e, id, suffix);
    long file = dos_open(e.dos, path.bytes.data(), mode_newfile);
    if (file == 0)
        return;
    for (long bptr = segment; bptr != 0;) {
        auto* block = reinterpret_cast<long*>(static_cast<unsigned long>(bptr) << 2);
        dos_write(e.dos, file, block, block[-1] - 4);
        bptr = block[0];
    }
    dos_close(e.dos, file);
}

// fields: ID DIR PROGRAM COUNT, then the line with its newline.
void pure_row(env const& e, char** fields, char const* line, long length)
{
    std::string_view id = fields[0];
    text body{};
    long segment = h_load_seg(e.dos, fields[2]);
    void* port = h_create_msg_port(e.exec);
    if (segment == 0 || port == nullptr) {
        put(body, "setup failed\n");
        write_result(e, id, ".pure", body);
        return;
    }
    dump_segment(e, id, ".before", segment);
    shell_run r = begin_run(e, id, fields[1]);
    long count = number(fields[3]);
    long last = -1;
    long same = 0;
    for (long i = 0; i < count; ++i) {
        long status = r.directory != 0 ? h_run_command(e.dos, segment, shell_stack, line, length) : -1;
        same += i == 0 || status == last ? 1 : 0;
        last = status;
    }
    end_run(e, r);
    // Then once from the Workbench, on the same segment, which stays loaded.
    long directory = h_lock(e.dos, fields[1], shared_lock);
    wb_startup* startup = directory != 0 ? start_tool(e, id, segment, directory, port, 0) : nullptr;
    unsigned long waited = 0;
    bool replied = startup != nullptr && wait_for_reply(e, port, ticks_per_second * 10, waited);
    long ended = 0;
    if (replied) {
        for (long t = 0; t < exit_ticks && startup->ended == 0; ++t)
            h_delay(e.dos, 1);
        ended = startup->ended;
        end_tool(e, startup, port);
        h_unlock(e.dos, directory);
        h_delete_msg_port(e.exec, port);
        dump_segment(e, id, ".after", segment);
        h_unload_seg(e.dos, segment);
    }
    put_field(body, "runs", static_cast<unsigned long>(count));
    put_field(body, "same", static_cast<unsigned long>(same));
    put_field(body, "rc", static_cast<unsigned long>(last));
    put_field(body, "replied", replied ? 1 : 0);
    put_field(body, "ended", static_cast<unsigned long>(ended));
    put(body, "\n");
    write_result(e, id, ".pure", body);
}

// The resident list's entry: the next one, the use count and the segment.
constexpr unsigned long segment_seg = 8;

// fields: ID NAME DIR STREAMS LINE1 LINE2
void twin_row(env const& e, char** fields)
{
    std::string_view id = fields[0];
    text body{};
    h_forbid(e.exec);
    auto* entry = static_cast<char*>(h_find_segment(e.dos, fields[1], nullptr, 0));
    long segment = entry != nullptr ? *reinterpret_cast<long*>(entry + segment_seg) : 0;
    h_permit(e.exec);
    if (segment == 0) {
        put(body, "no resident segment\n");
        write_result(e, id, ".twin", body);
        return;
    }
    dump_segment(e, id, ".before", segment);
    struct end_note {
        long volatile ended;
        long volatile status;
    };
    std::array<end_note, 2> ends{};
    std::array<text, 2> lines{};
    std::array<bool, 2> started{};
    std::array<std::array<unsigned long, 27>, 2> tags{};
    // Both processes are made before either can run, so that they run at
    // once: each waits for its handler from its first call on, and the
    // other runs meanwhile.
    for (std::size_t i = 0; i < 2; ++i) {
        std::string_view const run_id = i == 0 ? "-1" : "-2";
        text err_id{};
        put(err_id, id);
        put(err_id, run_id);
        // The streams go to a volume of their own choosing: two processes
        // that end at once close them together, which the boot drive's
        // host-directory handler is not to be trusted with.
        text err{};
        text out{};
        for (text* path : {&err, &out}) {
            put(*path, fields[3]);
            put(*path, std::string_view{err_id.bytes.data(), err_id.size});
            put(*path, path == &err ? ".err" : ".out");
        }
        put(lines[i], fields[4 + i]);
        put(lines[i], "\n");
        long directory = h_lock(e.dos, fields[2], shared_lock);
        long error_file = dos_open(e.dos, err.bytes.data(), mode_newfile);
        long output_file = dos_open(e.dos, out.bytes.data(), mode_newfile);
        tags[i] = {np_seglist, static_cast<unsigned long>(segment), np_free_seglist, 0, np_stack_size,
            static_cast<unsigned long>(shell_stack), np_name, reinterpret_cast<unsigned long>(fields[1]), np_cli,
            static_cast<unsigned long>(dos_true), np_arguments, reinterpret_cast<unsigned long>(lines[i].bytes.data()),
            np_current_dir, static_cast<unsigned long>(directory), np_output, static_cast<unsigned long>(output_file),
            np_error, static_cast<unsigned long>(error_file), np_close_error, static_cast<unsigned long>(dos_true),
            np_exit_code, reinterpret_cast<unsigned long>(h_note_exit), np_exit_data,
            reinterpret_cast<unsigned long>(&ends[i]), np_command_name, reinterpret_cast<unsigned long>(fields[1]),
            tag_done};
    }
    h_forbid(e.exec);
    for (std::size_t i = 0; i < 2; ++i)
        started[i] = h_create_new_proc(e.dos, tags[i].data()) != nullptr;
    h_permit(e.exec);
    for (long t = 0; t < 60 * ticks_per_second && (ends[0].ended == 0 || ends[1].ended == 0); ++t)
        h_delay(e.dos, 1);
    dump_segment(e, id, ".after", segment);
    for (std::size_t i = 0; i < 2; ++i) {
        put_field(body, i == 0 ? "started1" : "started2", started[i] ? 1 : 0);
        put_field(body, i == 0 ? "ended1" : "ended2", static_cast<unsigned long>(ends[i].ended));
        put_field(body, i == 0 ? "rc1" : "rc2", static_cast<unsigned long>(ends[i].status));
    }
    put(body, "\n");
    write_result(e, id, ".twin", body);
}

// fields: ID
void clock_row(env const& e, char** fields)
{
    text body{};
    void* request = open_timer(e, unit_eclock, nullptr);
    if (request == nullptr) {
        put(body, "no timer.device\n");
    } else {
        eclock now{};
        unsigned long rate = h_read_eclock(timer_base(request), &now);
        close_timer(e, request);
        put_field(body, "rate", rate);
        put_field(body, "high", now.high);
        put_field(body, "low", now.low);
        put(body, "\n");
    }
    write_result(e, fields[0], ".clock", body);
}

unsigned long long ticks_of(eclock const& c)
{
    return static_cast<unsigned long long>(c.high) << 32 | c.low;
}

// fields: ID DIR PROGRAM COUNT, then the line with its newline.
void time_row(env const& e, char** fields, char const* line, long length)
{
    std::string_view id = fields[0];
    text body{};
    void* request = open_timer(e, unit_eclock, nullptr);
    if (request == nullptr) {
        put(body, "no timer.device\n");
        write_result(e, id, ".time", body);
        return;
    }
    void* timer = timer_base(request);
    shell_run r = begin_run(e, id, fields[1]);
    long count = number(fields[3]);
    unsigned long long total = 0;
    unsigned long long command = 0;
    unsigned long long least = ~0ULL;
    unsigned long long most = 0;
    unsigned long rate = 0;
    long status = 0;
    for (long i = 0; i < count; ++i) {
        eclock start{};
        eclock loaded{};
        eclock ran{};
        eclock end{};
        rate = h_read_eclock(timer, &start);
        long segment = h_load_seg(e.dos, fields[2]);
        h_read_eclock(timer, &loaded);
        status = segment != 0 ? h_run_command(e.dos, segment, shell_stack, line, length) : -1;
        h_read_eclock(timer, &ran);
        if (segment != 0)
            h_unload_seg(e.dos, segment);
        h_read_eclock(timer, &end);
        command += ticks_of(ran) - ticks_of(loaded);
        unsigned long long run = ticks_of(end) - ticks_of(start);
        total += run;
        least = run < least ? run : least;
        most = run > most ? run : most;
    }
    end_run(e, r);
    close_timer(e, request);
    put_field(body, "rc", static_cast<unsigned long>(status));
    put_field(body, "runs", static_cast<unsigned long>(count));
    put_field(body, "rate", rate);
    // Every figure fits 32 bits: the E-clock runs at about 709 kHz, so that
    // is 100 minutes.
    put_field(body, "total", static_cast<unsigned long>(total));
    put_field(body, "command", static_cast<unsigned long>(command));
    put_field(body, "least", static_cast<unsigned long>(least));
    put_field(body, "most", static_cast<unsigned long>(most));
    put(body, "\n");
    write_result(e, id, ".time", body);
}

// Splits the line at its first want - 1 tabs into NUL-terminated fields;
// the last field is the rest of the line. Gives the number of fields.
std::size_t split_fields(char* line, char* end, char** fields, std::size_t want)
{
    std::size_t n = 0;
    fields[n++] = line;
    for (char* p = line; p < end && n < want; ++p)
        if (*p == '\t') {
            *p = '\0';
            fields[n++] = p + 1;
        }
    return n;
}

void carry_out(env const& e, char* plan, long size)
{
    char* end = plan + size;
    for (char* line = plan; line < end;) {
        char* newline = line;
        while (newline < end && *newline != '\n')
            ++newline;
        std::array<char*, 8> fields{};
        std::string_view verb{line, static_cast<std::size_t>(newline - line)};
        if (verb == "exit") {
            h_exit_emulator();
            return;
        }
        char* rest = line;
        while (rest < newline && *rest != '\t')
            ++rest;
        verb = std::string_view{line, static_cast<std::size_t>(rest - line)};
        if (rest < newline) {
            ++rest;
            // The line of a run keeps its newline, as the shell passes it.
            std::size_t n = split_fields(rest, newline, fields.data(), verb == "run" || verb == "twin" ? 6 : 5);
            *newline = verb == "run" || verb == "time" || verb == "pure" ? '\n' : '\0';
            char const* last = fields[n - 1];
            long length = static_cast<long>(newline + 1 - last);
            if (verb == "run" && n == 6)
                run_row(e, fields.data(), last, length);
            else if (verb == "time" && n == 5)
                time_row(e, fields.data(), last, length);
            else if (verb == "pure" && n == 5)
                pure_row(e, fields.data(), last, length);
            else if (verb == "wb" && n == 5)
                workbench_row(e, fields.data());
            else if (verb == "twin" && n == 6)
                twin_row(e, fields.data());
            else if (verb == "clock" && n == 1)
                clock_row(e, fields.data());
            else if (verb == "inhibit" && n == 1) {
                h_delay(e.dos, settle_ticks);
                h_inhibit(e.dos, fields[0], dos_true);
                h_inhibit(e.dos, fields[0], 0);
            } else if (verb == "quiet" && n == 1) {
                text body{};
                put_field(body, "screens", screens_open(e));
                put_field(body, "windows", windows_open(e));
                put_first_window_title(e, body);
                put(body, "\n");
                write_result(e, fields[0], ".quiet", body);
            } else if (verb == "make" && n == 2) {
                long file = dos_open(e.dos, fields[0], mode_newfile);
                if (file != 0) {
                    dos_write(e.dos, file, fields[1], static_cast<long>(newline - fields[1]));
                    dos_close(e.dos, file);
                }
            } else if (verb == "look" && n == 2) {
                long lock = h_lock(e.dos, fields[1], shared_lock);
                if (lock != 0)
                    h_unlock(e.dos, lock);
                text body{};
                put(body, lock != 0 ? "found=1\n" : "found=0\n");
                write_result(e, fields[0], ".look", body);
            } else if (verb == "protect" && n == 1) {
                void* port = h_device_proc(e.dos, fields[0]);
                if (port != nullptr)
                    h_do_pkt(e.dos, port, action_write_protect, dos_true, 0);
            }
        }
        line = newline + 1;
    }
}

} // namespace

extern "C" long amiga_start(char const* line, long length);

long amiga_start(char const* line, long length)
{
    void* exec = exec_base();
    void* dos = exec_open_library(exec, dos_name, dos_version);
    if (dos == nullptr)
        return 20;
    // The plan's path is the argument line, less its newline; the results
    // go to the plan's directory.
    std::array<char, 256> path{};
    std::size_t n = 0;
    std::size_t slash = 0;
    for (long i = 0; i < length && line[i] != '\n' && n + 1 < path.size(); ++i) {
        path[n++] = line[i];
        if (line[i] == '/' || line[i] == ':')
            slash = n;
    }
    long file = dos_open(dos, path.data(), mode_oldfile);
    auto* plan = static_cast<char*>(h_alloc_mem(exec, plan_room, memf_public));
    long status = 20;
    if (file != 0 && plan != nullptr) {
        long size = dos_read(dos, file, plan, static_cast<long>(plan_room));
        dos_close(dos, file);
        file = 0;
        if (size > 0) {
            carry_out(env{exec, dos, std::string_view{path.data(), slash}}, plan, size);
            status = 0;
        }
    }
    if (file != 0)
        dos_close(dos, file);
    if (plan != nullptr)
        h_free_mem(exec, plan, plan_room);
    exec_close_library(exec, dos);
    return status;
}
