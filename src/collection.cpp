// The companion command's pure rules; no I/O here.
#include "collection.h"

#include <array>

namespace {

constexpr std::string_view hex_digits = "0123456789abcdef";
constexpr unsigned decimal_base = 10;
constexpr unsigned hex_base = 16;
constexpr unsigned nibble_bits = 4;
constexpr unsigned nibble_mask = 0xf;
// The bytes below a blank, and DEL, are control bytes.
constexpr unsigned char first_printable = 0x20;
constexpr unsigned char delete_byte = 0x7f;
// The digits of the largest count.
constexpr std::size_t max_digits = 20;
constexpr std::size_t max_jobs_digits = 3;

std::optional<unsigned> parse_jobs(std::string_view text)
{
    if (text.empty() || text.size() > max_jobs_digits)
        return std::nullopt;
    unsigned n = 0;
    for (char c : text) {
        if (c < '0' || c > '9')
            return std::nullopt;
        n = n * decimal_base + static_cast<unsigned>(c - '0');
    }
    if (n < 1 || n > max_jobs)
        return std::nullopt;
    return n;
}

collection_command usage_error(std::string_view problem, std::string_view argument = {})
{
    return {collection_request::usage_error, {}, problem, argument};
}

// The options that take a value, as "--log FILE" or "--log=FILE"; --jobs,
// a number, has no field.
struct value_option {
    std::string_view name;
    std::string_view missing;
    char const* collection_options::*field;
};
constexpr std::array<value_option, 4> value_options = {{
    {"--jobs", "--jobs needs a number", nullptr},
    {"--log", "--log needs a file", &collection_options::log},
    {"--summary", "--summary needs a file", &collection_options::summary},
    {"--undo", "--undo needs a log", &collection_options::undo},
}};

// Takes the option at argv[*i], and its value; a usage error for one that
// is wrong or unknown.
std::optional<collection_command> take_option(
    int* i, int argc, char const* const* argv, collection_options* options, bool* jobs_given)
{
    std::string_view const arg = argv[*i];
    for (value_option const& option : value_options) {
        char const* value = nullptr;
        if (arg == option.name) {
            if (*i + 1 >= argc)
                return usage_error(option.missing);
            value = argv[++*i];
        } else if (arg.size() > option.name.size() && slice(arg, 0, option.name.size()) == option.name &&
            arg[option.name.size()] == '=') {
            value = arg.data() + option.name.size() + 1;
        } else {
            continue;
        }
        if (option.field != nullptr) {
            options->*option.field = value;
            return std::nullopt;
        }
        std::optional<unsigned> const jobs = parse_jobs(value);
        if (!jobs)
            return usage_error("--jobs takes a number from 1 to 256, not ", value);
        options->jobs = *jobs;
        *jobs_given = true;
        return std::nullopt;
    }
    return usage_error("no such option: ", arg);
}

// What the options ask for, once all are read.
collection_command settled(collection_command command, std::array<char const*, 2> operands, int count, bool jobs_given)
{
    collection_options& options = command.options;
    if (options.undo != nullptr) {
        if (count != 0)
            return usage_error("--undo takes no folders");
        if (options.trial || jobs_given || options.log != nullptr)
            return usage_error("--undo takes --summary alone");
        command.request = collection_request::undo;
        return command;
    }
    if (count != 2)
        return usage_error("it needs INCOMING and NAMED");
    if (options.trial && options.log != nullptr)
        return usage_error("a trial renames nothing, so it writes no log");
    options.incoming = operands[0];
    options.named = operands[1];
    return command;
}

int hex_value(char c)
{
    std::size_t const at = hex_digits.find(c);
    return at == std::string_view::npos ? -1 : static_cast<int>(at);
}

// NOLINTNEXTLINE(bugprone-easily-swappable-parameters): the buffer's room, then the number.
std::size_t put_decimal(char* out, std::size_t room, std::uint64_t n)
{
    std::array<char, max_digits> digits{};
    std::size_t count = 0;
    do {
        digits[count++] = static_cast<char>('0' + n % decimal_base);
        n /= decimal_base;
    } while (n > 0);
    std::size_t written = 0;
    while (count > 0 && written < room)
        out[written++] = digits[--count];
    return written;
}

std::size_t put_text(char* out, std::size_t room, std::string_view text)
{
    std::size_t written = 0;
    for (char c : text) {
        if (written == room)
            break;
        out[written++] = c;
    }
    return written;
}

bool is_control(unsigned char byte)
{
    return byte < first_printable || byte == delete_byte;
}

} // namespace

