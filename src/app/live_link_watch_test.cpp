#include "src/app/live_link_watch.h"

#include <gtest/gtest.h>

namespace kestrix {
namespace {

TEST(LiveLinkWatch, AChangeIsTakenOnceAndAClientConnectsFromStateTwo) {
    struct Step {
        LiveLinkInfo now;
        bool taken;
        bool connected;
    };
    const Step steps[] = {
        {{0, 0, false}, false, false},   {{1, 7000, false}, true, false}, {{1, 7000, false}, false, false},
        {{1, 7001, false}, true, false}, {{2, 7001, true}, true, true},   {{3, 7100, true}, true, true},
        {{0, 7100, false}, true, false},
    };
    LiveLinkWatch watch;
    for (const Step& s : steps) {
        const bool differs = s.now.state != watch.seen().state;
        EXPECT_EQ(watch.stateDiffers(s.now), differs) << s.now.state << " " << s.now.value;
        EXPECT_EQ(watch.take(s.now), s.taken) << s.now.state << " " << s.now.value;
        EXPECT_EQ(watch.seen().state, s.now.state);
        EXPECT_EQ(watch.seen().value, s.now.value);
        EXPECT_EQ(watch.seen().connected, s.connected);
    }
}

TEST(LiveLinkWatch, TheToolSetAsideIsGivenBackOnce) {
    LiveLinkWatch watch;
    EXPECT_EQ(watch.takeToolAside(), -1);
    watch.setToolAside(4);
    EXPECT_EQ(watch.takeToolAside(), 4);
    EXPECT_EQ(watch.takeToolAside(), -1);
}

}  // namespace
}  // namespace kestrix
