// The C library functions that the compiler may call on AmigaOS, which has no C library.
#include <cstddef>

// The compiler calls these for copies, searches and comparisons of its own.
// They are built so that it does not turn their loops back into calls.
// NOLINTBEGIN(bugprone-easily-swappable-parameters): the C library's signatures.
extern "C" {

void* memcpy(void* to, void const* from, std::size_t size)
{
    auto* out = static_cast<unsigned char*>(to);
    auto const* in = static_cast<unsigned char const*>(from);
    while (size-- > 0)
        *out++ = *in++;
    return to;
}

void* memset(void* to, int value, std::size_t size)
{
    auto* out = static_cast<unsigned char*>(to);
    while (size-- > 0)
        *out++ = static_cast<unsigned char>(value);
    return to;
}

void* memchr(void const* bytes, int value, std::size_t size)
{
    auto const* in = static_cast<unsigned char const*>(bytes);
    for (; size > 0; --size, ++in)
        if (*in == static_cast<unsigned char>(value))
            return const_cast<unsigned char*>(in);
    return nullptr;
}

int memcmp(void const* left, void const* right, std::size_t size)
{
    auto const* a = static_cast<unsigned char const*>(left);
    auto const* b = static_cast<unsigned char const*>(right);
    for (; size > 0; --size, ++a, ++b)
        if (*a != *b)
            return *a < *b ? -1 : 1;
    return 0;
}

std::size_t strlen(char const* text)
{
    std::size_t size = 0;
    while (text[size] != '\0')
        ++size;
    return size;
}
}
// NOLINTEND(bugprone-easily-swappable-parameters)
