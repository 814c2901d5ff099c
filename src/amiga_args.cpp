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

} // namespace

std::optional<std::size_t> split_amiga_arguments(std::string_view line, char* out, std::size_t room,
                                                 char const** vector, std::size_t vector_room)
{
    std::size_t end = line.find_first_of(std::string_view{"\n\0", 2});
    if (end != std::string_view::npos)
        line.remove_suffix(line.size() - end);
    std::size_t count = 0;
    std::size_t used = 0;
    std::size_t i = 0;
    while (true) {
        while (i < line.size() && is_blank(line[i]))
            ++i;
        if (i == line.size())
            return count;
        if (count == vector_room || used == room)
            return std::nullopt;
        vector[count++] = out + used;
        if (line[i] == quote) {
            for (++i; i < line.size() && line[i] != quote; ++i) {
                char c = line[i];
                if (c == star && i + 1 < line.size())
                    c = starred(line[++i]);
                if (used == room)
                    return std::nullopt;
                out[used++] = c;
            }
            if (i < line.size())
                ++i; // the closing quote
        } else {
            for (; i < line.size() && !is_blank(line[i]); ++i) {
                if (used == room)
                    return std::nullopt;
                out[used++] = line[i];
            }
        }
        if (used == room)
            return std::nullopt;
        out[used++] = '\0';
    }
}
