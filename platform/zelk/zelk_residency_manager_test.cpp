#include "platform/zelk/zelk_residency_manager.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <memory>
#include <thread>
#include <vector>

using namespace TsUtils;

namespace {

// A resource whose load takes `bytes` and writes its payload; it counts what it was asked.
class Block : public ManagedResource {
public:
    explicit Block(int64_t size = 100) : bytes(size) {}
    bool isReloadable() override { return true; }
    int64_t loadResource(ResidencyManager*, int32_t thread, void* context) override {
        ++loads;
        lastThread = thread;
        lastContext = context;
        if (gate) gate->wait();
        payload.store(42, std::memory_order_relaxed);
        return bytes;
    }
    int64_t unloadResource(ResidencyManager*, int32_t, void*) override {
        ++unloads;
        payload.store(0, std::memory_order_relaxed);
        return bytes;
    }
    int64_t bytes;
    std::atomic<int> loads{0}, unloads{0};
    std::atomic<int> payload{0};
    int32_t lastThread = -9;
    void* lastContext = nullptr;
    std::shared_future<void>* gate = nullptr;  // a load waits for it when set
};

// A level-like resource: its load registers its parts, its unload unregisters and deletes
// them, as a tiled level does with its tiles.
class Parent : public Block {
public:
    int64_t loadResource(ResidencyManager* manager, int32_t thread, void* context) override {
        Block::loadResource(manager, thread, context);
        for (int i = 0; i < 3; ++i) {
            parts.push_back(std::make_unique<Block>(10));
            manager->registerResource(thread, parts.back().get(), this);
        }
        return bytes;
    }
    int64_t unloadResource(ResidencyManager* manager, int32_t thread, void* context) override {
        for (auto& part : parts) manager->unregisterResource(thread, part.get());
        parts.clear();
        return Block::unloadResource(manager, thread, context);
    }
    std::vector<std::unique_ptr<Block>> parts;
};

uint16_t stateOf(Resource& r) { return r.getResidency() ? r.getResidency()->state : 0; }

}  // namespace

TEST(ZelkResidencyManager, FirstAcquireLoadsOnceAndTheResourceStaysResident) {
    ZelkResidencyManager manager;
    Block block(300);
    int owner = 0;
    manager.registerResource(0, &block, &owner);
    ASSERT_NE(block.getResidency(), nullptr);
    EXPECT_EQ(stateOf(block), 0);
    EXPECT_FALSE(canUseWithoutAcquire(&manager, &block)) << "not loaded yet";
    EXPECT_EQ(manager.resourceCount(), 1);

    manager.acquireResource(3, &block);
    EXPECT_EQ(block.loads, 1);
    EXPECT_EQ(block.lastThread, 3);
    EXPECT_EQ(block.lastContext, &owner);
    EXPECT_EQ(block.payload, 42);
    EXPECT_EQ(stateOf(block), ZelkResidencyManager::kResidentState);
    EXPECT_EQ(manager.holdCount(&block), 1);
    EXPECT_EQ(manager.residentBytes(), 300);
    manager.acquireResource(-1, &block);
    EXPECT_EQ(block.loads, 1);
    EXPECT_EQ(manager.holdCount(&block), 2);
    manager.releaseResource(-1, &block, 0);
    manager.releaseResource(3, &block, 0);
    manager.releaseResource(3, &block, 0);  // one too many: harmless
    EXPECT_EQ(manager.holdCount(&block), 0);
    EXPECT_EQ(manager.loadCount(), 1);

    // Resident: the buffers read it without the manager, unless every use must go through it.
    EXPECT_TRUE(canUseWithoutAcquire(&manager, &block));
    manager.useTracking = 1;
    manager.useClock = 7;
    EXPECT_TRUE(canUseWithoutAcquire(&manager, &block));
    EXPECT_EQ(block.getResidency()->lastUse, 7u);
    manager.alwaysAcquire = 1;
    EXPECT_FALSE(canUseWithoutAcquire(&manager, &block));
    manager.acquireResource(0, &block);
    manager.releaseResource(0, &block, 0);
    EXPECT_EQ(block.loads, 1);

    // Registered again: the same record, the new owner.
    ResidencyRecord* record = block.getResidency();
    int other = 0;
    manager.registerResource(0, &block, &other);
    EXPECT_EQ(block.getResidency(), record);
    EXPECT_EQ(manager.resourceCount(), 1);

    manager.unregisterResource(-1, &block);
    EXPECT_EQ(block.getResidency(), nullptr);
    EXPECT_EQ(block.flags & 1, 0);
    EXPECT_EQ(manager.resourceCount(), 0);
    EXPECT_EQ(manager.residentBytes(), 0);
    EXPECT_EQ(block.unloads, 0) << "unregistering leaves the resource as it is";
    // Unknown resources are left alone.
    manager.acquireResource(0, &block);
    manager.releaseResource(0, &block, 0);
    manager.unregisterResource(0, &block);
    EXPECT_EQ(block.loads, 1);
}

