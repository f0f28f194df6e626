/*
 * Checks the version rule, the claim and release cycle, and claims racing from several threads.
 * The first two tests run on one thread and follow the state step by step; the last one counts
 * winners after all threads have joined.
 */
#include "zelk_dr1/session/server_session.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

namespace zdr {
namespace {

uint64_t versionCapabilities(uint32_t version) { return DRCapabilities{false, false, version}.pack(); }

TEST(ServerSessionTest, TheKestrixRuleTakesTheClientsVersionFromFiveOnward) {
    const struct {
        bool rule;
        uint32_t client;
        uint32_t used;
    } cases[] = {{true, 0x04FFFF, 0x050100},
                 {true, 0x050000, 0x050000},
                 {true, 0x060203, 0x060203},
                 {false, 0x060203, 0x050100},
                 {false, 0x04FFFF, 0x050100}};
    // The local 0x050100 lies above the threshold 0x050000, so the second case proves that the
    // rule can also lower the version used.
    for (const auto& c : cases)
        EXPECT_EQ(sessionVersion(0x050100, versionCapabilities(c.client), c.rule), c.used)
            << c.rule << " " << std::hex << c.client;

    setKestrixVersionRuleForTesting(1);
    ServerSession session(0x050100);
    EXPECT_EQ(session.capabilities(), uint64_t(0x050100) << 2)
        << "the local version until a client tells its own";
    session.setCapabilities(versionCapabilities(0x050000));
    EXPECT_EQ(session.version(), 0x050000u);
    setKestrixVersionRuleForTesting(0);
    EXPECT_EQ(session.version(), 0x050100u);
    // The override is shared by the whole process; leaving it set would carry over into later
    // tests.
    setKestrixVersionRuleForTesting(-1);
}

TEST(ServerSessionTest, ASecondClaimWhileBusyChangesNothing) {
    ServerSession session(0x050100);
    // Dirty limits and a set abort flag beforehand, so the checks after the claim show that it
    // cleared them.
    session.setRequestedLimits(0x201, 0x40A00000);
    session.aborted = 1;
    // The 3 sets the two bits below the version; the refused claim passes 0, so finding them still
    // set proves nothing was overwritten.
    ASSERT_TRUE(session.claim(11, ConnectionId{5, 6}, versionCapabilities(0x050100) | 3));
    EXPECT_EQ(session.aborted.load(), 0);
    EXPECT_EQ(session.requestedLimitWord(), 0u) << "a new session starts without the last one's limits";
    EXPECT_EQ(session.id(), 11);
    EXPECT_FALSE(session.claim(12, ConnectionId{7, 8}, 0));
    EXPECT_EQ(session.id(), 11);
    EXPECT_EQ(session.client(), (ConnectionId{5, 6}));
    EXPECT_EQ(session.capabilities() & 3, 3u);
    // 0x40A00000 is the bit pattern of the float 5.0 (1.25 times 4), and the word 0x102 reads back
    // as type 2.
    session.setRequestedLimits(0x102, 0x40A00000);
    EXPECT_EQ(session.requestedLimits().limitType, 2u);
    EXPECT_FLOAT_EQ(session.requestedLimits().limitValue, 5.0f);
    session.release();
    EXPECT_FALSE(session.active());
    EXPECT_TRUE(session.client().isNull());
    EXPECT_TRUE(session.claim(12, ConnectionId{7, 8}, 0));
}

// Requests that arrive together on many connections: exactly one takes the session, and the
// client stored is the winner's.
TEST(ServerSessionTest, RequestsArrivingTogetherLeaveOneWinner) {
    // One round may happen to run the threads in turn, so the race is repeated on a fresh session.
    for (int round = 0; round < 50; ++round) {
        ServerSession session(0x050100);
        std::atomic<bool> go{false};
        std::atomic<int> winners{0};
        std::atomic<int> winner{-1};
        std::vector<std::thread> requesters;
        // Ids start at 1 because 0 means a free session.
        for (int i = 1; i <= 8; ++i) {
            requesters.emplace_back([&, i] {
                // Spinning until the flag is set lets the claims overlap instead of following
                // thread creation.
                while (!go.load()) {
                }
                if (session.claim(i, ConnectionId{uint32_t(i), 0}, 0)) {
                    ++winners;
                    winner = i;
                }
            });
        }
        go = true;
        for (auto& t : requesters) t.join();
        ASSERT_EQ(winners.load(), 1);
        EXPECT_EQ(session.id(), winner.load());
        EXPECT_EQ(session.client().low, uint32_t(winner.load()));
    }
}

}  // namespace
}  // namespace zdr
