#include "src/gpu/d3d_error.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "src/gpu/test_fixture_test.h"

using namespace nebx;

namespace {
std::vector<std::pair<std::string, std::string>> g_boxes;
void recordBox(const char* text, const char* caption) { g_boxes.emplace_back(text, caption); }
}  // namespace

class D3DError : public ::testing::Test {
protected:
    void SetUp() override {
        g_boxes.clear();
        previous = setMessageBoxHandler(&recordBox);
    }
    void TearDown() override {
        setMessageBoxHandler(previous);
        kestrix::suppressMessageBoxes = false;
    }
    MessageBoxHandler previous = nullptr;
    nebx::testing::LogCapture log;
};

TEST_F(D3DError, ReportTextNamesCodePlaceAndLine) {
    kestrix::suppressMessageBoxes = false;
    reportD3DError(softgpu::kErrorOutOfMemory, "nebx::createBuffer", 123);
    auto lines = log.take();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].first, kestrix::kLogError);
    std::string expected =
        std::string("ERROR: ") + softgpu::resultText(softgpu::kErrorOutOfMemory) +
        " (0x8007000E)\n\nat nebx::createBuffer:123\n\nThis is either a bug or the system ran out "
        "of resources.";
    EXPECT_EQ(lines[0].second, expected);
    ASSERT_EQ(g_boxes.size(), 1u);
    EXPECT_EQ(g_boxes[0].first, expected);
    EXPECT_EQ(g_boxes[0].second, "Direct3D ERROR");
}

TEST_F(D3DError, UnknownCodeHasAnEmptyTextAndPercentSignsStayText) {
    kestrix::suppressMessageBoxes = true;
    reportD3DError(static_cast<softgpu::Result>(0x8BADF00Du), "nebx::%s%d", 7);
    auto lines = log.take();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].second.rfind("ERROR:  (0x8BADF00D)\n\nat nebx::%s%d:7\n\n", 0), 0u) << lines[0].second;
    EXPECT_TRUE(g_boxes.empty());  // console mode: log line only
}

TEST_F(D3DError, ALongPlaceKeepsTheWholeReport) {
    kestrix::suppressMessageBoxes = false;
    const std::string where = "/home/user/" + std::string(1500, 'p') + "/shader.cpp";
    reportD3DError(softgpu::kErrorOutOfMemory, where.c_str(), 9);
    const std::string expected = std::string("ERROR: ") + softgpu::resultText(softgpu::kErrorOutOfMemory) +
                                 " (0x8007000E)\n\nat " + where +
                                 ":9\n\nThis is either a bug or the system ran out of resources.";
    auto lines = log.take();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].second, expected);
    ASSERT_EQ(g_boxes.size(), 1u);
    EXPECT_EQ(g_boxes[0].first, expected);
}

TEST_F(D3DError, MessageTextsLoseTheirLineEnd) {
    char text[512];
    getResultMessage(softgpu::kErrorInvalidArg, text, sizeof text);
    EXPECT_STREQ(text, softgpu::resultText(softgpu::kErrorInvalidArg));
    getResultMessage(static_cast<softgpu::Result>(0x80001234u), text, sizeof text);
    EXPECT_STREQ(text, "");
}
