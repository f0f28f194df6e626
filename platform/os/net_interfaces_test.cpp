#include "platform/os/net_interfaces.h"

#include <gtest/gtest.h>

#include <net/if.h>

#include <cstring>

namespace {

// Leaves the listings as the machine gives them whatever a test did.
struct InterfaceListingTest : ::testing::Test {
    ~InterfaceListingTest() override {
        kxos::setInterfaceSnapshotForTests(nullptr);
        kxos::setInterfaceFaultForTests(kxos::InterfaceFault::None);
    }
};

kxos::InterfaceAddressRow row(uint8_t a, uint8_t b, uint8_t c, uint8_t d, uint32_t index) {
    kxos::InterfaceAddressRow r;
    const uint8_t address[4] = {a, b, c, d};
    std::memcpy(r.address, address, 4);
    r.index = index;
    return r;
}

TEST_F(InterfaceListingTest, TheMachineListsItsLoopbackAsAPrimaryRunningAddress) {
    std::vector<kxos::InterfaceAddressRow> rows;
    ASSERT_EQ(kxos::listInterfaceAddresses(rows), kxos::InterfaceListStatus::Ok);
    const unsigned loIndex = if_nametoindex("lo");
    ASSERT_NE(loIndex, 0u) << "no loopback interface";
    bool found = false;
    for (const kxos::InterfaceAddressRow& r : rows) {
        const uint8_t loopback[4] = {127, 0, 0, 1};
        if (std::memcmp(r.address, loopback, 4) != 0) continue;
        found = true;
        const uint8_t mask[4] = {255, 0, 0, 0};
        EXPECT_EQ(std::memcmp(r.mask, mask, 4), 0);
        EXPECT_EQ(r.index, loIndex);
        EXPECT_EQ(r.type, kxos::kAddressRowPrimary);
    }
    EXPECT_TRUE(found);

    std::vector<kxos::AdapterDescription> adapters;
    ASSERT_TRUE(kxos::listAdapterDescriptions(adapters));
    bool named = false;
    for (const kxos::AdapterDescription& a : adapters)
        named = named || (a.index == loIndex && a.description == "lo");
    EXPECT_TRUE(named);
}

// The table is read into a one-row buffer first; more rows take the larger second buffer.
TEST_F(InterfaceListingTest, InjectedRowsComeBackInOrderThroughTheLargerBuffer) {
    kxos::InterfaceSnapshot snapshot;
    snapshot.rows = {row(10, 0, 0, 5, 2), row(192, 168, 1, 4, 3), row(127, 0, 0, 1, 1)};
    snapshot.rows[1].type = kxos::kAddressRowDisconnected;
    snapshot.adapters = {{2, "VMware Virtual Ethernet Adapter for VMnet8"}};
    kxos::setInterfaceSnapshotForTests(&snapshot);

    std::vector<kxos::InterfaceAddressRow> rows;
    ASSERT_EQ(kxos::listInterfaceAddresses(rows), kxos::InterfaceListStatus::Ok);
    ASSERT_EQ(rows.size(), 3u);
    for (size_t i = 0; i < rows.size(); ++i) {
        EXPECT_EQ(std::memcmp(rows[i].address, snapshot.rows[i].address, 4), 0) << i;
        EXPECT_EQ(rows[i].index, snapshot.rows[i].index) << i;
        EXPECT_EQ(rows[i].type, snapshot.rows[i].type) << i;
    }
    std::vector<kxos::AdapterDescription> adapters;
    ASSERT_TRUE(kxos::listAdapterDescriptions(adapters));
    ASSERT_EQ(adapters.size(), 1u);
    EXPECT_EQ(adapters[0].description, "VMware Virtual Ethernet Adapter for VMnet8");
}

TEST_F(InterfaceListingTest, EachFaultGivesItsStatusAndNoRows) {
    kxos::InterfaceSnapshot one, two;
    one.rows = {row(10, 0, 0, 1, 1)};
    two.rows = {row(10, 0, 0, 1, 1), row(10, 0, 0, 2, 2)};
    struct Case {
        kxos::InterfaceFault fault;
        const kxos::InterfaceSnapshot* snapshot;
        kxos::InterfaceListStatus status;
        size_t rows;
    } cases[] = {
        {kxos::InterfaceFault::HelperUnavailable, &two, kxos::InterfaceListStatus::HelperUnavailable, 0},
        {kxos::InterfaceFault::AddressTableUnavailable, &two,
         kxos::InterfaceListStatus::AddressTableUnavailable, 0},
        {kxos::InterfaceFault::QueryFails, &two, kxos::InterfaceListStatus::QueryFailed, 0},
        {kxos::InterfaceFault::QueryFails, nullptr, kxos::InterfaceListStatus::QueryFailed, 0},
        // The larger buffer is needed for two rows only: one row fits the first.
        {kxos::InterfaceFault::LargerBufferFails, &two, kxos::InterfaceListStatus::OutOfMemory, 0},
        {kxos::InterfaceFault::LargerBufferFails, &one, kxos::InterfaceListStatus::Ok, 1},
        {kxos::InterfaceFault::NoDescriptions, &two, kxos::InterfaceListStatus::Ok, 2},
    };
    for (const Case& c : cases) {
        kxos::setInterfaceSnapshotForTests(c.snapshot);
        kxos::setInterfaceFaultForTests(c.fault);
        std::vector<kxos::InterfaceAddressRow> rows(5);
        EXPECT_EQ(kxos::listInterfaceAddresses(rows), c.status) << int(c.fault);
        EXPECT_EQ(rows.size(), c.rows) << int(c.fault);
    }
    kxos::setInterfaceFaultForTests(kxos::InterfaceFault::NoDescriptions);
    std::vector<kxos::AdapterDescription> adapters(3);
    EXPECT_FALSE(kxos::listAdapterDescriptions(adapters));
    EXPECT_TRUE(adapters.empty());
}

}  // namespace
