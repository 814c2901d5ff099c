// Fuzzes the target-name rule on any title of up to 24 bytes.
#include <cstdint>

#include "fuzz_checks.h"

extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const* data, std::size_t size)
{
    if (size > title_max_size)
        return -1;
    std::string_view title(reinterpret_cast<char const*>(data), size);
    for (path_syntax syntax : fuzz_syntaxes)
        check_target_name(title, syntax);
    return 0;
}
