// The WTF-8 codec: well-formed text both ways, unpaired surrogates, malformed
// bytes, and the room that the caller gives.
#include <gtest/gtest.h>

#include <array>
#include <optional>
#include <string>
#include <vector>

#include "wtf8.h"

namespace {

// A failing case is shown by its name, not as the bytes of its struct.
template <typename Case> auto operator<<(std::ostream& os, Case const& c) -> decltype(c.name, os)
{
    // Found by argument-dependent lookup, since the case structs live in this same unnamed
    // namespace.
    return os << c.name;
}

using namespace std::string_literals;

// Runs the encoder with a buffer of exactly room chars. No value means that the result and its NUL
// did not fit.
std::optional<std::string> encode(std::u16string const& units, std::size_t room)
{
    std::vector<char> out(room);
    std::optional<std::size_t> n = wtf8_encode(units, out.data(), room);
    if (!n)
        return std::nullopt;
    // The returned size leaves out the NUL, so a successful call must report less than room for
    // this index to be in range.
    EXPECT_EQ(out[*n], '\0');
    return std::string(out.data(), *n);
}

// The counterpart of encode, with room counted in UTF-16 units and not in bytes.
std::optional<std::u16string> decode(std::string const& bytes, std::size_t room)
{
    std::vector<char16_t> out(room);
    std::optional<std::size_t> n = wtf8_decode(bytes, out.data(), room);
    if (!n)
        return std::nullopt;
    EXPECT_EQ(out[*n], u'\0');
    // Built from pointer and length, so a NUL unit within the text does not cut the result short.
    return std::u16string(out.data(), *n);
}

// Units and their bytes, the same both ways.
struct both_ways_case {
    char const* name;
    std::u16string units;
    std::string bytes;
};

std::vector<both_ways_case> const both_ways_cases = {
    {"empty", u"", ""},
    {"ascii", u"Sample Tune.dat", "Sample Tune.dat"},
    {"two_byte_sequence", u"caf\u00e9", "caf\xc3\xa9"},
    {"last_one_byte_and_first_two_byte", u"\u007f\u0080", "\x7f\xc2\x80"},
    {"three_byte_sequence", u"\u266b \u20ac", "\xe2\x99\xab \xe2\x82\xac"},
    {"last_two_byte_and_first_three_byte", u"\u07ff\u0800", "\xdf\xbf\xe0\xa0\x80"},
    {"last_unit_before_surrogates", u"\ud7ff", "\xed\x9f\xbf"},
    {"last_bmp_unit", u"\uffff", "\xef\xbf\xbf"},
    {"surrogate_pair_is_four_bytes", u"\U0001F3B5", "\xf0\x9f\x8e\xb5"},
    {"highest_code_point", u"\U0010FFFF", "\xf4\x8f\xbf\xbf"},
    {"lone_high_surrogate", u"a"s + char16_t{0xD800} + u"b",
        "a\xed\xa0\x80"
        "b"},
    {"lone_low_surrogate", u"a"s + char16_t{0xDFFF} + u"b",
        "a\xed\xbf\xbf"
        "b"},
    {"high_surrogate_at_the_end", u"ab"s + char16_t{0xDBFF}, "ab\xed\xaf\xbf"},
    {"low_then_high_is_no_pair", std::u16string{char16_t{0xDC00}, char16_t{0xD800}}, "\xed\xb0\x80\xed\xa0\x80"},
    {"two_high_surrogates", std::u16string{char16_t{0xD800}, char16_t{0xD800}, char16_t{0xDC00}},
        "\xed\xa0\x80\xf0\x90\x80\x80"},
};

class wtf8_both_ways : public ::testing::TestWithParam<both_ways_case> {};

// wtf8_encoded_size leaves out the NUL, hence the + 1 for each buffer. A call that fails yields no
// value, which compares unequal to the expected text.
TEST_P(wtf8_both_ways, encodes_and_decodes)
{
    both_ways_case const& c = GetParam();
    EXPECT_EQ(wtf8_encoded_size(c.units), c.bytes.size());
    EXPECT_EQ(encode(c.units, c.bytes.size() + 1), c.bytes);
    EXPECT_EQ(decode(c.bytes, c.units.size() + 1), c.units);
}

INSTANTIATE_TEST_SUITE_P(cases, wtf8_both_ways, ::testing::ValuesIn(both_ways_cases),
    [](auto const& info) { return std::string(info.param.name); });

// Bytes that are not all well formed, and the units they decode to.
struct decode_case {
    char const* name;
    std::string bytes;
    std::u16string units;
};

// Each byte that starts no well-formed sequence becomes one U+FFFD, and decoding resumes at the
// very next byte: in E2 C3 A9 only E2 is replaced, and C3 A9 still gives U+00E9. The encoded
// halves D83C and DFB5 join into one pair; encoding that again would give four bytes instead of
// six, so the row cannot go in the two-way table.
std::vector<decode_case> const decode_cases = {
    {"stray_continuation_byte",
        "a\x80"
        "b",
        u"a\ufffdb"},
    {"truncated_at_the_end", "a\xe2\x99", u"a\ufffd\ufffd"},
    {"truncated_before_ascii", "\xe2\x99z", u"\ufffd\ufffdz"},
    {"truncated_four_byte", "\xf0\x9f\x8e", u"\ufffd\ufffd\ufffd"},
    {"overlong_nul", "\xc0\x80", u"\ufffd\ufffd"},
    {"overlong_slash", "\xc1\xaf", u"\ufffd\ufffd"},
    {"overlong_delete", "\xc1\xbf", u"\ufffd\ufffd"},
    {"two_leading_bytes", "\xc3\xc3", u"\ufffd\ufffd"},
    {"leading_byte_where_a_continuation_belongs", "\xe2\xc3\xa9", u"\ufffd\u00e9"},
    {"overlong_three_byte", "\xe0\x9f\xbf", u"\ufffd\ufffd\ufffd"},
    {"overlong_four_byte", "\xf0\x8f\xbf\xbf", u"\ufffd\ufffd\ufffd\ufffd"},
    {"above_u10ffff", "\xf4\x90\x80\x80", u"\ufffd\ufffd\ufffd\ufffd"},
    {"lead_byte_f8_to_ff", "\xf8\xff", u"\ufffd\ufffd"},
    {"windows_1252_byte", "Caf\xe9", u"Caf\ufffd"},
    {"encoded_halves_make_a_pair", "\xed\xa0\xbc\xed\xbe\xb5", u"\U0001F3B5"},
    {"nul_byte_is_a_unit", "a\0b"s, u"a\0b"s},
};

class wtf8_malformed : public ::testing::TestWithParam<decode_case> {};

TEST_P(wtf8_malformed, decodes_byte_by_byte)
{
    decode_case const& c = GetParam();
    // One unit per byte is the most that any row produces, so this room is enough for the units
    // and the NUL.
    EXPECT_EQ(decode(c.bytes, c.bytes.size() + 1), c.units);
}

INSTANTIATE_TEST_SUITE_P(cases, wtf8_malformed, ::testing::ValuesIn(decode_cases),
    [](auto const& info) { return std::string(info.param.name); });

// Room for exactly the result and its NUL, and one unit less: the second
// must fail without writing past the room.
struct room_case {
    char const* name;
    std::u16string units;
    std::string bytes;
};

class wtf8_room : public ::testing::TestWithParam<room_case> {};

// How many elements past the room are checked. The largest room is 6, for the 5 bytes of
// "ends_in_pair" and a NUL, so room + slack stays well inside the 64-element arrays.
constexpr std::size_t slack = 8;

TEST_P(wtf8_room, fits_exactly_or_not_at_all)
{
    room_case const& c = GetParam();
    // The second room holds all the bytes but not the NUL, so the call must fail. For the empty
    // text the rooms are 1 and 0.
    for (std::size_t room : {c.bytes.size() + 1, c.bytes.size()}) {
        std::array<char, 64> out{};
        // No case contains '#', so a stray write of its text or of a NUL past the room shows up.
        out.fill('#');
        std::optional<std::size_t> n = wtf8_encode(c.units, out.data(), room);
        EXPECT_EQ(n.has_value(), room > c.bytes.size()) << "encode, room " << room;
        for (std::size_t i = room; i < room + slack; ++i)
            EXPECT_EQ(out[i], '#') << "encode wrote past its room of " << room;
    }
    // Room is now in units: "ends_in_pair" has 3 units from 5 bytes, so it is tried with rooms of
    // 4 and 3.
    for (std::size_t room : {c.units.size() + 1, c.units.size()}) {
        std::array<char16_t, 64> out{};
        out.fill(u'#');
        std::optional<std::size_t> n = wtf8_decode(c.bytes, out.data(), room);
        EXPECT_EQ(n.has_value(), room > c.units.size()) << "decode, room " << room;
        for (std::size_t i = room; i < room + slack; ++i)
            EXPECT_EQ(out[i], u'#') << "decode wrote past its room of " << room;
    }
}

INSTANTIATE_TEST_SUITE_P(cases, wtf8_room,
    ::testing::Values(room_case{"nothing", u"", ""}, room_case{"ascii", u"abc", "abc"},
        room_case{"ends_in_two_bytes", u"a\u00e9", "a\xc3\xa9"},
        room_case{"ends_in_three_bytes", u"a\u266b", "a\xe2\x99\xab"},
        room_case{"ends_in_pair", u"a\U0001F3B5", "a\xf0\x9f\x8e\xb5"}),
    [](auto const& info) { return std::string(info.param.name); });

// A view cut from a longer buffer ends where it is cut: what follows it in
// memory, here the rest of a pair or of a sequence, is not read.
TEST(wtf8_views, end_where_they_are_cut)
{
    // D83C DFB5 is a complete pair that would encode to four bytes. Cut after its first unit, it
    // must give the three bytes of a lone surrogate.
    std::u16string const units{char16_t{0xD83C}, char16_t{0xDFB5}, char16_t{0}};
    std::u16string_view high_half{units.data(), 1};
    EXPECT_EQ(wtf8_encoded_size(high_half), 3U);
    std::array<char, 8> out{};
    EXPECT_EQ(wtf8_encode(high_half, out.data(), out.size()), std::optional<std::size_t>{3});
    EXPECT_EQ(std::string(out.data(), 3), "\xed\xa0\xbc");

    std::string const bytes = "\xe2\x99\xab";
    std::array<char16_t, 8> units_out{};
    // Two bytes of a three-byte sequence give two replacement units; reading on to the third would
    // give the single unit U+266B.
    std::optional<std::size_t> n = wtf8_decode(std::string_view{bytes.data(), 2}, units_out.data(), units_out.size());
    ASSERT_TRUE(n.has_value());
    EXPECT_EQ(std::u16string(units_out.data(), *n), u"\ufffd\ufffd");
}

} // namespace
