# Run by cpack after it has made the packages. A Debian package is an ar
# archive, and cpack gives its three members the modes of files that it made
# under the builder's umask; their mode fields are set here to 0644, as
# dpkg-deb writes them, so that the umask does not reach the package.
foreach(package IN LISTS CPACK_PACKAGE_FILES)
  if(NOT package MATCHES "\\.deb$")
    continue()
  endif()
  file(SIZE "${package}" size)
  # Each member has a header of 60 bytes: name 16, time 12, owner 6, group 6,
  # mode 8 and size 10, then "`\n"; the data that follows is padded to an even
  # length. The first header follows the 8 bytes of "!<arch>\n".
  set(offset 8)
  while(offset LESS size)
    file(READ "${package}" header OFFSET ${offset} LIMIT 60)
    string(SUBSTRING "${header}" 48 10 member_size)
    string(STRIP "${member_size}" member_size)
    if(NOT member_size MATCHES "^[0-9]+$")
      message(FATAL_ERROR "${package}: no ar member header at byte ${offset}")
    endif()
    math(EXPR mode_offset "${offset} + 40")
    execute_process(
      COMMAND sh -c "printf '100644  ' | dd of=\"$1\" bs=1 seek=\"$2\" conv=notrunc status=none" sh "${package}"
        ${mode_offset}
      RESULT_VARIABLE status)
    if(NOT status EQUAL 0)
      message(FATAL_ERROR "${package}: could not set the mode of the member at byte ${offset}")
    endif()
    math(EXPR offset "${offset} + 60 + ${member_size} + ${member_size} % 2")
  endwhile()
endforeach()
