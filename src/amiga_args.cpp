// The AmigaDOS shell's argument quoting, undone; plain code with no Amiga calls.
#include "amiga_args.h"

namespace {

constexpr char quote = '"';
constexpr char star = '*';
constexpr char escape = 0x1B;

bool is_blank(char c)
{
    return c == ' ' || c == '\t';
}

// The byte that a star and the byte after it stand for inside quotes.
char starred(char c)
{
    if (c == 'N' || c == 'n')
        return '\n';
    if (c == 'E' || c == 'e')
        return escape;
    return c;
}

// Where the arguments' bytes go, and how many it has taken.
struct output {
    char* bytes;
    std::size_t room;
    std::size_t used;
};

bool put(output& out, char c)
{
    if (out.used == out.room)
        return false;
    out.bytes[out.used++] = c;
    return true;
}

// Copies one argument that starts at line[at], and gives where the next one
// may start, or none when the bytes do not fit.
std::optional<std::size_t> copy_argument(std::string_view line, std::size_t at, output& out)
{
    if (line[at] != quote) {
        for (; at < line.size() && !is_blank(line[at]); ++at)
            if (!put(out, line[at]))
                return std::nullopt;
    } else {
        for (++at; at < line.size() && line[at] != quote; ++at) {
            char c = line[at];
            if (c == star && at + 1 < line.size())
                c = starred(line[++at]);
            if (!put(out, c))
                return std::nullopt;
        }
        if (at < line.size())
            ++at; // the closing quote
    }
    if (!put(out, '\0'))
        return std::nullopt;
    return at;
}

} // namespace

// NOLINTBEGIN(readability-non-const-parameter): out is written through the output that it starts.
std::optional<std::size_t> split_amiga_arguments(
    std::string_view line, char* out, std::size_t room, char const** vector, std::size_t vector_room)
// NOLINTEND(readability-non-const-parameter)
{
    // A plain loop: find_first_of would search the two bytes once for each
    // byte of the line.
    std::size_t end = 0;
    while (end < line.size() && line[end] != '\n' && line[end] != '\0')
        ++end;
    line.remove_suffix(line.size() - end);
    output bytes{out, room, 0};
    std::size_t count = 0;
    std::size_t at = 0;
    while (true) {
        while (at < line.size() && is_blank(line[at]))
            ++at;
        if (at == line.size())
            return count;
        if (count == vector_room)
            return std::nullopt;
        vector[count++] = bytes.bytes + bytes.used;
        std::optional<std::size_t> next = copy_argument(line, at, bytes);
        if (!next)
            return std::nullopt;
        at = *next;
    }
}