collection_command parse_collection_args(int argc, char const* const* argv)
{
    collection_command command{
        collection_request::run, {false, 1, nullptr, nullptr, nullptr, nullptr, nullptr}, {}, {}};
    std::array<char const*, 2> operands{};
    int count = 0;
    bool jobs_given = false;
    bool options_end = false;
    for (int i = 1; i < argc; ++i) {
        std::string_view const arg = argv[i];
        if (options_end || arg.size() < 2 || arg[0] != '-') {
            if (count == 2)
                return usage_error("one operand too many: ", arg);
            operands[static_cast<std::size_t>(count++)] = argv[i];
        } else if (arg == "--") {
            options_end = true;
        } else if (arg == "--help") {
            return {collection_request::help, {}, {}, {}};
        } else if (arg == "--version") {
            return {collection_request::version, {}, {}, {}};
        } else if (arg == "--trial") {
            command.options.trial = true;
        } else if (std::optional<collection_command> wrong =
                       take_option(&i, argc, argv, &command.options, &jobs_given)) {
            return *wrong;
        }
    }
    return settled(command, operands, count, jobs_given);
}

bool is_tune_name(std::string_view name)
{
    constexpr std::string_view suffix = ".sid";
    if (name.size() < suffix.size())
        return false;
    std::string_view const end = slice(name, name.size() - suffix.size());
    for (std::size_t i = 0; i < suffix.size(); ++i) {
        auto const c = static_cast<unsigned char>(end[i]);
        if (name_key_byte(c, true) != static_cast<unsigned char>(suffix[i]))
            return false;
    }
    return true;
}

std::size_t escape_text(std::string_view text, char* out)
{
    std::size_t n = 0;
    for (char c : text) {
        auto const byte = static_cast<unsigned char>(c);
        if (c == '\\' || c == '\t' || c == '\n') {
            out[n++] = '\\';
            out[n++] = c == '\\' ? '\\' : c == '\t' ? 't' : 'n';
        } else if (is_control(byte)) {
            out[n++] = '\\';
            out[n++] = 'x';
            out[n++] = hex_digits[byte >> nibble_bits];
            out[n++] = hex_digits[byte & nibble_mask];
        } else {
            out[n++] = c;
        }
    }
    return n;
}

std::optional<std::size_t> unescape_text(std::string_view text, char* out)
{
    std::size_t n = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        char const c = text[i];
        if (is_control(static_cast<unsigned char>(c)))
            return std::nullopt;
        if (c != '\\') {
            out[n++] = c;
            continue;
        }
        if (++i == text.size())
            return std::nullopt;
        switch (text[i]) {
        case '\\': out[n++] = '\\'; break;
        case 't': out[n++] = '\t'; break;
        case 'n': out[n++] = '\n'; break;
        case 'x': {
            int const high = i + 1 < text.size() ? hex_value(text[i + 1]) : -1;
            int const low = i + 2 < text.size() ? hex_value(text[i + 2]) : -1;
            if (high < 0 || low < 0)
                return std::nullopt;
            out[n++] = static_cast<char>(high * static_cast<int>(hex_base) + low);
            i += 2;
            break;
        }
        default: return std::nullopt;
        }
    }
    return n;
}

std::optional<log_record> split_log_line(std::string_view line)
{
    std::size_t const tab = line.find('\t');
    if (tab == std::string_view::npos || tab == 0 || tab + 1 == line.size() ||
        line.find('\t', tab + 1) != std::string_view::npos)
        return std::nullopt;
    return log_record{slice(line, 0, tab), slice(line, tab + 1)};
}

unsigned char name_key_byte(unsigned char byte, bool folds_case)
{
    if (folds_case && byte >= 'A' && byte <= 'Z')
        return static_cast<unsigned char>(byte - 'A' + 'a');
    return byte;
}

