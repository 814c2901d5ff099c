// The AmigaDOS paths that name a console; plain code with no Amiga calls.
#include "amiga_console.h"

namespace {

char ascii_upper(char c)
{
    return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}

bool on_device(std::string_view path, std::string_view device)
{
    if (path.size() <= device.size() || path[device.size()] != ':')
        return false;
    for (std::size_t i = 0; i < device.size(); ++i)
        if (ascii_upper(path[i]) != device[i])
            return false;
    return true;
}

} // namespace

bool names_console(std::string_view path)
{
    return path == "*" || on_device(path, "CON") || on_device(path, "RAW");
}
