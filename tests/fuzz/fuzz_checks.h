// Checks shared by the fuzz targets; each aborts on the first broken rule.
#ifndef TUNETAG_FUZZ_CHECKS_H
#define TUNETAG_FUZZ_CHECKS_H

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "tune_title.h"

inline void fuzz_require(bool holds, char const* what)
{
    if (!holds) {
        std::fprintf(stderr, "broken rule: %s\n", what);
        std::abort();
    }
}

// The reserved-name rule written plainly: the upper-cased base, blanks cut,
// looked up in the whole list of device names.
inline bool model_reserved(std::string name)
{
    std::string base = name.substr(0, name.find('.'));
    while (!base.empty() && base.back() == ' ')
        base.pop_back();
    for (char& c : base)
        if (c >= 'a' && c <= 'z')
            c = static_cast<char>(c - 32);
    std::vector<std::string> devices = {"CON", "PRN", "AUX", "NUL"};
    for (char const* port : {"COM", "LPT"})
        for (char digit : std::string("123456789\xb9\xb2\xb3"))
            devices.push_back(port + std::string(1, digit));
    return std::find(devices.begin(), devices.end(), base) != devices.end();
}

// The target name is the title plus ".dat" exactly when the title holds none
// of the syntax's separators (and, where the host has device names, is not
// one), and there is no name otherwise.
inline void check_target_name(std::string_view title, path_syntax syntax)
{
    bool separated = false;
    for (char c : title)
        for (char s : syntax.separators)
            separated = separated || c == s;
    bool device = syntax.names_device != nullptr && model_reserved(std::string(title) + ".dat");
    std::optional<target_name> target = make_target_name(title, syntax);
    fuzz_require(target.has_value() == (!separated && !device), "a name exactly when no separator or device");
    if (!target)
        return;
    std::string_view name = target_view(*target);
    fuzz_require(name.size() == title.size() + 4, "name length is title plus 4");
    fuzz_require(name.substr(0, title.size()) == title, "name begins with the title");
    fuzz_require(name.substr(title.size()) == ".dat", "name ends in .dat");
    fuzz_require(target->bytes[name.size()] == '\0', "name is NUL-terminated");
}

inline path_syntax const fuzz_syntaxes[] = {posix_path_syntax, volume_path_syntax, windows_path_syntax};

#endif
