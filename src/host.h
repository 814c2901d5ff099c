// The host's file services: the only place where the command meets the system.
#ifndef TUNETAG_HOST_H
#define TUNETAG_HOST_H

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

#include "tune_title.h"

// The argument vector in the host's byte form for paths.
struct host_arguments {
    int count;
    char const* const* vector;
};

// An open tune file; the handle is the backend's native one. A host whose
// reads go in order keeps in position where the next one starts.
struct host_file {
    std::intptr_t handle;
    std::uint64_t position;
};

// Where messages go. write takes the message in pieces so that a path of any
// length needs no buffer.
struct error_stream {
    void* context;
    void (*write)(void* context, std::string_view const* pieces, std::size_t count);
};

enum class rename_outcome {
    renamed,
    target_exists,
    refused,
};

host_arguments host_command_line(int argc, char** argv);
error_stream host_error_stream();
path_syntax host_path_syntax();

// Opens an existing regular file for binary reading. Anything else (a missing
// path, a directory, a device, a pipe, a file that may not be read) gives none,
// and the open never blocks.
std::optional<host_file> host_open_tune(char const* path);
tune_reader host_tune_reader(host_file* file);
void host_close(host_file file);

// Gives old_path the name new_name in the current directory. It never replaces
// an existing entry and never crosses volumes.
rename_outcome host_rename_noreplace(char const* old_path, char const* new_name);

#endif
