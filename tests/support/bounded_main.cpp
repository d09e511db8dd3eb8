// The main of every test program: the tests run under the test bounds.
#include <gtest/gtest.h>

#include "support/bounds.h"

int main(int argc, char** argv)
{
    bound_this_process(FILE_SIZE_LIMIT, TEST_CPU_SECONDS);
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
