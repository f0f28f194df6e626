/*
 * Checks the dark title bar requests by reading them back from a WindowAttributeRecorder, which
 * each test creates before it triggers anything. The recorder can also be given a status to
 * return, which decides whether the second attribute is tried. The last test drives the same
 * requests through TamiroDarkDialog, from construction to a second opening.
 */
#include "src/ui/widgets/dark_title_bar.h"

#include <gtest/gtest.h>

#include <QWidget>

#include "platform/os/window_attributes.h"
#include "src/ui/widgets/dark_dialog.h"

namespace kestrix {
namespace {

using kxos::WindowAttributeRecorder;

std::vector<uint32_t> attributesOf(const WindowAttributeRecorder& recorder) {
    std::vector<uint32_t> out;
    for (const auto& call : recorder.calls()) out.push_back(call.attribute);
    return out;
}

TEST(DarkTitleBar, TheOlderNumberIsTriedOnlyWhenTheNewerOneFails) {
    struct Row {
        int32_t statusOf20;
        std::vector<uint32_t> calls;
    } rows[] = {
        {kxos::kWindowAttributeNotSupported, {20, 19}},  // Linux, and older Windows 10 builds
        {kxos::kWindowAttributeOk, {20}},
    };
    for (const Row& row : rows) {
        WindowAttributeRecorder recorder;
        recorder.setStatus(kxos::kWindowAttributeDarkMode, row.statusOf20);
        setDarkTitleBar(WId(77));
        EXPECT_EQ(attributesOf(recorder), row.calls);
        for (const auto& call : recorder.calls()) {
            EXPECT_EQ(call.window, 77u);
            // The flag is an int32_t of 1, so its bytes are 1, 0, 0, 0 in little-endian order.
            EXPECT_EQ(call.data, (std::vector<uint8_t>{1, 0, 0, 0}));
        }
    }
}

TEST(DarkTitleBar, AMissingWindowFailsBothCallsWithoutEffect) {
    WindowAttributeRecorder recorder;
    setDarkTitleBar(WId(0));
    ASSERT_EQ(attributesOf(recorder), (std::vector<uint32_t>{20, 19}));
    for (const auto& call : recorder.calls()) EXPECT_EQ(call.status, kxos::kWindowAttributeInvalidHandle);
}

TEST(DarkTitleBar, ATopLevelWidgetGivesItsNativeWindowAndAChildIsLeftAlone) {
    QWidget top;
    auto* child = new QWidget(&top);
    WindowAttributeRecorder recorder;
    // The child and the null pointer come first, while the recorder is still empty, so a single
    // recorded call would show that one of them got through.
    setDarkTitleBar(child);
    setDarkTitleBar(static_cast<QWidget*>(nullptr));
    EXPECT_TRUE(recorder.calls().empty());
    EXPECT_FALSE(child->testAttribute(Qt::WA_NativeWindow)) << "the child did not turn native";
    setDarkTitleBar(&top);
    ASSERT_FALSE(recorder.calls().empty());
    EXPECT_EQ(recorder.calls().front().window, uint64_t(top.winId()));
}

TEST(DarkTitleBar, TheDialogBaseAsksAtConstructionAndAgainOnEveryOpening) {
    WindowAttributeRecorder recorder;
    TamiroDarkDialog dialog;
    EXPECT_EQ(attributesOf(recorder), (std::vector<uint32_t>{20, 19}));
    // Drops the two calls made by the constructor, so that the next comparison sees only those of
    // open().
    recorder.clear();
    dialog.open();
    EXPECT_EQ(attributesOf(recorder), (std::vector<uint32_t>{20, 19}));
    EXPECT_TRUE(dialog.isVisible());
    EXPECT_EQ(dialog.windowModality(), Qt::WindowModal);
    // Closes the dialog, so that the next open() shows a hidden dialog again.
    dialog.reject();
    recorder.clear();
    dialog.open();
    EXPECT_EQ(recorder.calls().size(), 2u);
    dialog.reject();
}

}  // namespace
}  // namespace kestrix
