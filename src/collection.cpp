// The companion command's pure rules; no I/O here.
#include "collection.h"

#include <array>

namespace {

constexpr std::string_view hex_digits = "0123456789abcdef";

bool takes_value(std::string_view arg, std::string_view option, int* i, int argc, char const* const* argv,
    char const** value, bool* missing)
{
    if (arg == option) {
        if (*i + 1 >= argc) {
            *missing = true;
            return true;
        }
        *value = argv[++*i];
        return true;
    }
    if (arg.size() > option.size() && slice(arg, 0, option.size()) == option && arg[option.size()] == '=') {
        *value = arg.data() + option.size() + 1;
        return true;
    }
    return false;
}

std::optional<unsigned> parse_jobs(std::string_view text)
{
    if (text.empty() || text.size() > 3)
        return std::nullopt;
    unsigned n = 0;
    for (char c : text) {
        if (c < '0' || c > '9')
            return std::nullopt;
        n = n * 10 + static_cast<unsigned>(c - '0');
    }
    if (n < 1 || n > max_jobs)
        return std::nullopt;
    return n;
}

collection_command usage_error(std::string_view problem, std::string_view argument)
{
    return {collection_request::usage_error, {}, problem, argument};
}

int hex_value(char c)
{
    std::size_t const at = hex_digits.find(c);
    return at == std::string_view::npos ? -1 : static_cast<int>(at);
}

std::size_t put_decimal(char* out, std::size_t room, std::uint64_t n)
{
    std::array<char, 20> digits{};
    std::size_t count = 0;
    do {
        digits[count++] = static_cast<char>('0' + n % 10);
        n /= 10;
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

} // namespace

collection_command parse_collection_args(int argc, char const* const* argv)
{
    collection_command command{collection_request::run, {false, 1, nullptr, nullptr, nullptr, nullptr, nullptr}, {}, {}};
    collection_options& options = command.options;
    std::array<char const*, 2> operands{};
    int operand_count = 0;
    bool jobs_given = false;
    bool options_end = false;
    for (int i = 1; i < argc; ++i) {
        std::string_view const arg = argv[i];
        if (options_end || arg.size() < 2 || arg[0] != '-') {
            if (operand_count == 2)
                return usage_error("one operand too many: ", arg);
            operands[static_cast<std::size_t>(operand_count++)] = argv[i];
            continue;
        }
        if (arg == "--") {
            options_end = true;
            continue;
        }
        if (arg == "--help")
            return {collection_request::help, {}, {}, {}};
        if (arg == "--version")
            return {collection_request::version, {}, {}, {}};
        if (arg == "--trial") {
            options.trial = true;
            continue;
        }
        char const* value = nullptr;
        bool missing = false;
        if (takes_value(arg, "--jobs", &i, argc, argv, &value, &missing)) {
            if (missing)
                return usage_error("--jobs needs a number", {});
            std::optional<unsigned> jobs = parse_jobs(value);
            if (!jobs)
                return usage_error("--jobs takes a number from 1 to 256, not ", value);
            options.jobs = *jobs;
            jobs_given = true;
        } else if (takes_value(arg, "--log", &i, argc, argv, &value, &missing)) {
            if (missing)
                return usage_error("--log needs a file", {});
            options.log = value;
        } else if (takes_value(arg, "--summary", &i, argc, argv, &value, &missing)) {
            if (missing)
                return usage_error("--summary needs a file", {});
            options.summary = value;
        } else if (takes_value(arg, "--undo", &i, argc, argv, &value, &missing)) {
            if (missing)
                return usage_error("--undo needs a log", {});
            options.undo = value;
        } else {
            return usage_error("no such option: ", arg);
        }
    }
    if (options.undo != nullptr) {
        if (operand_count != 0)
            return usage_error("--undo takes no folders", {});
        if (options.trial || jobs_given || options.log != nullptr)
            return usage_error("--undo takes --summary alone", {});
        command.request = collection_request::undo;
        return command;
    }
    if (operand_count != 2)
        return usage_error("it needs INCOMING and NAMED", {});
    if (options.trial && options.log != nullptr)
        return usage_error("a trial renames nothing, so it writes no log", {});
    options.incoming = operands[0];
    options.named = operands[1];
    return command;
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
        } else if (byte < 0x20 || byte == 0x7f) {
            out[n++] = '\\';
            out[n++] = 'x';
            out[n++] = hex_digits[byte >> 4];
            out[n++] = hex_digits[byte & 0xf];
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
        auto const byte = static_cast<unsigned char>(c);
        if (byte < 0x20 || byte == 0x7f)
            return std::nullopt;
        if (c != '\\') {
            out[n++] = c;
            continue;
        }
        if (++i == text.size())
            return std::nullopt;
        switch (text[i]) {
        case '\\':
            out[n++] = '\\';
            break;
        case 't':
            out[n++] = '\t';
            break;
        case 'n':
            out[n++] = '\n';
            break;
        case 'x': {
            int const high = i + 1 < text.size() ? hex_value(text[i + 1]) : -1;
            int const low = i + 2 < text.size() ? hex_value(text[i + 2]) : -1;
            if (high < 0 || low < 0)
                return std::nullopt;
            out[n++] = static_cast<char>(high * 16 + low);
            i += 2;
            break;
        }
        default:
            return std::nullopt;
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

bool is_utf8(std::string_view text)
{
    std::size_t i = 0;
    while (i < text.size()) {
        auto const lead = static_cast<unsigned char>(text[i]);
        std::size_t length = lead < 0x80 ? 1 : (lead & 0xe0) == 0xc0 ? 2 : (lead & 0xf0) == 0xe0 ? 3 : (lead & 0xf8) == 0xf0 ? 4 : 0;
        if (length == 0 || i + length > text.size())
            return false;
        std::uint32_t code = length == 1 ? lead : lead & (0x7fU >> length);
        for (std::size_t k = 1; k < length; ++k) {
            auto const next = static_cast<unsigned char>(text[i + k]);
            if ((next & 0xc0) != 0x80)
                return false;
            code = (code << 6) | (next & 0x3fU);
        }
        // Overlong forms, surrogates and code points past U+10FFFF.
        constexpr std::array<std::uint32_t, 5> least = {0, 0, 0x80, 0x800, 0x10000};
        if (code < least[length] || (code >= 0xd800 && code <= 0xdfff) || code > 0x10ffff)
            return false;
        i += length;
    }
    return true;
}

bool fat_refuses_name(std::string_view name, bool needs_utf8)
{
    constexpr std::string_view refused = "*/:<>?\\|\"";
    for (char c : name) {
        auto const byte = static_cast<unsigned char>(c);
        if (byte < 0x20 || refused.find(c) != std::string_view::npos)
            return true;
    }
    return needs_utf8 && !is_utf8(name);
}

std::optional<std::uint64_t> seconds_left(std::uint64_t done, std::uint64_t total, std::uint64_t elapsed_ns)
{
    if (done == 0 || done > total)
        return std::nullopt;
    constexpr std::uint64_t ns_per_second = 1000000000;
    // In whole microseconds a tune, so that a million tunes of a slow share
    // do not overflow.
    std::uint64_t const per_tune_us = elapsed_ns / 1000 / done;
    return ((total - done) * per_tune_us + 999999) / (ns_per_second / 1000);
}

std::size_t format_progress(char* out, std::size_t room, progress_counts counts, bool trial,
    std::optional<std::uint64_t> left)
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
        n += put_text(out + n, room - n, ", ");
        std::uint64_t const hours = *left / 3600;
        std::uint64_t const minutes = *left / 60 % 60;
        std::uint64_t const seconds = *left % 60;
        if (hours > 0) {
            n += put_decimal(out + n, room - n, hours);
            n += put_text(out + n, room - n, ":");
            n += put_text(out + n, room - n, minutes < 10 ? "0" : "");
        }
        n += put_decimal(out + n, room - n, minutes);
        n += put_text(out + n, room - n, seconds < 10 ? ":0" : ":");
        n += put_decimal(out + n, room - n, seconds);
        n += put_text(out + n, room - n, " left");
    }
    return n;
}
