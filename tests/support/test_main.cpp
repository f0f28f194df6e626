// The main of every test executable. CTest runs each test suite of an executable as a process of
// its own, many at once, and they share the executable's scratch folder (TMPDIR); a test that
// writes a fixed file name there would read another suite's file. So each process gets a private
// folder inside it, removed when the tests are done.
//
// With KESTRIX_TEST_SKIP_CODE set (CTest's runs set it), a run in which every case skipped itself
// and none failed exits with that code, which CTest shows as a skipped test: a suite that could
// not run here is not counted as passed.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstdio>
#include <cstdlib>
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
    int rc = RUN_ALL_TESTS();
    const ::testing::UnitTest& run = *::testing::UnitTest::GetInstance();
    const char* skipCode = std::getenv("KESTRIX_TEST_SKIP_CODE");
    if (rc == 0 && skipCode && *skipCode && run.successful_test_count() == 0 && run.skipped_test_count() > 0)
        rc = std::atoi(skipCode);
    if (made) {
        std::error_code ignored;
        std::filesystem::remove_all(scratch, ignored);
    }
    return rc;
}
