# Installs the build into a scratch prefix and checks that both programs,
# their manual pages, their completion for bash, zsh and fish and the
# copyright are where the prefix promises them, and that the installed
# programs run.
set(prefix "${BUILD_DIR}/install-check")
file(REMOVE_RECURSE "${prefix}")
execute_process(COMMAND "${CMAKE_COMMAND}" --install "${BUILD_DIR}" --prefix "${prefix}"
  RESULT_VARIABLE result OUTPUT_QUIET)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "cmake --install failed: ${result}")
endif()
foreach(installed
    bin/cmdbuild bin/cmddump
    share/man/man1/cmdbuild.1.gz share/man/man1/cmddump.1.gz
    share/bash-completion/completions/cmdbuild share/bash-completion/completions/cmddump
    share/zsh/site-functions/_cmdbuild share/zsh/site-functions/_cmddump
    share/fish/vendor_completions.d/cmdbuild.fish share/fish/vendor_completions.d/cmddump.fish
    share/doc/cmdbuild/copyright)
  if(NOT EXISTS "${prefix}/${installed}")
    message(FATAL_ERROR "missing after install: ${installed}")
  endif()
endforeach()
foreach(program cmdbuild cmddump)
  execute_process(COMMAND "${prefix}/bin/${program}" --version
    OUTPUT_VARIABLE version RESULT_VARIABLE result)
  if(NOT result EQUAL 0 OR NOT version MATCHES "^${program} ")
    message(FATAL_ERROR "installed ${program} does not run: ${result} ${version}")
  endif()
endforeach()
file(REMOVE_RECURSE "${prefix}")
message(STATUS "install layout ok")
