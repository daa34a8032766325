// systemFailureCode: the code of a refused request, one case for each code
// the table can give, and the code of an errno it does not name.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>

#include "host/system_failure.h"

namespace {

TEST(SystemFailureCode, EachOutcomeOfTheTable) {
  const struct {
    int error;
    int code;
  } cases[] = {
      {ENOENT, 53},    {ENOTDIR, 76},     {EACCES, 75}, {ENAMETOOLONG, 64}, {EROFS, 70},
      {ENOSPC, 61},    {EMFILE, 67},      {ENOMEM, 7},  {EIO, 57},          {ENXIO, 68},
      {ENOMEDIUM, 71}, {EMEDIUMTYPE, 72}, {EINVAL, 51}, {EXDEV, 74},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(host::systemFailureCode(c.error), c.code) << std::strerror(c.error);
  }
}

TEST(SystemFailureCode, AnErrorTheTableDoesNotNameIsAccessRefused) {
  for (int error : {ECONNRESET, EOVERFLOW, ENOTEMPTY, 0, 9999}) {
    EXPECT_EQ(host::systemFailureCode(error), 75) << error;
  }
}

}  // namespace
