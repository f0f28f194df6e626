// The exported classes used from outside the library, through libmorvek_networking.so: what the
// program and the tools see.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "utils/morvek_networking/include/morvek_networking/debug.h"
#include "utils/morvek_networking/include/morvek_networking/err.h"
#include "utils/morvek_networking/include/morvek_networking/networking_context.h"
#include "utils/morvek_networking/include/morvek_networking/utils.h"

using Morvek::Err;

TEST(SharedLibrary, ErrorsMadeInsideAreReadAndFreedOutside) {
    Err err = Err::Make(-815, "caller.cpp", 7, "bad %s", "value");
    Err copy = err;
    EXPECT_EQ(copy.getFullErrMsg(), "caller.cpp:7 [-815] bad value");
    // The text came from the library's heap functions, which every module shares.
    TsUtils::CharString text = err.getFullErrMsg();
    EXPECT_EQ(text.block()->freeFunction, &std::free);
    // A chain made here is adopted there and survives the copy that made it.
    TsUtils::ErrorCode ec = TsUtils::makeError("here", 5, "from the program");
    {
        Err adopted;
        adopted.setError(0, ec);
        EXPECT_EQ(adopted.getCode(), -811);
    }
    EXPECT_EQ(ec.first()->refCount, 1);
}

TEST(SharedLibrary, UtilitiesAndTraces) {
    Morvek::Networking::NThreadRWLock lock;
    EXPECT_TRUE(lock.tryGetLock(true, 1));
    EXPECT_FALSE(lock.tryGetLock(false, 2));
    EXPECT_EQ(Morvek::Networking::MiscUtils::pathToNativeForm("a\\b"), "a/b");
    testing::internal::CaptureStdout();
    Morvek::Networking::Debug::printClient("from outside\n");
    Morvek::Networking::Perf::EventCount events;
    events.increment();
    events.printToConsole("events", true);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "#C# from outside\nevents [occurred 1 times]\n");
}

TEST(SharedLibrary, TheCExportsNameTheVersionAndTheContext) {
    EXPECT_EQ(getMorvekNetworkingABIVersion(), 0x10000u);
    Morvek::Networking::NetworkingContext* context = getMorvekNetworkingContext();
    ASSERT_NE(context, nullptr);
    EXPECT_EQ(context->terminationState(), 0);
    EXPECT_FALSE(context->flags() & Morvek::Networking::NetworkingContext::kProcessInitialized);
}
