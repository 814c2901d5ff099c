// The WTF-8 codec between UTF-16 units and bytes; no I/O and no heap.
#include "wtf8.h"

#include <array>

namespace {

constexpr char32_t high_surrogate_first = 0xD800;
constexpr char32_t high_surrogate_last = 0xDBFF;
constexpr char32_t low_surrogate_first = 0xDC00;
constexpr char32_t low_surrogate_last = 0xDFFF;
constexpr char32_t supplementary_first = 0x10000;
constexpr char32_t code_point_end = 0x110000;
constexpr char32_t replacement_character = 0xFFFD;
constexpr unsigned surrogate_bits = 10;
constexpr char32_t surrogate_payload = (1U << surrogate_bits) - 1;
constexpr unsigned continuation_bits = 6;
constexpr unsigned char continuation_tag = 0x80;
constexpr unsigned char continuation_mask = 0x3F;

// The four UTF-8 forms: the first code point that needs the next form, and
// the lead byte's tag and payload mask.
struct utf8_form {
    char32_t limit;
    unsigned char tag;
    unsigned char mask;
};
constexpr std::array<utf8_form, 4> utf8_forms = {{
    {0x80, 0x00, 0x7F},
    {0x800, 0xC0, 0x1F},
    {0x10000, 0xE0, 0x0F},
    {code_point_end, 0xF0, 0x07},
}};

bool is_high_surrogate(char32_t unit)
{
    return unit >= high_surrogate_first && unit <= high_surrogate_last;
}

bool is_low_surrogate(char32_t unit)
{
    return unit >= low_surrogate_first && unit <= low_surrogate_last;
}

// The code point at units[i], and how many units it takes: a high surrogate
// followed by a low one is a pair, any other unit stands for itself.
char32_t code_point_at(std::u16string_view units, std::size_t i, std::size_t* taken)
{
    char32_t unit = units[i];
    *taken = 1;
    if (!is_high_surrogate(unit) || i + 1 >= units.size() || !is_low_surrogate(units[i + 1]))
        return unit;
    *taken = 2;
    return supplementary_first + ((unit - high_surrogate_first) << surrogate_bits) +
        (char32_t{units[i + 1]} - low_surrogate_first);
}

std::size_t utf8_length(char32_t code)
{
    std::size_t length = 1;
    while (code >= utf8_forms[length - 1].limit)
        ++length;
    return length;
}

// Decodes the sequence at bytes[i], giving its code point and length. A byte
// that starts no well-formed sequence is U+FFFD, one byte long.
char32_t decode_at(std::string_view bytes, std::size_t i, std::size_t* length)
{
    auto lead = static_cast<unsigned char>(bytes[i]);
    *length = 1;
    for (std::size_t n = 0; n < utf8_forms.size(); ++n) {
        utf8_form const& form = utf8_forms[n];
        if ((lead & static_cast<unsigned char>(~form.mask)) != form.tag)
            continue;
        if (bytes.size() - i < n + 1)
            return replacement_character;
        char32_t code = lead & form.mask;
        for (std::size_t k = 1; k <= n; ++k) {
            auto byte = static_cast<unsigned char>(bytes[i + k]);
            if ((byte & static_cast<unsigned char>(~continuation_mask)) != continuation_tag)
                return replacement_character;
            code = (code << continuation_bits) | (byte & continuation_mask);
        }
        // An overlong form would give a second spelling of a shorter one.
        bool overlong = n > 0 && code < utf8_forms[n - 1].limit;
        if (overlong || code >= code_point_end)
            return replacement_character;
        *length = n + 1;
        return code;
    }
    return replacement_character;
}

} // namespace

std::size_t wtf8_encoded_size(std::u16string_view units)
{
    std::size_t size = 0;
    std::size_t taken = 0;
    for (std::size_t i = 0; i < units.size(); i += taken)
        size += utf8_length(code_point_at(units, i, &taken));
    return size;
}

std::optional<std::size_t> wtf8_encode(std::u16string_view units, char* out, std::size_t room)
{
    std::size_t used = 0;
    std::size_t taken = 0;
    for (std::size_t i = 0; i < units.size(); i += taken) {
        char32_t code = code_point_at(units, i, &taken);
        std::size_t length = utf8_length(code);
        if (room - used <= length)
            return std::nullopt;
        auto shift = static_cast<unsigned>(continuation_bits * (length - 1));
        out[used++] = static_cast<char>(utf8_forms[length - 1].tag | (code >> shift));
        while (shift > 0) {
            shift -= continuation_bits;
            out[used++] = static_cast<char>(continuation_tag | ((code >> shift) & continuation_mask));
        }
    }
    if (used >= room)
        return std::nullopt;
    out[used] = '\0';
    return used;
}

std::optional<std::size_t> wtf8_decode(std::string_view bytes, char16_t* out, std::size_t room)
{
    std::size_t used = 0;
    std::size_t length = 0;
    for (std::size_t i = 0; i < bytes.size(); i += length) {
        char32_t code = decode_at(bytes, i, &length);
        std::size_t units = code >= supplementary_first ? 2 : 1;
        if (room - used <= units)
            return std::nullopt;
        if (units == 2) {
            out[used++] =
                static_cast<char16_t>(high_surrogate_first + ((code - supplementary_first) >> surrogate_bits));
            out[used++] =
                static_cast<char16_t>(low_surrogate_first + ((code - supplementary_first) & surrogate_payload));
        } else {
            out[used++] = static_cast<char16_t>(code);
        }
    }
    if (used >= room)
        return std::nullopt;
    out[used] = u'\0';
    return used;
}
