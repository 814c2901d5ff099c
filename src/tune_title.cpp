// The tune-title rule and the target-name rule; no I/O of its own.
#include "tune_title.h"

std::string_view title_view(tune_title const& title)
{
    return {title.bytes.data(), title.size};
}

std::string_view target_view(target_name const& target)
{
    return {target.bytes.data(), target.size};
}

tune_title title_from_field(unsigned char const* field, std::size_t size)
{
    tune_title title{};
    std::size_t limit = size < title_max_size ? size : title_max_size;
    for (std::size_t i = 0; i < limit; ++i) {
        // A NUL ends the title, but a newline belongs to it.
        if (field[i] == 0)
            break;
        title.bytes[title.size++] = static_cast<char>(field[i]);
        if (field[i] == '\n')
            break;
    }
    return title;
}

tune_title read_tune_title(tune_reader const& reader)
{
    // The read starts at the file's beginning rather than at the field, so
    // that a host whose file is read in order needs no seek in front of it.
    std::array<unsigned char, header_read_size> header;
    std::size_t got = 0;
    // Reads may come back short; keep going until the field is full, the file
    // ends, a read fails, or a NUL or a newline has closed the title.
    while (got < header.size()) {
        std::ptrdiff_t n = reader.read_at(reader.context, got, header.data() + got, header.size() - got);
        if (n <= 0)
            break;
        std::size_t room = header.size() - got;
        std::size_t end = got + (static_cast<std::size_t>(n) < room ? static_cast<std::size_t>(n) : room);
        std::size_t i = got > title_field_offset ? got : title_field_offset;
        while (i < end && header[i] != '\n' && header[i] != 0)
            ++i;
        got = end;
        if (i < end)
            break;
    }
    if (got <= title_field_offset)
        return tune_title{};
    return title_from_field(header.data() + title_field_offset, got - title_field_offset);
}

namespace {

char ascii_upper(char c)
{
    return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}

bool same_letters(std::string_view name, std::string_view upper)
{
    if (name.size() != upper.size())
        return false;
    for (std::size_t i = 0; i < name.size(); ++i)
        if (ascii_upper(name[i]) != upper[i])
            return false;
    return true;
}

// Superscript one, two and three in Windows-1252.
constexpr unsigned char superscript_one = 0xB9;
constexpr unsigned char superscript_two = 0xB2;
constexpr unsigned char superscript_three = 0xB3;

bool is_port_digit(char c)
{
    auto byte = static_cast<unsigned char>(c);
    return (c >= '1' && c <= '9') || byte == superscript_one || byte == superscript_two || byte == superscript_three;
}

} // namespace

bool is_reserved_device_name(std::string_view name)
{
    // remove_suffix rather than substr, which would bring in the C++ run-time
    // library's out_of_range report.
    std::string_view base = name;
    std::size_t dot = base.find('.');
    if (dot != std::string_view::npos)
        base.remove_suffix(base.size() - dot);
    while (!base.empty() && base.back() == ' ')
        base.remove_suffix(1);
    if (base.size() == 3)
        return same_letters(base, "CON") || same_letters(base, "PRN") || same_letters(base, "AUX") ||
            same_letters(base, "NUL");
    if (base.size() == 4) {
        std::string_view port{base.data(), 3};
        return (same_letters(port, "COM") || same_letters(port, "LPT")) && is_port_digit(base[3]);
    }
    return false;
}

std::optional<target_name> make_target_name(std::string_view title, path_syntax syntax)
{
    if (title.size() > title_max_size)
        return std::nullopt;
    // One pass copies the title and looks for separators; find_first_of
    // would search the separators once for each byte through a library call.
    target_name target{};
    for (char c : title) {
        for (char separator : syntax.separators)
            if (c == separator)
                return std::nullopt;
        target.bytes[target.size++] = c;
    }
    for (char c : target_suffix)
        target.bytes[target.size++] = c;
    target.bytes[target.size] = '\0';
    if (syntax.names_device != nullptr && syntax.names_device(target_view(target)))
        return std::nullopt;
    return target;
}

bool path_is_target(char const* path, target_name const& target, path_syntax syntax)
{
    if (syntax.folds_case)
        return false;
    std::size_t i = 0;
    for (; i < target.size && path[i] == target.bytes[i]; ++i) {}
    return i == target.size && path[i] == '\0';
}
