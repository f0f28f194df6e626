/*
 * Drives Mouse3DNavigation from both ends: a fake host supplies camera, selection and shortcuts,
 * and a scripted library plays the 3D mouse's side. After enable(), library->get and library->set
 * access named properties as the device would. The tests then look at what reached the host, or at
 * what the navigation itself stored in library->written. Host fields may change between accesses,
 * and the next access must reflect the change.
 */
#include "src/animation/mouse3d_navigation.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "platform/navlib/testdata/scripted_nav_library.h"

namespace nebx {
namespace {

using navlib::Status;
using navlib::testing::ScriptedNavLibrary;

// Answers from plain fields that a test can change, and counts the writes, so a skipped or
// rejected write can be told from one that stored an equal value.
struct Host : Mouse3DHost {
    bool zUp = false;
    // The x, y and z axes come first, then the position from index 9. The three coordinates
    // differ, so a mixed-up index shows.
    float frame[12] = {1, 0, 0, 0, 1, 0, 0, 0, 1, 10, 20, 30};
    int frameWrites = 0;
    float fov = 45;
    int fovWrites = 0;
    bool hasSelection = false;
    float selection[6] = {0, 0, 0, 2, 4, 4};
    // Indexed directly by command id, so 55 is the highest id that may be looked up.
    int shortcuts[56] = {};
    std::vector<std::pair<int, bool>> keys;
    int cameraUses = 0, commandUses = 0;

