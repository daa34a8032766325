# Fails when the tool's code holds a mutable variable at namespace scope (or
# a function's static) other than the two it is built around: the active run
# (base::detail::activeRun, which points at the one owner of a run's state)
# and what the signal handlers reach (host's signalState, the break flag
# among it). Reads the symbol tables of the tool's libraries and entry
# points: every data object in a writable section (.bss, .data, .tbss,
# .tdata; .data.rel.ro is read-only after start-up) is listed.
#
# -DOBJDUMP=... -DFILES=a;b;c
set(allowed
  "base::detail::activeRun"
  "host::(anonymous namespace)::signalState"
  "std::__ioinit")  # <iostream>'s own initialiser in cmddump

set(found "")
foreach(file IN LISTS FILES)
  execute_process(COMMAND ${OBJDUMP} -t -C ${file}
    OUTPUT_VARIABLE table RESULT_VARIABLE failed)
  if(failed)
    message(FATAL_ERROR "${OBJDUMP} could not read ${file}")
  endif()
  string(REPLACE "\n" ";" lines "${table}")
  foreach(line IN LISTS lines)
    # value, flags, section, size, name: "0000 l     O .bss	0008 name"
    if(NOT line MATCHES "^[0-9a-f]+ [^\t]*O ([^\t ]+)\t[0-9a-f]+ (.*)$")
      continue()
    endif()
    set(section "${CMAKE_MATCH_1}")
    set(name "${CMAKE_MATCH_2}")
    string(REGEX REPLACE "^\\.hidden " "" name "${name}")
    if(NOT section MATCHES "^\\.(bss|data|tbss|tdata)" OR section MATCHES "^\\.data\\.rel\\.ro")
      continue()
    endif()
    # The compiler's own: references for exception handling, sanitizer data.
    if(name MATCHES "^DW\\.ref\\.|^__asan|^__odr_asan|^__ubsan|^\\.L")
      continue()
    endif()
    list(FIND allowed "${name}" at)
    if(at EQUAL -1)
      list(APPEND found "${name} (${section}) in ${file}")
    endif()
  endforeach()
endforeach()

if(found)
  list(JOIN found "\n  " listed)
  message(FATAL_ERROR "mutable globals outside the run and the signal handlers:\n  ${listed}")
endif()
