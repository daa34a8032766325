# Run by cpack after the install into its staging root (DESTDIR): what only
# the package holds, below the package's own prefix.
file(INSTALL DESTINATION "${CPACK_PACKAGING_INSTALL_PREFIX}/share/lintian/overrides"
  TYPE FILE RENAME cmdbuild FILES "${CMAKE_CURRENT_LIST_DIR}/lintian-overrides")
