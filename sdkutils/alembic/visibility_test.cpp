#include "sdkutils/alembic/visibility.h"

#include <gtest/gtest.h>

#include "platform/alembic/archive_writer.h"
#include "platform/alembic/geom_writer.h"
#include "sdkutils/alembic/alembic_fixture_test.h"

using namespace kxabc;

namespace {

// /hidden (0) with /hidden/plain (none) and /hidden/own (1); /deferred (-1) with
// /deferred/plain; /two (2); /blink (1 at 0 s, 0 at 1 s).
class VisibilityTest : public ::testing::Test {
protected:
    void SetUp() override {
        const std::string path = writeArchive("visibility.abc", [&](OArchive& archive) {
            const uint32_t ts = archive.addTimeSampling(TimeSampling(1.0, 0.0));
            OObject top = archive.getTop();
            OObject hidden = top.addChild("hidden");
            addVisibility(hidden, {0});
            hidden.addChild("plain");
            addVisibility(hidden.addChild("own"), {1});
            OObject deferred = top.addChild("deferred");
            addVisibility(deferred, {-1});
            deferred.addChild("plain");
            addVisibility(top.addChild("two"), {2});
            addVisibility(top.addChild("blink"), {1, 0}, ts);
        });
        m_archive = openArchive(path);
    }
    IObject at(const std::string& path) const {
        IObject o = m_archive.getTop();
        size_t start = 1;
        while (start < path.size()) {
            const size_t end = path.find('/', start);
            o = o.getChild(path.substr(start, end - start));
            start = end == std::string::npos ? path.size() : end + 1;
        }
        return o;
    }
    int32_t visible(const char* path, double time = 0.0) const {
        VisibilityCache cache(10, 0.8f, 0.25f);
        return isObjectVisible(at(path), ISampleSelector(time, ISampleSelector::kFloorIndex), cache, 0);
    }
    IArchive m_archive;
};

TEST_F(VisibilityTest, OwnValuesWinAndDeferredOnesAskTheParent) {
    struct Case {
        const char* path;
        double time;
        int32_t expected;
    };
    const Case cases[] = {{"/hidden/plain", 0, 0}, {"/hidden/own", 0, 1}, {"/deferred/plain", 0, 1},
                          {"/two", 0, 2},          {"/blink", -5, 1},     {"/blink", 1.5, 0}};
    for (const Case& c : cases) EXPECT_EQ(visible(c.path, c.time), c.expected) << c.path << " at " << c.time;
}

TEST_F(VisibilityTest, FindingThePropertyClimbsToTheFirstThatHasOne) {
    EXPECT_FALSE(getVisibilityProperty(at("/hidden/plain")).valid());
    const VisibilityProperty found = findVisibilityProperty(at("/hidden/plain"));
    ASSERT_TRUE(found.valid());
    EXPECT_EQ(found.getValue(), 0);
    EXPECT_FALSE(findVisibilityProperty(at("/")).valid());
    EXPECT_EQ(findVisibilityProperty(at("/blink")).getNumSamples(), 2);
}

TEST_F(VisibilityTest, OnePassSharesTheResultsOfAncestors) {
    VisibilityCache cache(10, 0.8f, 0.25f);
    const ISampleSelector now(0.0, ISampleSelector::kFloorIndex);
    const IObject plain = at("/hidden/plain");
    EXPECT_EQ(isObjectVisible(plain.getParent(), now, cache, 1), 0);
    ASSERT_NE(cache.find("/hidden"), cache.capacity());
    // A second voxel under the same ancestor gets the stored result, not the property's.
    cache["/hidden"] = 5;
    EXPECT_EQ(isObjectVisible(at("/hidden/own").getParent(), now, cache, 1), 5);
    // Without the cache the property is read again.
    EXPECT_EQ(isObjectVisible(plain.getParent(), now, cache, 0), 0);
}

}  // namespace
