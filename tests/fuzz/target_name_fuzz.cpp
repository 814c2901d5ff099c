// Fuzzes the target-name rule on any title of up to 24 bytes.
#include <cstdint>

#include "fuzz_checks.h"

extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const* data, std::size_t size)
{
    // A title is never longer than 24 bytes; longer inputs are cut to that.
    std::string_view title(reinterpret_cast<char const*>(data), size < title_max_size ? size : title_max_size);
    for (path_syntax syntax : fuzz_syntaxes)
        check_target_name(title, syntax);
    return 0;
}
