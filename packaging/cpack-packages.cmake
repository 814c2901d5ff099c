# Run by cpack after it has made each package, before it copies it out, to
# take out of it what depends on the builder rather than on the source.
foreach(package IN LISTS CPACK_PACKAGE_FILES)
  if(package MATCHES "\\.tar\\.gz$")
    # cpack writes a tarball's members in the order in which the file system
    # lists them, owned by the builder. It is written again from the staging
    # tree in name order, owned by root, with gzip leaving no name or time.
    execute_process(
      COMMAND sh -c [[tar --sort=name --mtime="@$SOURCE_DATE_EPOCH" --owner=0 --group=0 --numeric-owner \
                       -C "$1" -cf - "$2" | gzip -9n >"$3"]]
        sh "${CPACK_TOPLEVEL_DIRECTORY}" "${CPACK_PACKAGE_FILE_NAME}" "${package}"
      RESULT_VARIABLE status)
    if(NOT status EQUAL 0)
      message(FATAL_ERROR "${package}: could not write the tarball again")
    endif()
  elseif(package MATCHES "\\.zip$")
    # A zip keeps each member's time and the builder's extra fields; Debian's
    # strip-nondeterminism sets every time to SOURCE_DATE_EPOCH and drops
    # the extra fields.
    find_program(STRIP_NONDETERMINISM strip-nondeterminism)
    if(NOT STRIP_NONDETERMINISM)
      message(FATAL_ERROR "${package}: strip-nondeterminism (Debian's strip-nondeterminism) is needed to make it reproducible")
    endif()
    execute_process(COMMAND ${STRIP_NONDETERMINISM} --type zip --timestamp "$ENV{SOURCE_DATE_EPOCH}" "${package}"
      RESULT_VARIABLE status)
    if(NOT status EQUAL 0)
      message(FATAL_ERROR "${package}: strip-nondeterminism failed")
    endif()
  elseif(package MATCHES "\\.deb$")
    # A Debian package is an ar archive, and cpack gives its three members
    # the modes of files that it made under the builder's umask. Their mode
    # fields are set to 0644 here, as dpkg-deb writes them. Each member has a
    # header of 60 bytes (name 16, time 12, owner 6, group 6, mode 8, size 10,
    # then "`\n"), and its data is padded to an even length; the first header
    # follows the 8 bytes of "!<arch>\n".
    file(SIZE "${package}" size)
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
        COMMAND sh -c [[printf '100644  ' | dd of="$1" bs=1 seek="$2" conv=notrunc status=none]]
          sh "${package}" ${mode_offset}
        RESULT_VARIABLE status)
      if(NOT status EQUAL 0)
        message(FATAL_ERROR "${package}: could not set the mode of the member at byte ${offset}")
      endif()
      math(EXPR offset "${offset} + 60 + ${member_size} + ${member_size} % 2")
    endwhile()
  endif()
endforeach()
