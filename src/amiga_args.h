// The argument line that the AmigaDOS shell hands a command, split into arguments.
#ifndef TUNETAG_AMIGA_ARGS_H
#define TUNETAG_AMIGA_ARGS_H

#include <cstddef>
#include <optional>
#include <string_view>

// The AmigaDOS shell reads at most this many bytes of a command line, so no
// argument line that it passes is longer.
inline constexpr std::size_t amiga_line_max = 512;

// Splits an argument line as the shell quotes it:
// - the line ends at its first newline or NUL, or at its end, so that no
//   argument is cut short by a NUL of its own;
// - blanks (space and tab) separate arguments;
// - an argument that begins with a double quote runs to the next quote that
//   is not escaped, blanks and all, and ends there even if no blank follows;
//   inside it "*"" is a quote, "**" a star, "*N" a newline and "*E" an
//   escape (0x1B), the letters in either case, and a star before any other
//   byte gives that byte; a star that ends the line stays a star;
// - a quote that is not closed ends at the end of the line, so an argument
//   such as ("ab) gives ab;
// - elsewhere quotes and stars are bytes like any other.
//
// Each argument is written NUL-terminated into out, which has room bytes,
// and its start into vector, which has room for vector_room pointers. The
// arguments never take more than the line's length plus one byte. Gives the
// number of arguments, 0 for an empty or blank line, or none, with nothing
// promised of out and vector, when the bytes or the pointers do not fit.
std::optional<std::size_t> split_amiga_arguments(
    std::string_view line, char* out, std::size_t room, char const** vector, std::size_t vector_room);

#endif
