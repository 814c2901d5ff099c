// Which AmigaDOS paths name a console rather than a file.
#ifndef TUNETAG_AMIGA_CONSOLE_H
#define TUNETAG_AMIGA_CONSOLE_H

#include <string_view>

// "*" alone is the process's own console; a name that begins with a star is
// a file like any other. A path on CON: or RAW: (the device name in any
// case) opens a console window of its own: the handler that serves it
// starts for each such path and may open its window as soon as it starts,
// even when it is only asked whether it is a file system. So these are
// known by their names alone, before anything is asked of the system.
bool names_console(std::string_view path);

#endif
