// WTF-8: the byte form of UTF-16 text that also carries unpaired surrogates.
#ifndef TUNETAG_WTF8_H
#define TUNETAG_WTF8_H

#include <cstddef>
#include <optional>
#include <string_view>

// Windows names are UTF-16 that need not be well formed, and the command
// works on bytes. WTF-8 is UTF-8 in which a surrogate that is not half of a
// pair is written as its own three-byte sequence, so every sequence of units
// comes back intact from its bytes.
//
// Both conversions write a terminating NUL as well, and room counts it. They
// give the number written without the NUL, or none, with nothing promised of
// out, when that does not fit.

// How many bytes the encoding of units takes, without the NUL.
std::size_t wtf8_encoded_size(std::u16string_view units);

std::optional<std::size_t> wtf8_encode(std::u16string_view units, char* out, std::size_t room);

// A byte that starts no well-formed sequence (a stray continuation byte, a
// truncated or overlong sequence, a lead byte of a code point above U+10FFFF,
// or 0xF8 to 0xFF) becomes U+FFFD, and decoding goes on at the next byte. A
// surrogate encoded on its own decodes to that unit, so two encoded halves of
// a pair decode to the pair. Decoding never gives more units than bytes.
std::optional<std::size_t> wtf8_decode(std::string_view bytes, char16_t* out, std::size_t room);

#endif
