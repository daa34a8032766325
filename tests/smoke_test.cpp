/*
 * Checks that a test program can link the textio code and call it.
 */
#include <gtest/gtest.h>

#include "textio/byte_string.h"

TEST(Smoke, BuildsAndLinks) { EXPECT_EQ(textio::byteLength(textio::ByteString("abc")), 3); }
