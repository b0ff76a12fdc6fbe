#include "QNFoundation/Lock/QNFoundationVersion.h"

#include <gtest/gtest.h>

#include <cstring>

TEST(QNFoundationVersionTest, VersionSymbolsHoldTheirValues) {
  EXPECT_EQ(QNFoundationVersionNumber, 1.0);
  EXPECT_STREQ(reinterpret_cast<const char*>(QNFoundationVersionString),
               "@(#)PROGRAM:QNFoundation  PROJECT:QNFoundation-1\n");
}
