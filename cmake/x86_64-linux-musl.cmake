# Static x86-64 Linux build against musl (Debian's musl-tools). The command
# uses only header-only parts of the C++ library, so g++ compiles it with
# libstdc++'s headers over musl's C headers, and musl's gcc specs link it
# with musl's start files and C library alone.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(CMAKE_CXX_COMPILER g++)
set(musl_specs /usr/lib/x86_64-linux-musl/musl-gcc.specs)
if(NOT EXISTS ${musl_specs})
  message(FATAL_ERROR "The static build links against musl, and ${musl_specs} is missing: "
    "install Debian's musl-tools (sudo apt install musl-tools).")
endif()
execute_process(COMMAND ${CMAKE_CXX_COMPILER} -dumpversion OUTPUT_VARIABLE gxx_version OUTPUT_STRIP_TRAILING_WHITESPACE)
execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-file-name=include OUTPUT_VARIABLE gcc_include
  OUTPUT_STRIP_TRAILING_WHITESPACE)

# The C++ headers must come first, so that their #include_next of a C header
# finds musl's. They were configured for glibc and ask its version with
# __GLIBC_PREREQ, which musl does not define: no glibc version is there.
set(CMAKE_CXX_FLAGS_INIT "-nostdinc -isystem /usr/include/c++/${gxx_version} \
-isystem /usr/include/x86_64-linux-gnu/c++/${gxx_version} \
-isystem /usr/include/x86_64-linux-musl -isystem ${gcc_include} '-D__GLIBC_PREREQ(major, minor)=0'")
set(CMAKE_EXE_LINKER_FLAGS_INIT "-specs=${musl_specs} -static")

set(CMAKE_FIND_ROOT_PATH /usr/lib/x86_64-linux-musl)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