namespace {

// A UTF-8 sequence's length from its lead byte: the lead's high bits, 0,
// 110, 1110 or 11110; 0 for a byte that leads none.
struct utf8_lead {
    unsigned char mask;
    unsigned char bits;
    std::uint32_t least;
};
constexpr std::array<utf8_lead, 4> utf8_leads = {{
    {0x80, 0x00, 0x0},
    {0xe0, 0xc0, 0x80},
    {0xf0, 0xe0, 0x800},
    {0xf8, 0xf0, 0x10000},
}};
constexpr unsigned char continuation_mask = 0xc0;
constexpr unsigned char continuation_bits = 0x80;
constexpr unsigned continuation_payload = 6;
constexpr std::uint32_t surrogate_first = 0xd800;
constexpr std::uint32_t surrogate_last = 0xdfff;
constexpr std::uint32_t last_code_point = 0x10ffff;

// The length of the well-formed sequence at the start of text, or 0.
std::size_t utf8_sequence(std::string_view text)
{
    auto const lead = static_cast<unsigned char>(text[0]);
    for (std::size_t length = 1; length <= utf8_leads.size(); ++length) {
        utf8_lead const& form = utf8_leads[length - 1];
        if ((lead & form.mask) != form.bits)
            continue;
        if (length > text.size())
            return 0;
        std::uint32_t code = lead & static_cast<unsigned char>(~form.mask);
        for (std::size_t k = 1; k < length; ++k) {
            auto const next = static_cast<unsigned char>(text[k]);
            if ((next & continuation_mask) != continuation_bits)
                return 0;
            code = (code << continuation_payload) | (next & static_cast<unsigned char>(~continuation_mask));
        }
        // Overlong forms, surrogates and code points past U+10FFFF.
        bool const wrong =
            code < form.least || (code >= surrogate_first && code <= surrogate_last) || code > last_code_point;
        return wrong ? 0 : length;
    }
    return 0;
}

} // namespace

bool is_utf8(std::string_view text)
{
    while (!text.empty()) {
        std::size_t const length = utf8_sequence(text);
        if (length == 0)
            return false;
        text = slice(text, length);
    }
    return true;
}

bool fat_refuses_name(std::string_view name, bool needs_utf8)
{
    constexpr std::string_view refused = "*/:<>?\\|\"";
    for (char c : name) {
        if (static_cast<unsigned char>(c) < first_printable || refused.find(c) != std::string_view::npos)
            return true;
    }
    return needs_utf8 && !is_utf8(name);
}

// NOLINTNEXTLINE(bugprone-easily-swappable-parameters): done of total, as the line shows them.
std::optional<std::uint64_t> seconds_left(std::uint64_t done, std::uint64_t total, std::uint64_t elapsed_ns)
{
    if (done == 0 || done > total)
        return std::nullopt;
    constexpr std::uint64_t ns_per_us = 1000;
    constexpr std::uint64_t us_per_second = 1000000;
    // In whole microseconds a tune, so that a million tunes of a slow share
    // do not overflow; a part of a second left shows as one.
    std::uint64_t const per_tune_us = elapsed_ns / ns_per_us / done;
    return ((total - done) * per_tune_us + us_per_second - 1) / us_per_second;
}

std::size_t format_progress(
    char* out, std::size_t room, progress_counts counts, bool trial, std::optional<std::uint64_t> left)
{
    std::size_t n = put_text(out, room, "tunes: ");
    n += put_decimal(out + n, room - n, counts.done);
    n += put_text(out + n, room - n, " of ");
    n += put_decimal(out + n, room - n, counts.total);
    n += put_text(out + n, room - n, trial ? ", would rename: " : ", renamed: ");
    n += put_decimal(out + n, room - n, counts.renamed);
    n += put_text(out + n, room - n, trial ? ", would keep: " : ", kept: ");
    n += put_decimal(out + n, room - n, counts.kept);
    if (left) {
        constexpr std::uint64_t per_minute = 60;
        constexpr std::uint64_t per_hour = 3600;
        constexpr std::uint64_t two_digits = 10;
        n += put_text(out + n, room - n, ", ");
        std::uint64_t const hours = *left / per_hour;
        std::uint64_t const minutes = *left / per_minute % per_minute;
        std::uint64_t const seconds = *left % per_minute;
        if (hours > 0) {
            n += put_decimal(out + n, room - n, hours);
            n += put_text(out + n, room - n, minutes < two_digits ? ":0" : ":");
        }
        n += put_decimal(out + n, room - n, minutes);
        n += put_text(out + n, room - n, seconds < two_digits ? ":0" : ":");
        n += put_decimal(out + n, room - n, seconds);
        n += put_text(out + n, room - n, " left");
    }
    return n;
}
