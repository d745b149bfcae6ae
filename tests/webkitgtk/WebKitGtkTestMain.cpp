// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

// GTK is initialised by the fixtures, not here: listing the tests must work
// without a display.
int main(int argc, char** argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
