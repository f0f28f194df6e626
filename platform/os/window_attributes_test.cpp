/*
 * Checks the built-in answers of setWindowAttribute with no recorder alive, then the log and the
 * replaced answers while a WindowAttributeRecorder exists.
 */
#include "platform/os/window_attributes.h"

#include <gtest/gtest.h>

namespace kxos {
namespace {

TEST(WindowAttributes, TheImmersiveNumberIsNotSupportedAndTheOlderOneIsTaken) {
    const int32_t one = 1;
    EXPECT_EQ(setWindowAttribute(0x1234, kWindowAttributeDarkMode, &one, 4), kWindowAttributeNotSupported);
    EXPECT_EQ(setWindowAttribute(0x1234, kWindowAttributeDarkModeBefore20H1, &one, 4), kWindowAttributeOk);
    EXPECT_EQ(setWindowAttribute(0x1234, 7, &one, 4), kWindowAttributeNotSupported);
}

TEST(WindowAttributes, AMissingWindowOrValueHasNoEffect) {
    const int32_t one = 1;
    // The window is tested first, so even the accepted attribute with good data fails on window 0.
    EXPECT_EQ(setWindowAttribute(0, kWindowAttributeDarkModeBefore20H1, &one, 4), kWindowAttributeInvalidHandle);
    EXPECT_EQ(setWindowAttribute(5, kWindowAttributeDarkModeBefore20H1, nullptr, 4), kWindowAttributeNotSupported);
    EXPECT_EQ(setWindowAttribute(5, kWindowAttributeDarkModeBefore20H1, &one, 0), kWindowAttributeNotSupported);
}

TEST(WindowAttributes, TheRecorderLogsEachCallWithItsBytesAndAnswersItsStatuses) {
    WindowAttributeRecorder recorder;
    // Without this override attribute 20 would answer kWindowAttributeNotSupported, as in the
    // first test.
    recorder.setStatus(kWindowAttributeDarkMode, kWindowAttributeOk);
    const int32_t one = 1;
    EXPECT_EQ(setWindowAttribute(9, kWindowAttributeDarkMode, &one, 4), kWindowAttributeOk);
    // Attribute 19 has no status set, so the platform's answer passes through, and the failed call
    // is logged too.
    EXPECT_EQ(setWindowAttribute(0, kWindowAttributeDarkModeBefore20H1, &one, 4), kWindowAttributeInvalidHandle);
    ASSERT_EQ(recorder.calls().size(), 2u);
    EXPECT_EQ(recorder.calls()[0].window, 9u);
    EXPECT_EQ(recorder.calls()[0].attribute, 20u);
    EXPECT_EQ(recorder.calls()[0].data, (std::vector<uint8_t>{1, 0, 0, 0}));
    EXPECT_EQ(recorder.calls()[1].status, kWindowAttributeInvalidHandle);
    {
        // Construction makes this the current recorder and its destructor reinstates the outer
        // one, so recorders must end in reverse order of creation.
        WindowAttributeRecorder inner;
        setWindowAttribute(3, 19, &one, 4);
        EXPECT_EQ(inner.calls().size(), 1u);
    }
    setWindowAttribute(3, 19, &one, 4);
    // Two calls from before the inner scope plus the one just made; the inner recorder kept its
    // own.
    EXPECT_EQ(recorder.calls().size(), 3u) << "the outer recorder is back";
}

}  // namespace
}  // namespace kxos
