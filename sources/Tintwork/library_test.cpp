#include "sources/Tintwork/library.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "sources/Tintwork/TextureMap/image_texture_cache.h"
#include "sources/VerrinLib/common/debug_logger.h"
#include "sources/VerrinLib/lib.h"
#include "sources/VerrinLib/verrin_test.h"

namespace {

namespace Tintwork = Verrin::Tintwork;
using kestrix::testing::units;
using kestrix::testing::utf8;
using Verrin::ImageTextureCache::Detail::loaderActivity;

// What the tests' own modules saw, in order: the library's test module, and the general-purpose
// library's.
std::vector<std::string> g_events;
std::vector<std::string> g_generalEvents;
bool g_throwOnStart = false;

const char* loaderText() { return loaderActivity().running ? "loader running" : "loader stopped"; }

// A module of the tests' own after the library's two, which throws from its start while asked
// to; and a module of the general-purpose library's, after all of that library's own, which
// stops first when the general-purpose library stops.
const struct TestModules {
    TestModules() {
        Tintwork::registerLibraryModule(
            [] {
                g_events.push_back(std::string("test module start, ") + loaderText());
                if (g_throwOnStart) throw std::runtime_error("refused");
            },
            [] { g_events.push_back(std::string("test module stop, ") + loaderText()); }, u"Test module");
        Verrin::Lib::registerModule(
            nullptr, [] { g_generalEvents.push_back(std::string("stop, ") + loaderText()); },
            u"Shading library test observer");
    }
} s_testModules;

// The debug records written while it lives.
struct LogCapture {
    LogCapture() {
        previous = Verrin::DebugLogger::setHandler(
            [this](const Verrin::DebugLogger::Message& m) { texts.push_back(utf8(m.text)); });
    }
    ~LogCapture() { Verrin::DebugLogger::setHandler(previous); }
    Verrin::DebugLogger::Handler previous;
    std::vector<std::string> texts;
};

class TintworkLibrary : public ::testing::Test {
protected:
    void SetUp() override {
        if (Tintwork::isStarted()) GTEST_SKIP() << "an earlier test of this process left the library started";
        g_events.clear();
        g_generalEvents.clear();
        g_throwOnStart = false;
        loaderBefore = loaderActivity();
        generalCountBefore = Verrin::Lib::Detail::startCount();
    }
    void TearDown() override {
        if (IsSkipped()) return;
        g_throwOnStart = false;
        while (Tintwork::isStarted()) Tintwork::shutdown();
    }

    int32_t loaderStarts() const { return loaderActivity().starts - loaderBefore.starts; }
    int32_t loaderStops() const { return loaderActivity().stops - loaderBefore.stops; }

