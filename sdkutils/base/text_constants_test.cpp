/*
 * Checks that the degree suffix keeps its three bytes in a CharString: 0x20, then 0xC2 0xB0 for
 * U+00B0.
 */
#include "sdkutils/base/text_constants.h"

#include <gtest/gtest.h>

#include "sdkutils/base/char_string.h"

namespace {

TEST(TextConstants, DegreeSuffixIsABlankAndTheDegreeSignInUtf8) {
    const TsUtils::CharString suffix(TsUtils::kDegreeSuffixUtf8);
    // Stops on a wrong length, since the checks below index three bytes.
    ASSERT_EQ(suffix.view().size(), 3u);
    EXPECT_EQ(static_cast<unsigned char>(suffix.view()[0]), 0x20);
    EXPECT_EQ(static_cast<unsigned char>(suffix.view()[1]), 0xC2);
    EXPECT_EQ(static_cast<unsigned char>(suffix.view()[2]), 0xB0);
}

}  // namespace
