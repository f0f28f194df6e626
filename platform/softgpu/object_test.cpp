#include "platform/softgpu/object.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>

#include "platform/softgpu/softgpu.h"

using namespace softgpu;

namespace {
class Probe : public Object {
public:
    explicit Probe(bool* destroyed) : m_destroyed(destroyed) {}
    ~Probe() override { *m_destroyed = true; }
    int value = 7;

private:
    bool* m_destroyed;
};
class OtherInterface : public Object {};
}  // namespace

TEST(Ref, NullDereferenceThrowsWithInvalidPointerResult) {
    Ref<Probe> empty;
    try {
        (void)empty->value;
        FAIL() << "no exception";
    } catch (const NullRefError& e) {
        EXPECT_EQ(e.result(), kErrorPointer);
        EXPECT_EQ(static_cast<uint32_t>(e.result()), 0x80004003u);
    }
    EXPECT_THROW((void)*empty, NullRefError);
    EXPECT_EQ(empty.get(), nullptr);  // get never throws
}

TEST(Ref, FailedResultsRaiseTheirCode) {
    EXPECT_NO_THROW(throwIfFailed(kOk));
    EXPECT_NO_THROW(throwIfFailed(kFalse));
    try {
        throwIfFailed(kErrorNoInterface);
        FAIL() << "no exception";
    } catch (const ResultError& e) {
        EXPECT_EQ(e.result(), kErrorNoInterface);
    }
    Ref<Object> empty;
    EXPECT_THROW((void)empty->name(), ResultError);  // a null dereference is one too
}

TEST(Ref, CountsAndReleasesOnce) {
    bool destroyed = false;
    {
        Ref<Probe> a = Ref<Probe>::adopt(new Probe(&destroyed));
        EXPECT_EQ(a->refCount(), 1u);
        Ref<Probe> b = a;
        Ref<Object> c = b;
        EXPECT_EQ(a->refCount(), 3u);
        b.reset();
        Ref<Object> d = std::move(c);
        EXPECT_EQ(a->refCount(), 2u);
        EXPECT_FALSE(destroyed);
    }
    EXPECT_TRUE(destroyed);
}

TEST(Ref, OneIdentityThroughEveryInterface) {
    bool destroyed = false;
    Ref<Probe> p = Ref<Probe>::adopt(new Probe(&destroyed));
    Ref<Object> base;
    ASSERT_EQ(queryInterface(p.get(), base), kOk);
    EXPECT_TRUE(base == p);
    EXPECT_EQ(base->identity(), p->identity());
    Ref<Probe> back = base.as<Probe>();
    EXPECT_EQ(back.get(), p.get());
    Ref<OtherInterface> other;
    EXPECT_EQ(queryInterface(p.get(), other), kErrorNoInterface);
    EXPECT_FALSE(other);
    EXPECT_EQ(queryInterface(static_cast<Object*>(nullptr), other), kErrorPointer);
}

TEST(Object, NamesKeepWideAndNarrowText) {
    bool destroyed = false;
    Ref<Probe> p = Ref<Probe>::adopt(new Probe(&destroyed));
    p->setName(L"MultiMatte \u00e9");
    EXPECT_EQ(p->name(), "MultiMatte \xc3\xa9");
    p->setName("Auto Exposure");
    EXPECT_EQ(p->name(), "Auto Exposure");
}

TEST(Object, LiveCountReturnsToStartAfterTeardown) {
    setAdapterConfigs({});
    int64_t before = Object::liveObjectCount();
    {
        setAdapterConfigs({AdapterConfig{}});
        Ref<Device> device;
        ASSERT_EQ(createDevice(nullptr, FeatureLevel::Level12_0, device), kOk);
        Ref<CommandQueue> queue;
        ASSERT_EQ(device->createCommandQueue({}, queue), kOk);
        Ref<Fence> fence;
        ASSERT_EQ(device->createFence(0, FenceFlags::Shared, fence), kOk);
        setAdapterConfigs({});
    }
    EXPECT_EQ(Object::liveObjectCount(), before);
}

TEST(Result, TextsForKnownCodesOnly) {
    // A system error's code reads in the system's words, as a dialog or the log shows it.
    const struct {
        Result code;
        int err;
    } systemCodes[] = {{kErrorAccessDenied, EACCES}, {kErrorOutOfMemory, ENOMEM}, {kErrorInvalidArg, EINVAL}};
    for (const auto& c : systemCodes) EXPECT_STREQ(resultText(c.code), std::strerror(c.err)) << c.code;
    EXPECT_NE(resultText(kErrorNotFound), nullptr);
    EXPECT_EQ(resultText(static_cast<Result>(0x8BADF00Du)), nullptr);
    EXPECT_TRUE(failed(kErrorPointer));
    EXPECT_TRUE(succeeded(kFalse));
}