    bool sceneZUp() override { return zUp; }
    bool cameraFrame(float f[12]) override {
        std::copy(frame, frame + 12, f);
        return true;
    }
    void setCameraFrame(const float f[12]) override {
        std::copy(f, f + 12, frame);
        ++frameWrites;
    }
    void renderSize(int& w, int& h) override { w = 800, h = 600; }
    void clipDistances(float& n, float& f) override { n = 0.1f, f = 1000.0f; }
    float fieldOfView() override { return fov; }
    void setFieldOfView(float d) override {
        fov = d;
        ++fovWrites;
    }
    bool sceneBounds(float b[6]) override {
        const float box[6] = {-1, -1, -1, 1, 1, 1};
        std::copy(box, box + 6, b);
        return true;
    }
    bool selectionBounds(float b[6]) override {
        // Without a selection b stays as it was, so a caller must go by the result before reading
        // it.
        if (hasSelection) std::copy(selection, selection + 6, b);
        return hasSelection;
    }
    bool pivotShown() override { return false; }
    void showPivot(bool, const float*) override {}
    bool pickCentre(float*) override { return false; }
    std::string commandLabel(int command) override { return "Command " + std::to_string(command); }
    int commandShortcut(int command) override { return shortcuts[command]; }
    void sendKey(int key, bool press) override { keys.push_back({key, press}); }
    void markUsed(bool command) override { ++(command ? commandUses : cameraUses); }
};

// nav comes last because it is built from host and library; members are destroyed in reverse, so
// it also goes before them.
struct Mouse3D : ::testing::Test {
    Host host;
    std::shared_ptr<ScriptedNavLibrary> library = std::make_shared<ScriptedNavLibrary>();
    Mouse3DNavigation nav{host, library};
};

TEST(Mouse3DWithoutLibrary, EnableFailsAndWritesNothing) {
    Host host;
    Mouse3DNavigation nav(host);
    EXPECT_FALSE(nav.enable());
    EXPECT_FALSE(nav.isOpen());
    nav.writeFrameTime(16'000'000);  // skipped quietly without a session
}

TEST_F(Mouse3D, EnableOpensOnceSetsTheTimingSourceAndExportsTheCommands) {
    ASSERT_TRUE(nav.enable());
    // Enabling again must succeed without opening a second session.
    ASSERT_TRUE(nav.enable());
    EXPECT_EQ(library->openSessions, 1);
    EXPECT_EQ(library->profiles, std::vector<std::string>{"Morvek Kestrix"});
    // at() throws for a property never written and std::get for one stored as another type, so
    // these lines also check presence and exact type.
    EXPECT_EQ(std::get<int64_t>(library->written.at("frame.timingSource")), 1);
    EXPECT_EQ(std::get<std::string>(library->written.at("commands.activeSet")), "Morvek Kestrix");
    const auto& set = std::get<navlib::CommandSet>(library->written.at("commands.tree"));
    EXPECT_EQ(set.id, "Morvek Kestrix");
    EXPECT_EQ(set.label, "Shortcuts");
    ASSERT_EQ(set.categories.size(), 1u);
    EXPECT_EQ(set.categories[0].label, "General");
    std::vector<std::string> ids;
    for (const auto& c : set.categories[0].commands) ids.push_back(c.id);
    // The ids 7 to 55 make 49; leaving out 11 and the twelve from 38 to 49 gives 36. The ids below
    // probe both sides of each gap.
    EXPECT_EQ(ids.size(), 49u - 1 - 12);
    for (const char* absent : {"6", "11", "38", "49", "56"})
        EXPECT_EQ(std::count(ids.begin(), ids.end(), absent), 0) << absent;
    for (const char* present : {"7", "10", "12", "37", "50", "55"})
        EXPECT_EQ(std::count(ids.begin(), ids.end(), present), 1) << present;
    EXPECT_EQ(set.categories[0].commands[0].label, "Command 7");

    // The value written is the argument divided by a million: 16,500,000 becomes 16.5.
    nav.writeFrameTime(16'500'000);
    EXPECT_DOUBLE_EQ(std::get<double>(library->written.at("frame.time")), 16.5);
}

TEST_F(Mouse3D, FailuresOfOpenOrOfAWriteMakeEnableFalse) {
    library->refuseOpen = true;
    EXPECT_FALSE(nav.enable());
    // Opening works from here on, so the second failure can only come from the refused write of
    // the command tree.
    library->refuseOpen = false;
    library->failingWrite = "commands.tree";
    EXPECT_FALSE(nav.enable());
}

TEST_F(Mouse3D, CoordinateSystemFollowsTheUpAxis) {
    ASSERT_TRUE(nav.enable());
    // Reads the property afresh at each call, so the second loop sees the changed up axis without
    // enabling again.
    auto system = [&] { return std::get<navlib::Matrix>(library->get("coordinateSystem").value); };
    const navlib::Matrix identity;
    for (int i = 0; i < 16; ++i) EXPECT_EQ(system().m[i], identity.m[i]);
    host.zUp = true;
    // In row order with column vectors this maps (x, y, z) to (x, z, -y): the host's up axis (0,
    // 0, 1) becomes (0, 1, 0).
    const double rows[16] = {1, 0, 0, 0, 0, 0, 1, 0, 0, -1, 0, 0, 0, 0, 0, 1};
    for (int i = 0; i < 16; ++i) EXPECT_EQ(system().m[i], rows[i]) << i;
    EXPECT_EQ(std::get<navlib::Matrix>(library->get("views.front").value).m[6], 1);
}

TEST_F(Mouse3D, ViewAffineReadsColumnsAndWritesTheCamera) {
    ASSERT_TRUE(nav.enable());
    // The matrix is stored by rows and the host's frame axis by axis, so row r, column c is m[4r +
    // c] but frame[3c + r]. Thus m[1] lands in frame[3] and m[3] in frame[9].
    navlib::Matrix m = std::get<navlib::Matrix>(library->get("view.affine").value);
    EXPECT_EQ(m.at(0, 3), 10);
    EXPECT_EQ(m.at(1, 3), 20);
    EXPECT_EQ(m.at(2, 3), 30);
    EXPECT_EQ(m.at(3, 3), 1);
    EXPECT_EQ(m.at(3, 0), 0);
    m.m[3] = 5;  // the position's x
    m.m[1] = 1;  // row 0, column 1: the y axis's x
    ASSERT_EQ(library->set("view.affine", m), Status::ok);
    EXPECT_EQ(host.frameWrites, 1);
    EXPECT_EQ(host.frame[9], 5);
    EXPECT_EQ(host.frame[3], 1) << "column 1 row 0 is the y axis's x";
    EXPECT_EQ(host.cameraUses, 1);
    // One value that is not a number rejects the whole matrix before the host is called, so the
    // camera keeps its last good frame.
    m.m[0] = std::nan("");
    EXPECT_EQ(library->set("view.affine", m), Status::invalidArgument);
    EXPECT_EQ(host.frameWrites, 1);
}

TEST_F(Mouse3D, ExtentsFovAndSelection) {
    ASSERT_TRUE(nav.enable());
    // The 800 x 600 render size is centred on the view axis, giving 400 to each side and 300 up
    // and down.
    auto box = std::get<navlib::Box>(library->get("view.extents").value);
    EXPECT_DOUBLE_EQ(box.min[0], -400);
    EXPECT_DOUBLE_EQ(box.max[1], 300);
    EXPECT_NEAR(box.min[2], -1000, 1e-3);
    EXPECT_NEAR(box.max[2], 0.1, 1e-6);
    EXPECT_EQ(library->set("view.fov", 45.0), Status::ok);
    EXPECT_EQ(host.fovWrites, 0) << "an equal value is not written";
    EXPECT_EQ(library->set("view.fov", 60.0), Status::ok);
    EXPECT_EQ(host.fov, 60);

    EXPECT_TRUE(std::get<bool>(library->get("selection.empty").value));
    EXPECT_EQ(library->get("selection.extents").status, Status::noData);
    host.hasSelection = true;
    EXPECT_FALSE(std::get<bool>(library->get("selection.empty").value));
    // The extents are a cube round the selection's centre with the box's diagonal as its edge:
    // sqrt(4 + 16 + 16) = 6, so it runs from (-2, -1, -1) to (4, 5, 5).
    auto cube = std::get<navlib::Box>(library->get("selection.extents").value);
    const double half = 3.0;  // the box 2 x 4 x 4 has the diagonal 6
    const double centre[3] = {1, 2, 2};
    for (int i = 0; i < 3; ++i) {
        EXPECT_NEAR(cube.min[i], centre[i] - half, 1e-9);
        EXPECT_NEAR(cube.max[i], centre[i] + half, 1e-9);
    }
    // The host's pickCentre finds nothing, which is reported as missing data, unlike a property
    // that is not offered at all.
    EXPECT_EQ(library->get("hit.lookat").status, Status::noData);
    EXPECT_EQ(library->get("view.frustum").status, Status::notSupported);
}

TEST_F(Mouse3D, ACommandRunsTheUsersBindingAsKeyPressAndRelease) {
    ASSERT_TRUE(nav.enable());
    host.shortcuts[12] = 0x20;  // Space
    ASSERT_EQ(library->set("commands.activeCommand", std::string("12")), Status::ok);
    // The shortcut is looked up when the command runs, so a new binding works without exporting
    // the commands again.
    host.shortcuts[12] = 'P';   // rebound
    ASSERT_EQ(library->set("commands.activeCommand", std::string("12")), Status::ok);
    const std::vector<std::pair<int, bool>> expected{{0x20, true}, {0x20, false}, {'P', true}, {'P', false}};
    EXPECT_EQ(host.keys, expected);
    EXPECT_EQ(host.commandUses, 2);
    // Covers empty text, text that is no number, and ids outside the table; 56 is the first id
    // past the end of the host's shortcuts.
    for (const char* bad : {"", "x", "-1", "99999", "0", "56"})
        EXPECT_EQ(library->set("commands.activeCommand", std::string(bad)), Status::invalidArgument) << bad;
    // Still the four events from before: a rejected command sends no key.
    EXPECT_EQ(host.keys.size(), 4u);
}

}  // namespace
}  // namespace nebx
