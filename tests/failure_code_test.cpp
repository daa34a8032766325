// systemFailureCode: the code of every errno, named ones from the host's
// table and every other one 75.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <map>

#include "textio/failure.h"

namespace {

const std::map<int, int> namedErrors = {
    {ENOENT, 53},    {ENOTDIR, 76},      {EACCES, 75}, {EPERM, 75},   {EISDIR, 75},
    {ELOOP, 75},     {ENAMETOOLONG, 64}, {EROFS, 70},  {ETXTBSY, 70}, {EBUSY, 70},
    {EAGAIN, 70},    {ENOSPC, 61},       {EDQUOT, 61}, {EFBIG, 61},   {EMFILE, 67},
    {ENFILE, 67},    {ENOMEM, 7},        {EIO, 57},    {ENXIO, 68},   {ENODEV, 68},
    {ENOMEDIUM, 71}, {EMEDIUMTYPE, 72},  {EBADF, 51},  {EINVAL, 51},  {ESPIPE, 51},
    {EXDEV, 74},
};

TEST(SystemFailureCode, NamedErrorsHaveTheirCode) {
  for (const auto& [error, code] : namedErrors) {
    EXPECT_EQ(textio::systemFailureCode(error), code) << std::strerror(error);
  }
}

TEST(SystemFailureCode, EveryOtherErrorIsAccessRefused) {
  for (int error = 1; error < 256; ++error) {
    if (namedErrors.count(error) != 0) continue;
    EXPECT_EQ(textio::systemFailureCode(error), 75) << error << " " << std::strerror(error);
  }
}

}  // namespace
