// Fuzzes the title rule from raw file bytes, read through a memory stream.
#include <cstdint>
#include <cstring>
#include <string>

#include "fuzz_checks.h"

namespace {

struct memory_stream {
    std::uint8_t const* data;
    std::size_t size;
    std::size_t chunk;
};

std::ptrdiff_t memory_read(void* context, std::uint64_t offset, unsigned char* buffer, std::size_t size)
{
    auto* s = static_cast<memory_stream*>(context);
    std::size_t at = offset > s->size ? s->size : static_cast<std::size_t>(offset);
    std::size_t n = s->size - at;
    n = n < size ? n : size;
    n = n < s->chunk ? n : s->chunk;
    if (n > 0)
        std::memcpy(buffer, s->data + at, n);
    return static_cast<std::ptrdiff_t>(n);
}

// The rule written plainly: append the bytes from offset 22, at most 24,
// stopping after a newline; then cut at the first NUL.
std::string model_title(std::uint8_t const* data, std::size_t size)
{
    std::string buffer;
    for (std::size_t i = 22; i < size && buffer.size() < 24; ++i) {
        buffer += static_cast<char>(data[i]);
        if (data[i] == 0x0a)
            break;
    }
    return buffer.substr(0, buffer.find('\0'));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const* data, std::size_t size)
{
    std::string const expected = model_title(data, size);
    // Whole reads, and reads cut short at a size that the input picks.
    std::size_t const chunks[] = {static_cast<std::size_t>(-1), 1 + size % 7};
    for (std::size_t chunk : chunks) {
        memory_stream stream{data, size, chunk};
        tune_title title = read_tune_title(tune_reader{&stream, memory_read});
        std::string_view got = title_view(title);
        fuzz_require(got.size() <= 24, "title is at most 24 bytes");
        fuzz_require(got.find('\0') == std::string_view::npos, "title holds no NUL");
        std::size_t newline = got.find('\n');
        fuzz_require(newline == std::string_view::npos || newline + 1 == got.size(), "newline only at the end");
        fuzz_require(got == expected, "title equals the plain model");
        for (path_syntax syntax : fuzz_syntaxes)
            check_target_name(got, syntax);
    }
    return 0;
}
