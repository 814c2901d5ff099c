// The command: its argument check, its messages and its exit statuses.
#include "tunetag.h"

#include <array>

namespace {

// Used when the host passes no invocation name at all.
constexpr std::string_view fallback_name = "tunetag";

void write_usage(error_stream err, std::string_view name)
{
    std::array<std::string_view, 5> const pieces = {
        " Usage: ",
        name,
        " psidsong.dat \n",
        " Renames a PSID tune file to its tune title plus .dat in the current directory. \n",
        " tunetag 1.0, a small tool of the tunetag project. \n",
    };
    err.write(err.context, pieces.data(), pieces.size());
}

void write_open_failure(error_stream err, std::string_view path)
{
    std::array<std::string_view, 3> const pieces = {"Unable to open file: ", path, "\n"};
    err.write(err.context, pieces.data(), pieces.size());
}

} // namespace

int tunetag_run(int argc, char const* const* argv, error_stream err)
{
    if (argc != 2 || argv == nullptr) {
        bool named = argc > 0 && argv != nullptr && argv[0] != nullptr;
        write_usage(err, named ? std::string_view{argv[0]} : fallback_name);
        return exit_failure;
    }
    char const* path = argv[1];
    std::optional<host_file> file = host_open_tune(path);
    if (!file) {
        write_open_failure(err, path);
        return exit_failure;
    }
    tune_title title = read_tune_title(host_tune_reader(&*file));
    // The title is all the command needs of the stream, and a file system
    // that refuses to rename an open file, as SMB does, would refuse every
    // rename while it stays open.
    host_close(*file);
    path_syntax const syntax = host_path_syntax();
    std::optional<target_name> target = make_target_name(title_view(title), syntax);
    // Whether the rename took place is deliberately not reported: a refusal
    // leaves everything as it was. A file named by its target name already
    // bears it, and a rename to itself could only do harm on a file system
    // that mishandles it; where case is folded, the backend looks at the
    // stored name before it renames.
    if (target && !path_is_target(path, *target, syntax))
        host_rename_noreplace(path, target->bytes.data());
    return exit_renamed;
}