    Verrin::ImageTextureCache::Detail::LoaderActivity loaderBefore;
    int32_t generalCountBefore = 0;
};

TEST_F(TintworkLibrary, TheModulesAreRegisteredAtLoadInTheirOrder) {
    std::vector<std::u16string> names;
    for (int32_t i = 0; i < Tintwork::Detail::libraryModuleCount(); ++i)
        names.push_back(units(Tintwork::Detail::libraryModule(i).name));
    const std::vector<std::u16string> expected = {u"Register obsolete operators", u"Image Texture cache",
                                                  u"Test module"};
    EXPECT_EQ(names, expected);
    EXPECT_TRUE(Tintwork::Detail::libraryModule(0).start);
    EXPECT_FALSE(Tintwork::Detail::libraryModule(0).stop);  // the registered names stay
    EXPECT_TRUE(Tintwork::Detail::libraryModule(1).start);
    EXPECT_TRUE(Tintwork::Detail::libraryModule(1).stop);
    EXPECT_FALSE(loaderActivity().running);
}

TEST_F(TintworkLibrary, StartupAndShutdownAreCountedAndOnlyTheOuterPairWorks) {
    EXPECT_FALSE(Tintwork::isStarted());
    Tintwork::startup();
    EXPECT_TRUE(Tintwork::isStarted());
    EXPECT_EQ(Verrin::Lib::Detail::startCount(), generalCountBefore + 1);
    Tintwork::startup();  // only counts
    EXPECT_TRUE(Tintwork::isStarted());
    EXPECT_EQ(Tintwork::Detail::startCount(), 2);
    EXPECT_EQ(Verrin::Lib::Detail::startCount(), generalCountBefore + 1);
    EXPECT_EQ(loaderStarts(), 1);  // no second loader
    Tintwork::shutdown();
    EXPECT_TRUE(Tintwork::isStarted());
    EXPECT_TRUE(loaderActivity().running);
    EXPECT_EQ(g_events, std::vector<std::string>{"test module start, loader running"});
    Tintwork::shutdown();
    EXPECT_FALSE(Tintwork::isStarted());
    EXPECT_FALSE(loaderActivity().running);
    EXPECT_EQ(loaderStops(), 1);
    EXPECT_EQ(Verrin::Lib::Detail::startCount(), generalCountBefore);
    // The modules ran in order and stopped last first: the loader ran before the test module
    // started, and still ran when it stopped.
    EXPECT_EQ(g_events, (std::vector<std::string>{"test module start, loader running",
                                                  "test module stop, loader running"}));
}

TEST_F(TintworkLibrary, TheLastShutdownStopsTheLoaderBeforeTheGeneralPurposeLibrary) {
    if (Verrin::Lib::isStarted()) GTEST_SKIP() << kestrix::testing::kLibraryStartedEarlier;
    Tintwork::startup();
    EXPECT_TRUE(Verrin::Lib::isStarted());
    Tintwork::shutdown();
    EXPECT_FALSE(Verrin::Lib::isStarted());
    EXPECT_EQ(g_events, (std::vector<std::string>{"test module start, loader running",
                                                  "test module stop, loader running"}));
    EXPECT_EQ(g_generalEvents, std::vector<std::string>{"stop, loader stopped"});
}

TEST_F(TintworkLibrary, StartingAgainAfterTheLastShutdownStartsTheLoaderAgain) {
    Tintwork::startup();
    Tintwork::shutdown();
    Tintwork::startup();
    EXPECT_TRUE(Tintwork::isStarted());
    EXPECT_TRUE(loaderActivity().running);
    EXPECT_EQ(loaderStarts(), 2);
    EXPECT_EQ(loaderStops(), 1);
    EXPECT_EQ(Verrin::Lib::Detail::startCount(), generalCountBefore + 1);
}

TEST_F(TintworkLibrary, AShutdownWithoutAStartupIsIgnoredAndTheNextStartupStarts) {
    LogCapture log;
    Tintwork::shutdown();
    EXPECT_EQ(Tintwork::Detail::startCount(), 0);
    EXPECT_EQ(log.texts, std::vector<std::string>{"Shutdown without a matching startup ignored"});
    EXPECT_EQ(loaderStops(), 0);
    EXPECT_EQ(Verrin::Lib::Detail::startCount(), generalCountBefore);
    // Below 0 the count would make this startup only count.
    Tintwork::startup();
    EXPECT_TRUE(Tintwork::isStarted());
    EXPECT_EQ(loaderStarts(), 1);
}

TEST_F(TintworkLibrary, AModuleThatThrowsOnTheFirstStartupLeavesNothingStarted) {
    g_throwOnStart = true;
    EXPECT_THROW(Tintwork::startup(), std::runtime_error);
    EXPECT_FALSE(Tintwork::isStarted());
    EXPECT_EQ(Tintwork::Detail::startCount(), 0);
    // The loader started before the test module was stopped again, the test module (which did
    // not start) was not, and the general-purpose library is back at its count.
    EXPECT_EQ(g_events, std::vector<std::string>{"test module start, loader running"});
    EXPECT_FALSE(loaderActivity().running);
    EXPECT_EQ(loaderStops(), 1);
    EXPECT_EQ(Verrin::Lib::Detail::startCount(), generalCountBefore);
    // Started by this startup, the general-purpose library stopped, after the loader.
    if (generalCountBefore == 0) {
        EXPECT_EQ(g_generalEvents, std::vector<std::string>{"stop, loader stopped"});
    }
    // The next startup starts everything from the first module.
    g_throwOnStart = false;
    Tintwork::startup();
    EXPECT_TRUE(Tintwork::isStarted());
    EXPECT_EQ(loaderStarts(), 2);
    EXPECT_EQ(Verrin::Lib::Detail::startCount(), generalCountBefore + 1);
    Tintwork::shutdown();
    EXPECT_EQ(Verrin::Lib::Detail::startCount(), generalCountBefore);
}

}  // namespace
