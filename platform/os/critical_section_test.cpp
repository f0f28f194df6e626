#include "platform/os/critical_section.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

namespace kxos {
namespace {

TEST(OsCriticalSection, RecursiveAndExclusive) {
    CriticalSection cs;
    cs.initialize(2000);
    EXPECT_EQ(cs.spinCount, 2000u);
    cs.enter();
    EXPECT_TRUE(cs.tryEnter());  // the owner enters again
    bool other = true;
    std::thread([&] { other = cs.tryEnter(); }).join();
    EXPECT_FALSE(other);
    cs.leave();
    cs.leave();

    int counter = 0;
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&] {
            for (int i = 0; i < 10000; ++i) {
                cs.enter();
                ++counter;
                cs.leave();
            }
        });
    for (std::thread& t : threads) t.join();
    EXPECT_EQ(counter, 40000);
    cs.destroy();
}

}  // namespace
}  // namespace kxos
