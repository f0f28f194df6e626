/*
 * Pins the error tables to literal numbers instead of the enumerators, so a changed enumerator
 * value shows up as a failure. The cases run through the general, text, reverse, path and socket
 * lookups, with values each table lacks among them. Only the path test depends on the file system.
 */
#include "platform/os/win_errors.h"

#include <gtest/gtest.h>

#include <cerrno>

TEST(WinErrors, ErrnoMapsToTheNumbersCallersBranchOn) {
    // EHOSTUNREACH is in the socket table but not in the general one, so it must fall back to 31
    // here.
    struct Case {
        int err;
        int32_t win;
    } cases[] = {{0, 0},       {ENOENT, 2},         {ENOTDIR, 3},     {EACCES, 5},
                 {EPERM, 5},   {EBADF, 6},          {EEXIST, 183},    {ENOSPC, 112},
                 {EFBIG, 112}, {ENAMETOOLONG, 206}, {ENOTEMPTY, 145}, {EHOSTUNREACH, 31}};
    for (const Case& c : cases) EXPECT_EQ(kxos::winErrorFromErrno(c.err), c.win) << c.err;
}

TEST(WinErrors, TextsAreTheSystemsAndEmptyForSuccess) {
    EXPECT_EQ(kxos::winErrorText(0), "");
    EXPECT_EQ(kxos::winErrorText(2), "The system cannot find the file specified.");
    EXPECT_EQ(kxos::winErrorText(183), "Cannot create a file when that file already exists.");
    // An unknown number still gets a text that contains the number.
    EXPECT_FALSE(kxos::winErrorText(424242).empty());
}

// Where only the number is left, a message says it in the system's words.
TEST(WinErrors, NumbersWithAnErrnoOfTheSameMeaningGiveThatErrno) {
    // The last rows expect 0: success itself, numbers that have a text but no errno, and one
    // number that is unknown altogether.
    struct Case {
        int32_t win;
        int err;
    } cases[] = {{2, ENOENT},
                 {3, ENOENT},
                 {5, EACCES},
                 {8, ENOMEM},
                 {14, ENOMEM},
                 {17, EXDEV},
                 {19, EROFS},
                 {31, EIO},
                 {80, EEXIST},
                 {87, EINVAL},
                 {112, ENOSPC},
                 {183, EEXIST},
                 {206, ENAMETOOLONG},
                 {267, ENOTDIR},
                 {1460, ETIMEDOUT},
                 {0, 0},
                 {13, 0},
                 {38, 0},
                 {123, 0},
                 {424242, 0}};
    // The round trip below leaves out numbers that share their errno with another: 3 gives ENOENT,
    // which maps to 2; 14 gives ENOMEM, which maps to 8; 80 gives EEXIST, which maps to 183; and
    // 267 gives ENOTDIR, which maps to 3.
    for (const Case& c : cases) EXPECT_EQ(kxos::errnoForWinError(c.win), c.err) << c.win;
    // Each errno so chosen maps back to the number it stands for.
    for (const Case& c : cases)
        if (c.err && c.win != 80 && c.win != 3 && c.win != 14 && c.win != 267 && c.win != 31)
            EXPECT_EQ(kxos::winErrorFromErrno(c.err), c.win) << c.win;
}

TEST(WinErrors, MissingFileAndMissingFolderAreTold) {
    // Here the parent folder is missing too, hence 3. The next line needs an existing /tmp to get
    // 2, and EACCES is translated without looking at the path.
    EXPECT_EQ(kxos::winErrorForPath(ENOENT, "/nonexistent-kestrix-dir/file"), 3);
    EXPECT_EQ(kxos::winErrorForPath(ENOENT, "/tmp/nonexistent-kestrix-file"), 2);
    EXPECT_EQ(kxos::winErrorForPath(EACCES, "/tmp/x"), 5);
}

TEST(WinErrors, SocketErrnoMapsToTheWindowsSocketNumbers) {
    // EAGAIN and EWOULDBLOCK are one value on Linux but may differ elsewhere, so both are listed.
    // ENOENT and EROFS have no socket entry and take the fallback.
    struct Case {
        int err;
        int32_t wsa;
    } cases[] = {{0, 0},
                 {EACCES, 10013},
                 {EPERM, 10013},
                 {EADDRINUSE, 10048},
                 {ECONNABORTED, 10053},
                 {ECONNRESET, 10054},
                 {ECONNREFUSED, 10061},
                 {EAGAIN, 10035},
                 {EWOULDBLOCK, 10035},
                 {ETIMEDOUT, 10060},
                 {EINVAL, 10022},
                 {ENOENT, 10107},
                 {EROFS, 10107}};
    for (const Case& c : cases) EXPECT_EQ(kxos::winSocketErrorFromErrno(c.err), c.wsa) << c.err;
}
