# The AmigaOS executable: an ELF image linked with its relocations, converted to the hunk format.

add_executable(tunetag_elf src/start_amiga.S src/start_amiga.cpp src/amiga_memory.cpp src/version.cpp)
set_target_properties(tunetag_elf PROPERTIES OUTPUT_NAME tunetag.elf)
target_link_libraries(tunetag_elf PRIVATE tunetag_core tunetag_warnings)

# The converter runs on the build machine, so it is built with that
# machine's compiler rather than the cross compiler. Each rule below belongs
# to one target alone, and a target that needs another's output depends on
# that target: a Makefile generator copies a rule into every target that
# lists its output, and a parallel build would then run the copies together.
# A file dependency on what a rule reads, rather than on what it writes,
# makes the rule run again when its inputs change.
find_program(TUNETAG_HOST_CXX NAMES c++ g++ clang++ REQUIRED)
set(elf2hunk ${CMAKE_CURRENT_BINARY_DIR}/elf2hunk)
set(elf2hunk_source ${PROJECT_SOURCE_DIR}/tools/elf2hunk.cpp)
add_custom_command(OUTPUT ${elf2hunk}
  COMMAND ${TUNETAG_HOST_CXX} -std=c++17 -O2 -Wall -Wextra -o ${elf2hunk} ${elf2hunk_source}
  DEPENDS ${elf2hunk_source}
  COMMENT "Building the host's elf2hunk"
  VERBATIM)
add_custom_target(elf2hunk_tool DEPENDS ${elf2hunk})

# tunetag_amiga_hunk(TARGET ELF OUTPUT): the custom target TARGET converts
# the linked image of the executable target ELF to the hunk file OUTPUT.
function(tunetag_amiga_hunk target elf output)
  get_filename_component(folder ${output} DIRECTORY)
  add_custom_command(OUTPUT ${output}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${folder}
    COMMAND ${elf2hunk} $<TARGET_FILE:${elf}> ${output}
    DEPENDS ${elf} elf2hunk_tool ${elf2hunk_source}
    COMMENT "Converting ${target} to an AmigaOS hunk executable"
    VERBATIM)
  add_custom_target(${target} ALL DEPENDS ${output})
  set_target_properties(${elf} PROPERTIES LINK_DEPENDS ${PROJECT_SOURCE_DIR}/cmake/amiga.ld)
  target_link_options(${elf} PRIVATE -T ${PROJECT_SOURCE_DIR}/cmake/amiga.ld)
endfunction()

# In a folder of its own, named as the Amiga names the folder of commands,
# since the file must be called tunetag and the target is.
set(tunetag_program ${CMAKE_CURRENT_BINARY_DIR}/c/tunetag)
tunetag_amiga_hunk(tunetag tunetag_elf ${tunetag_program})

# The release for Amiga users, in Aminet's form: tunetag.lha, and beside it
# the same tunetag.readme that it holds, as Aminet wants them.
configure_file(${PROJECT_SOURCE_DIR}/packaging/tunetag.readme.in ${CMAKE_CURRENT_BINARY_DIR}/tunetag.readme @ONLY)
find_program(JLHA_PROGRAM jlha)
if(JLHA_PROGRAM)
  set(amiga_release ${CMAKE_CURRENT_BINARY_DIR}/tunetag.lha)
  add_custom_command(OUTPUT ${amiga_release}
    COMMAND sh ${PROJECT_SOURCE_DIR}/packaging/make-lha.sh ${amiga_release} ${tunetag_program}
      ${CMAKE_CURRENT_BINARY_DIR}/tunetag.readme ${PROJECT_SOURCE_DIR}/LICENSE ${PROJECT_SOURCE_DIR}
    DEPENDS tunetag tunetag_elf ${elf2hunk_source} ${CMAKE_CURRENT_BINARY_DIR}/tunetag.readme
      ${PROJECT_SOURCE_DIR}/LICENSE ${PROJECT_SOURCE_DIR}/packaging/make-lha.sh
    COMMENT "Packing the Aminet archive tunetag.lha"
    VERBATIM)
  add_custom_target(amiga_release ALL DEPENDS ${amiga_release})
else()
  message(STATUS "jlha (Debian's jlha-utils) is missing, so tunetag.lha is not made")
endif()
