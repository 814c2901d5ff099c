// Fuzzes the AmigaDOS argument splitter: any line splits within its length plus one, and quoting its arguments again
// gives them back.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "amiga_args.h"

namespace {

void check(bool ok)
{
    if (!ok)
        std::abort();
}

// Quotes an argument as the shell's user would type it.
std::string quoted(std::string_view arg)
{
    std::string out = "\"";
    for (char c : arg) {
        if (c == '\n')
            out += "*N";
        else if (c == '\x1b')
            out += "*E";
        else if (c == '*' || c == '"')
            out += {'*', c};
        else
            out += c;
    }
    return out + "\"";
}

std::vector<std::string> split_exactly(std::string_view line, std::size_t room, std::size_t vector_room, bool& fits)
{
    // Heap blocks of exactly the room given, so that AddressSanitizer sees
    // any write past them.
    std::vector<char> out(room);
    std::vector<char const*> vector(vector_room);
    auto count = split_amiga_arguments(line, out.data(), room, vector.data(), vector_room);
    fits = count.has_value();
    std::vector<std::string> args;
    if (count)
        for (std::size_t i = 0; i < *count; ++i)
            args.emplace_back(vector[i]);
    return args;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const* data, std::size_t size)
{
    std::string_view line(reinterpret_cast<char const*>(data), size);
    bool fits = false;
    std::vector<std::string> args = split_exactly(line, size + 1, size + 1, fits);
    check(fits);

    // The bytes that the arguments take, NULs included, are exactly enough,
    // and one byte less is not; likewise the pointers.
    std::size_t used = 0;
    for (std::string const& arg : args)
        used += arg.size() + 1;
    check(used <= size + 1);
    check(split_exactly(line, used, args.size(), fits) == args && fits);
    if (used > 0) {
        split_exactly(line, used - 1, args.size(), fits);
        check(!fits);
        split_exactly(line, used, args.size() - 1, fits);
        check(!fits);
    }

    // Each argument comes back from its quoted form.
    std::string requoted;
    for (std::string const& arg : args)
        requoted += quoted(arg) + " ";
    requoted += "\n";
    check(split_exactly(requoted, requoted.size() + 1, requoted.size() + 1, fits) == args && fits);
    return 0;
}
