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
    std::array<unsigned char, title_max_size> field{};
    std::size_t got = 0;
    if (!reader.seek(reader.context, title_field_offset))
        return tune_title{};
    // Reads may come back short; keep going until the field is full, the file
    // ends, a read fails, or a newline has closed the title.
    while (got < field.size()) {
        std::ptrdiff_t n = reader.read(reader.context, field.data() + got, field.size() - got);
        if (n <= 0)
            break;
        std::size_t room = field.size() - got;
        std::size_t end = got + (static_cast<std::size_t>(n) < room ? static_cast<std::size_t>(n) : room);
        bool closed = false;
        for (; got < end; ++got)
            closed = closed || field[got] == '\n';
        if (closed)
            break;
    }
    return title_from_field(field.data(), got);
}

std::optional<target_name> make_target_name(std::string_view title, path_syntax syntax)
{
    if (title.size() > title_max_size || title.find_first_of(syntax.separators) != std::string_view::npos)
        return std::nullopt;
    target_name target{};
    for (char c : title)
        target.bytes[target.size++] = c;
    for (char c : target_suffix)
        target.bytes[target.size++] = c;
    target.bytes[target.size] = '\0';
    return target;
}
