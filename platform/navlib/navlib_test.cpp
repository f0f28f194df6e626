/*
 * Checks the navigation client against a scripted library, and once without any library. Calls
 * cross in both directions: the client's open, write and read go to the session the library hands
 * out, while the library's get and set come back through getProperty and setProperty to the
 * accessors Client overrides. Each test builds its own client, so no state passes between tests.
 */
#include "platform/navlib/navlib.h"

#include <gtest/gtest.h>

#include "platform/navlib/testdata/scripted_nav_library.h"

namespace navlib {
namespace {

using testing::ScriptedNavLibrary;

// Overrides just three accessors, so that a property with a working accessor, one that answers
// noData and ones left to the base can be told apart.
struct Client : Navigation3DBase {
    using Navigation3DBase::Navigation3DBase;
    double fov = 45;
    Status getViewFov(double& v) override {
        v = fov;
        return Status::ok;
    }
    Status setViewFov(double v) override {
        fov = v;
        return Status::ok;
    }
    Status getSelectionExtents(Box&) override { return Status::noData; }
};

// Relies on the machine running the tests having no navigation library installed; with one
// present, load would not return null.
TEST(NavLibrary, IsNotInstalledHereAndOpeningThenThrows) {
    std::string error;
    EXPECT_EQ(Nav3DLibrary::load(error), nullptr);
    EXPECT_NE(error.find("not installed"), std::string::npos);
    Client client;
    try {
        client.open("Morvek Kestrix");
        FAIL() << "opened without a library";
    } catch (const std::system_error& e) {
        EXPECT_NE(std::string(e.what()).find("not installed"), std::string::npos);
    }
    EXPECT_FALSE(client.isOpen());
    EXPECT_THROW(client.write("frame.time", 1.0), std::system_error);
}

TEST(NavLibrary, SessionsOpenCloseAndCarryWrites) {
    auto library = std::make_shared<ScriptedNavLibrary>();
    Client client(library);
    client.open("Profile");
    client.open("Profile");  // open stays one session
    EXPECT_TRUE(client.isOpen());
    // The count is kept by the scripted session's constructor and destructor, so the 0 expected
    // after close shows that the session was really destroyed.
    EXPECT_EQ(library->openSessions, 1);
    client.write("frame.timingSource", int64_t(1));
    Reply r = client.read("frame.timingSource");
    ASSERT_EQ(r.status, Status::ok);
    EXPECT_EQ(std::get<int64_t>(r.value), 1);
    EXPECT_EQ(client.read("frame.time").status, Status::noData);
    library->failingWrite = "commands.tree";
    EXPECT_THROW(client.write("commands.tree", CommandSet{}), std::system_error);
    client.close();
    EXPECT_FALSE(client.isOpen());
    EXPECT_EQ(library->openSessions, 0);
    library->refuseOpen = true;
    EXPECT_THROW(client.open("Profile"), std::system_error);
}

TEST(NavLibrary, PropertiesReachTheirAccessorsWithTheirKinds) {
    auto library = std::make_shared<ScriptedNavLibrary>();
    Client client(library);
    client.open("P");
    Reply fov = library->get("view.fov");
    ASSERT_EQ(fov.status, Status::ok);
    EXPECT_DOUBLE_EQ(std::get<double>(fov.value), 45);
    EXPECT_EQ(library->set("view.fov", 30.0), Status::ok);
    EXPECT_DOUBLE_EQ(client.fov, 30);
    EXPECT_EQ(library->set("view.fov", std::string("30")), Status::invalidArgument) << "wrong kind";
    EXPECT_EQ(library->get("selection.extents").status, Status::noData);
    EXPECT_TRUE(std::holds_alternative<std::monostate>(library->get("selection.extents").value));
    // Client does not override the accessors for the properties from here on, so the base answers
    // notSupported for reads and writes alike.
    EXPECT_EQ(library->get("view.frustum").status, Status::notSupported);
    EXPECT_EQ(library->get("view.affine").status, Status::notSupported);
    EXPECT_EQ(library->set("pointer.position", Point{}), Status::notSupported);
}

}  // namespace
}  // namespace navlib
