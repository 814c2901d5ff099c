// Fuzzes the WTF-8 codec: units survive their bytes, and any bytes settle
// after one round trip, with no write past the room given.
#include <cstdint>
#include <string>
#include <vector>

#include "fuzz_checks.h"
#include "wtf8.h"

namespace {

std::string encode(std::u16string const& units)
{
    // Exactly the room that the result and its NUL need, so that AddressSanitizer
    // sees any byte written past it.
    std::vector<char> out(wtf8_encoded_size(units) + 1);
    std::optional<std::size_t> n = wtf8_encode(units, out.data(), out.size());
    fuzz_require(n.has_value() && *n + 1 == out.size(), "encode fits its exact size");
    fuzz_require(!wtf8_encode(units, out.data(), out.size() - 1), "encode refuses one byte too few");
    return std::string(out.data(), *n);
}

std::optional<std::u16string> decode(std::string const& bytes, std::size_t room)
{
    std::vector<char16_t> out(room);
    std::optional<std::size_t> n = wtf8_decode(bytes, out.data(), room);
    if (!n)
        return std::nullopt;
    fuzz_require(*n < room && out[*n] == u'\0', "decode ends with a NUL inside its room");
    return std::u16string(out.data(), *n);
}

// Decoding never gives more units than bytes, so this room always suffices.
std::u16string decode_all(std::string const& bytes)
{
    std::optional<std::u16string> units = decode(bytes, bytes.size() + 1);
    fuzz_require(units.has_value(), "decode fits one unit a byte");
    return *units;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const* data, std::size_t size)
{
    // The input as 16-bit units, two bytes each, low byte first.
    std::u16string units;
    for (std::size_t i = 0; i + 1 < size; i += 2)
        units += static_cast<char16_t>(data[i] | (data[i + 1] << 8));
    fuzz_require(decode_all(encode(units)) == units, "units come back from their bytes");

    // The input as bytes: decoded once into a room that may be too small,
    // which must give all or nothing, and once into enough room, after which
    // a round trip changes nothing.
    std::string bytes(reinterpret_cast<char const*>(data), size);
    std::u16string first = decode_all(bytes);
    std::optional<std::u16string> tight = decode(bytes, size == 0 ? 0 : data[0] % (size + 1));
    fuzz_require(!tight || *tight == first, "a room that suffices gives the whole result");
    std::string settled = encode(first);
    fuzz_require(encode(decode_all(settled)) == settled, "a second round trip gives the same bytes");
    return 0;
}
