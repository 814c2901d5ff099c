# Run by cpack on its staging tree just before it packs it.

# The Debian package carries its answers to lintian's false alarms.
if(CPACK_GENERATOR STREQUAL "DEB")
  set(overrides "${CPACK_TEMPORARY_DIRECTORY}/usr/share/lintian/overrides")
  configure_file("${CPACK_TUNETAG_SOURCE_DIR}/packaging/lintian-overrides" "${overrides}/tunetag" COPYONLY)
  file(CHMOD "${overrides}/tunetag" PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
endif()

# The installed files get their modes from the install rules, but the
# directories that hold them are made under the builder's umask, which must
# not reach the package.
file(CHMOD_RECURSE "${CPACK_TEMPORARY_DIRECTORY}" DIRECTORY_PERMISSIONS
  OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
