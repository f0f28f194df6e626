// The main of every test executable. CTest runs each test of an executable as a process of its
// own, many at once, and they share the executable's scratch folder (TMPDIR); a test that writes
// a fixed file name there would read another test's file. So each process gets a private folder
// inside it, removed when the tests are done.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <system_error>

#include "platform/os/scratch_folder_for_tests.h"

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    const std::string scratch = kxos::uniqueScratchFolder("p_");
    const bool made = !scratch.empty();
    if (made) {
        ::setenv("TMPDIR", scratch.c_str(), 1);
        // GoogleTest's TempDir() reads this one.
        ::setenv("TEST_TMPDIR", (scratch + "/").c_str(), 1);
    } else {
        std::perror("no scratch folder of this test process's own; the tests share TMPDIR");
    }
    const int rc = RUN_ALL_TESTS();
    if (made) {
        std::error_code ignored;
        std::filesystem::remove_all(scratch, ignored);
    }
    return rc;
}
