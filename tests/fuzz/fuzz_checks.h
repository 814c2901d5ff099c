// Checks shared by the fuzz targets; each aborts on the first broken rule.
#ifndef TUNETAG_FUZZ_CHECKS_H
#define TUNETAG_FUZZ_CHECKS_H

#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "tune_title.h"

inline void fuzz_require(bool holds, char const* what)
{
    if (!holds) {
        std::fprintf(stderr, "broken rule: %s\n", what);
        std::abort();
    }
}

// The target name is the title plus ".dat" exactly when the title holds none
// of the syntax's separators, and there is no name otherwise.
inline void check_target_name(std::string_view title, path_syntax syntax)
{
    bool separated = false;
    for (char c : title)
        for (char s : syntax.separators)
            separated = separated || c == s;
    std::optional<target_name> target = make_target_name(title, syntax);
    fuzz_require(target.has_value() == !separated, "a name exactly when no separator");
    if (!target)
        return;
    std::string_view name = target_view(*target);
    fuzz_require(name.size() == title.size() + 4, "name length is title plus 4");
    fuzz_require(name.substr(0, title.size()) == title, "name begins with the title");
    fuzz_require(name.substr(title.size()) == ".dat", "name ends in .dat");
    fuzz_require(target->bytes[name.size()] == '\0', "name is NUL-terminated");
}

inline path_syntax const fuzz_syntaxes[] = {posix_path_syntax, volume_path_syntax};

#endif
