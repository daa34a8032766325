// What the fuzz targets share: a check that holds in every build type.
#pragma once

#include <cstdio>
#include <cstdlib>

#include "support/memory_file_system.h"

// A broken invariant is a finding: say which and abort, so that the fuzzer
// keeps the input.
#define FUZZ_CHECK(condition)                                                            \
  do {                                                                                   \
    if (!(condition)) {                                                                  \
      std::fprintf(stderr, "%s:%d: check failed: %s\n", __FILE__, __LINE__, #condition); \
      std::abort();                                                                      \
    }                                                                                    \
  } while (0)
