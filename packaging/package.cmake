# What an install holds besides the two programs (their manual pages, the
# completion for bash, zsh and fish, copyright and changelog), and the
# Debian package that `cpack -G DEB` (or the target `package`) makes of
# that install.
include(GNUInstallDirs)

# Manual pages and the changelog are installed compressed, as man and the
# Debian policy expect; gzip -n keeps no name or time stamp, so the same
# text always gives the same bytes.
find_program(CMDBUILD_GZIP gzip REQUIRED)
set(compressed_dir ${CMAKE_BINARY_DIR}/compressed)
set(compressed_files)
foreach(source IN ITEMS man/cmdbuild.1 man/cmddump.1 packaging/changelog)
  cmake_path(GET source FILENAME name)
  add_custom_command(OUTPUT ${compressed_dir}/${name}.gz
    COMMAND ${CMAKE_COMMAND} -E copy ${CMAKE_SOURCE_DIR}/${source} ${compressed_dir}/${name}
    COMMAND ${CMDBUILD_GZIP} -9nf ${compressed_dir}/${name}
    DEPENDS ${CMAKE_SOURCE_DIR}/${source}
    VERBATIM)
  list(APPEND compressed_files ${compressed_dir}/${name}.gz)
endforeach()
add_custom_target(compressed_docs ALL DEPENDS ${compressed_files})

install(FILES ${compressed_dir}/cmdbuild.1.gz ${compressed_dir}/cmddump.1.gz
  DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
# The completion of both programs, where each shell looks: bash in its
# completions folder, fish in its vendor folder, zsh in vendor-completions
# below /usr (where Debian's zsh reads a package's functions, so also the
# package's) and in site-functions below any other prefix (/usr/local). The
# prefix is the one of the install itself, not of the configuration.
install(FILES completion/cmdbuild completion/cmddump
  DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions)
install(FILES completion/cmdbuild.fish completion/cmddump.fish
  DESTINATION ${CMAKE_INSTALL_DATADIR}/fish/vendor_completions.d)
install(CODE "
  if(CMAKE_INSTALL_PREFIX STREQUAL \"/usr\")
    set(zsh_folder vendor-completions)
  else()
    set(zsh_folder site-functions)
  endif()
  file(INSTALL DESTINATION \"\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_DATADIR}/zsh/\${zsh_folder}\"
    TYPE FILE FILES \"${CMAKE_SOURCE_DIR}/completion/_cmdbuild\" \"${CMAKE_SOURCE_DIR}/completion/_cmddump\")")
install(FILES packaging/copyright DESTINATION ${CMAKE_INSTALL_DOCDIR})

# `cmake --build BUILD --target uninstall` removes exactly the files that the
# last install from BUILD listed in its manifest, then the documentation
# folder, the one folder that is the project's own, once it is empty.
add_custom_target(uninstall
  COMMAND bash ${CMAKE_SOURCE_DIR}/packaging/uninstall.sh
    ${CMAKE_BINARY_DIR}/install_manifest.txt ${CMAKE_INSTALL_DOCDIR}
  VERBATIM)

# The changelog's newest entry must be the version being packaged. A
# Debian revision there (1.0.0-1) makes the package non-native, whose
# changelog Debian names changelog.Debian.gz.
file(STRINGS packaging/changelog changelog_head LIMIT_COUNT 1)
if(NOT changelog_head MATCHES "^cmdbuild \\(${PROJECT_VERSION}(-([0-9]+))?\\) ")
  message(FATAL_ERROR "packaging/changelog does not start with an entry for "
    "version ${PROJECT_VERSION}: ${changelog_head}")
endif()
set(CPACK_DEBIAN_PACKAGE_RELEASE "${CMAKE_MATCH_2}")
if(CPACK_DEBIAN_PACKAGE_RELEASE)
  set(changelog_name changelog.Debian.gz)
else()
  set(changelog_name changelog.gz)
endif()
install(FILES ${compressed_dir}/changelog.gz
  DESTINATION ${CMAKE_INSTALL_DOCDIR} RENAME ${changelog_name})

# The time stamps of the package come from the changelog (or the
# SOURCE_DATE_EPOCH cpack is given).
set(CPACK_CMDBUILD_CHANGELOG ${CMAKE_SOURCE_DIR}/packaging/changelog)
set(CPACK_PROJECT_CONFIG_FILE ${CMAKE_SOURCE_DIR}/packaging/cpack_options.cmake)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME cmdbuild)
set(CPACK_PACKAGE_VENDOR "the cmdbuild maintainers")
set(CPACK_PACKAGE_CONTACT "cmdbuild maintainers <maintainers@users.noreply.c-seed-6809f4fc.example>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "command database builder for libraries of command definitions")
set(CPACK_PACKAGE_DESCRIPTION
  "cmdbuild reads a library of command definitions (LIB/*.TXT, text in code\n"
  "page 437) and writes the command database COMMAND.DAT: every command's\n"
  "name, parameter types, needed commands and assembly text. It shows its\n"
  "progress on the terminal and stops with a numbered message on a failure.\n"
  "\n"
  "cmddump shows a COMMAND.DAT for a person or as JSON, and checks its\n"
  "structure.")
string(JOIN "" CPACK_PACKAGE_DESCRIPTION ${CPACK_PACKAGE_DESCRIPTION})
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION devel)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# The dependencies are those dpkg-shlibdeps finds in the binaries.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_SOURCE_GENERATOR TGZ)
set(CPACK_SOURCE_IGNORE_FILES "/\\\\.git/" "/build[^/]*/" "/out/")
include(CPack)
