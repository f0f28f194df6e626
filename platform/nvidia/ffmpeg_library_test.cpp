/*
 * Tests the FFmpeg loader against the real shared libraries, which must be installed with the
 * majors of the headers and include the libx264 encoder. The cases cover the file names, failed
 * loads that must leave the caller's table empty, and the process-wide table. Two helpers expand
 * the same function list as the loader, so the expected count follows the list by itself.
 */
#include "platform/nvidia/ffmpeg_library.h"

#include <gtest/gtest.h>

#include <string>

namespace kxnv {
namespace {

// Each comparison with null adds 0 or 1, so the sum is the number of filled slots.
int resolvedCount(const FFmpegFunctions& table) {
    int count = 0;
#define KXNV_COUNT_RESOLVED(library, name) count += table.name != nullptr;
    KXNV_FFMPEG_FUNCTIONS(KXNV_COUNT_RESOLVED)
#undef KXNV_COUNT_RESOLVED
    return count;
}

int functionCount() {
    int count = 0;
#define KXNV_COUNT_FUNCTION(library, name) ++count;
    KXNV_FFMPEG_FUNCTIONS(KXNV_COUNT_FUNCTION)
#undef KXNV_COUNT_FUNCTION
    return count;
}

TEST(FFmpegLibrary, TheSonamesFollowTheHeadersMajors) {
    const FFmpegLibraryNames names = ffmpegSonames();
    EXPECT_EQ(std::string(names.file[kAvcodec]), "libavcodec.so." + std::to_string(LIBAVCODEC_VERSION_MAJOR));
    EXPECT_EQ(std::string(names.file[kAvformat]),
              "libavformat.so." + std::to_string(LIBAVFORMAT_VERSION_MAJOR));
    EXPECT_EQ(std::string(names.file[kAvutil]), "libavutil.so." + std::to_string(LIBAVUTIL_VERSION_MAJOR));
    EXPECT_EQ(std::string(names.file[kSwscale]), "libswscale.so." + std::to_string(LIBSWSCALE_VERSION_MAJOR));
}

TEST(FFmpegLibrary, AMissingLibraryOrFunctionIsNamedAndLeavesTheTableAlone) {
    const FFmpegLibraryNames real = ffmpegSonames();
    struct Case {
        FFmpegLibrary replaced;
        const char* file;   // null: the real libavutil, which has none of libavformat's functions
        std::string error;  // the start of the reason
    };
    // In the last case libavutil loads in libavformat's place, so loading succeeds and only the
    // lookup fails. The expected name is av_guess_format because it is the first kAvformat entry
    // in the function list.
    const Case cases[] = {
        {kAvcodec, "libkestrix-absent-avcodec.so.1",
         "Cannot load the FFmpeg library libkestrix-absent-avcodec.so.1: libkestrix-absent-avcodec.so.1: cannot "
         "open shared object file"},
        {kSwscale, "/nonexistent/libswscale.so.6",
         "Cannot load the FFmpeg library /nonexistent/libswscale.so.6: "},
        {kAvformat, nullptr,
         std::string("The FFmpeg library ") + real.file[kAvutil] + " has no function av_guess_format"},
    };
    for (const Case& c : cases) {
        FFmpegLibraryNames names = real;
        names.file[c.replaced] = c.file ? c.file : real.file[kAvutil];
        FFmpegFunctions table;
        std::string error;
        EXPECT_FALSE(loadFFmpegFunctions(names, table, error)) << names.file[c.replaced];
        // Only the start is compared, since the text after it comes from the system's loader.
        EXPECT_EQ(error.substr(0, c.error.size()), c.error);
        // In the last case the functions of the other three libraries had already been resolved,
        // so a count of 0 shows that partial results are not copied out.
        EXPECT_EQ(resolvedCount(table), 0) << error;
    }
}

TEST(FFmpegLibrary, TheProcessTableResolvesEveryFunctionOnce) {
    std::string error;
    const FFmpegFunctions* table = ffmpegFunctions(&error);
    ASSERT_NE(table, nullptr) << error;
    EXPECT_TRUE(error.empty());
    EXPECT_EQ(resolvedCount(*table), functionCount());
    // The same address from a second call shows that the table is kept, not built again.
    EXPECT_EQ(ffmpegFunctions(), table);
    // What the encoder opens, through the table.
    EXPECT_NE(table->avcodec_find_encoder_by_name("libx264"), nullptr);
    // A call with a real result shows that the pointer has the right signature and target, not
    // merely that it is non-null.
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    EXPECT_EQ(table->av_strerror(AVERROR(ENOSPC), text, sizeof text), 0);
    EXPECT_STREQ(text, "No space left on device");
}

}  // namespace
}  // namespace kxnv
