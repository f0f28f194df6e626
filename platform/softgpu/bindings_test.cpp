// Register look-ups of a dispatch's bindings: the descriptor a register names, in the
// binding's order, whichever way the look-up finds it.
#include "platform/softgpu/bindings.h"

#include <gtest/gtest.h>

#include <vector>

#include "platform/softgpu/descriptor_heap.h"

using namespace softgpu;

namespace {

class BindingLookup : public ::testing::Test {
protected:
    BindingLookup() : heap(4096) {}

    void table(RegisterClass cls, uint32_t space, uint32_t base, uint32_t count, uint32_t offset) {
        BindingSlot slot{};
        slot.cls = cls;
        slot.source = BindingSlot::TableRange;
        slot.space = space;
        slot.baseRegister = base;
        slot.count = count;
        slot.descriptors = heap.data() + offset;
        slot.heapEnd = heap.data() + heap.size();
        bindings.add(slot);
    }
    const Descriptor* at(uint32_t offset) const { return heap.data() + offset; }

    std::vector<Descriptor> heap;
    Bindings bindings;
};

}  // namespace

// More ranges than a pipeline has, over every class and a few spaces: each register of each
// range, and the views of an array after its first register, name their own descriptor.
TEST_F(BindingLookup, EveryRegisterOfManyRangesNamesItsDescriptor) {
    struct Range {
        RegisterClass cls;
        uint32_t space, base, count, offset;
    };
    std::vector<Range> ranges;
    uint32_t offset = 0;
    for (uint32_t i = 0; i < 320; ++i) {
        const Range r{static_cast<RegisterClass>(i % kRegisterClassCount), i % 3, (i / 12) * 4, 3, offset};
        ranges.push_back(r);
        table(r.cls, r.space, r.base, r.count, r.offset);
        offset += r.count;
    }
    for (const Range& r : ranges)
        for (uint32_t k = 0; k < r.count; ++k) {
            SCOPED_TRACE(::testing::Message()
                         << "class " << int(r.cls) << " space " << r.space << " register " << r.base + k);
            EXPECT_EQ(bindings.descriptor(r.cls, r.base + k, r.space), at(r.offset + k));
            // An array's later views count on from the register.
            if (k + 1 < r.count) {
                EXPECT_EQ(bindings.descriptor(r.cls, r.base, r.space, k + 1), at(r.offset + k + 1));
            }
        }
    // Past a range, in no range and in no space bound: nothing.
    EXPECT_EQ(bindings.descriptor(RegisterClass::Srv, ranges[0].base + 3, ranges[0].space), nullptr);
    EXPECT_EQ(bindings.descriptor(RegisterClass::Srv, ranges[0].base, ranges[0].space, 3), nullptr);
    EXPECT_EQ(bindings.descriptor(RegisterClass::Srv, 0, 7), nullptr);
}

// Where ranges overlap, the one bound first answers, at the later one's first register too;
// bound again in the other order, the other one does.
TEST_F(BindingLookup, OverlappingRangesAnswerInBindingOrderAfterEachClear) {
    for (const bool wideFirst : {true, false, true}) {
        SCOPED_TRACE(wideFirst ? "t0-t9 bound before t5-t6" : "t5-t6 bound before t0-t9");
        bindings.clear();
        if (wideFirst) {
            table(RegisterClass::Srv, 0, 0, 10, 100);
            table(RegisterClass::Srv, 0, 5, 2, 200);
        } else {
            table(RegisterClass::Srv, 0, 5, 2, 200);
            table(RegisterClass::Srv, 0, 0, 10, 100);
        }
        EXPECT_EQ(bindings.descriptor(RegisterClass::Srv, 5, 0), wideFirst ? at(105) : at(200));
        EXPECT_EQ(bindings.descriptor(RegisterClass::Srv, 6, 0), wideFirst ? at(106) : at(201));
        EXPECT_EQ(bindings.descriptor(RegisterClass::Srv, 0, 0), at(100));
        EXPECT_EQ(bindings.descriptor(RegisterClass::Srv, 9, 0), at(109));
    }
    // A register of the same number in another class or space is its own.
    table(RegisterClass::Uav, 0, 5, 1, 300);
    table(RegisterClass::Srv, 1, 5, 1, 400);
    EXPECT_EQ(bindings.descriptor(RegisterClass::Uav, 5, 0), at(300));
    EXPECT_EQ(bindings.descriptor(RegisterClass::Srv, 5, 1), at(400));
    EXPECT_EQ(bindings.descriptor(RegisterClass::Srv, 5, 0), at(105));
    // Nothing of an earlier binding is left after a clear.
    bindings.clear();
    EXPECT_EQ(bindings.descriptor(RegisterClass::Srv, 0, 0), nullptr);
    EXPECT_EQ(bindings.descriptor(RegisterClass::Uav, 5, 0), nullptr);
}
