// Calls into exec.library and dos.library through the project's own stubs.
#ifndef TUNETAG_AMIGA_CALLS_H
#define TUNETAG_AMIGA_CALLS_H

// Each stub takes the library's base first, loads it into A6 and the
// arguments into the registers that the library function wants, and calls
// the function at its offset from the base. BPTRs and LONGs are long here,
// which is 32 bits on the 68000.
extern "C" {

// exec's base, which AmigaOS keeps at its one fixed address, 4.
void* exec_base();

void* exec_open_library(void* exec, char const* name, unsigned long version);
void exec_close_library(void* exec, void* library);
void* exec_find_task(void* exec, char const* name);
void* exec_wait_port(void* exec, void* port);
void* exec_get_msg(void* exec, void* port);
void exec_reply_msg(void* exec, void* message);
void exec_forbid(void* exec);

long dos_open(void* dos, char const* name, long mode);
long dos_close(void* dos, long file);
long dos_read(void* dos, long file, void* buffer, long length);
long dos_write(void* dos, long file, void const* buffer, long length);
long dos_output(void* dos);
long dos_rename(void* dos, char const* old_name, char const* new_name);
long dos_lock(void* dos, char const* name, long mode);
void dos_unlock(void* dos, long lock);
long dos_examine(void* dos, long lock, void* info);
long dos_same_lock(void* dos, long lock1, long lock2);
long dos_get_program_name(void* dos, char* buffer, long length);
long dos_is_file_system(void* dos, char const* name);
}

// dos.library 37 is AmigaOS 2.04, the first with GetProgramName,
// IsFileSystem and SameLock.
inline constexpr char const* dos_name = "dos.library";
inline constexpr unsigned long dos_version = 37;

// The fields of a Process that the command reads, by their offsets.
inline constexpr unsigned long process_msg_port = 92;
inline constexpr unsigned long process_result2 = 148;
inline constexpr unsigned long process_cli = 172;
inline constexpr unsigned long process_ces = 224;

inline long process_field(void const* process, unsigned long offset)
{
    return *reinterpret_cast<long const*>(static_cast<char const*>(process) + offset);
}

#endif