TEST(ZelkResidencyManager, ConcurrentFirstAcquiresShareOneLoad) {
    for (int round = 0; round < 20; ++round) {
        ZelkResidencyManager manager;
        Block block;
        manager.registerResource(0, &block, nullptr);
        std::atomic<int> seen{0};
        std::vector<std::thread> threads;
        for (int t = 0; t < 16; ++t)
            threads.emplace_back([&, t] {
                manager.beginThreadAccess(t);
                manager.acquireResource(t, &block);
                // Whatever the load wrote is there once acquire returns.
                if (block.payload.load(std::memory_order_relaxed) == 42) ++seen;
                manager.releaseResource(t, &block, 0);
                manager.endThreadAccess(t);
            });
        for (std::thread& t : threads) t.join();
        ASSERT_EQ(block.loads, 1);
        ASSERT_EQ(seen, 16);
        EXPECT_EQ(manager.holdCount(&block), 0);
        EXPECT_EQ(manager.openAccessCount(), 0);
        manager.unregisterResource(-1, &block);
    }
}

TEST(ZelkResidencyManager, LoadsRegisterTheirPartsAndUnloadAllTakesThemAlong) {
    ZelkResidencyManager manager;
    Parent level;
    Block other(50);
    manager.registerResource(0, &level, nullptr);
    manager.registerResource(0, &other, nullptr);
    manager.acquireResource(1, &level);  // registers three parts from inside its load
    ASSERT_EQ(level.parts.size(), 3u);
    EXPECT_EQ(manager.resourceCount(), 5);
    Block* part = level.parts[1].get();
    EXPECT_EQ(stateOf(*part), 0);
    manager.acquireResource(1, part);
    EXPECT_EQ(part->loads, 1);
    EXPECT_EQ(part->lastContext, &level);
    manager.releaseResource(1, part, 0);
    manager.releaseResource(1, &level, 0);
    manager.acquireResource(2, &other);
    EXPECT_EQ(manager.residentBytes(), 100 + 10 + 50);

    // `other` is held: it stays; the level goes with its parts.
    EXPECT_EQ(manager.unloadAll(), 110);
    EXPECT_EQ(level.unloads, 1);
    EXPECT_TRUE(level.parts.empty());
    EXPECT_EQ(manager.resourceCount(), 2);
    EXPECT_EQ(stateOf(level), 0);
    EXPECT_FALSE(canUseWithoutAcquire(&manager, &level));
    EXPECT_EQ(other.unloads, 0);
    EXPECT_EQ(manager.residentBytes(), 50);

    // The next acquire loads again.
    manager.acquireResource(0, &level);
    EXPECT_EQ(level.loads, 2);
    EXPECT_EQ(level.parts.size(), 3u);
    manager.releaseResource(0, &level, 0);
    manager.releaseResource(2, &other, 0);
    EXPECT_EQ(manager.unloadAll(), 150);
    EXPECT_EQ(manager.residentBytes(), 0);
    manager.unregisterResource(-1, &level);
    manager.unregisterResource(-1, &other);
    EXPECT_EQ(manager.resourceCount(), 0);
}

TEST(ZelkResidencyManager, UnregisterWaitsForALoadUnderWay) {
    ZelkResidencyManager manager;
    Block block;
    std::promise<void> open;
    std::shared_future<void> gate = open.get_future().share();
    block.gate = &gate;
    manager.registerResource(0, &block, nullptr);
    std::thread loader([&] { manager.acquireResource(0, &block); });
    while (block.loads.load() == 0) std::this_thread::yield();

    std::atomic<bool> unregistered{false};
    std::thread remover([&] {
        manager.unregisterResource(-1, &block);
        unregistered = true;
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_FALSE(unregistered) << "unregistered while its load ran";
    open.set_value();
    loader.join();
    remover.join();
    EXPECT_TRUE(unregistered);
    EXPECT_EQ(block.getResidency(), nullptr);
    EXPECT_EQ(manager.residentBytes(), 0);
    EXPECT_EQ(manager.resourceCount(), 0);
}
