/*
 * Checks the usage record twice over: the telemetry object alone, then the same object inside a
 * running application. While optIn is off it hands out no entries or feature flags; once it is on,
 * data collects in the scene and session messages until a send. The first tests fill those
 * messages directly and read what went out from SentRecords. The later ones run editing commands
 * or a scripted 3D-mouse button before and after consent, then look at the features in the
 * session's end.
 */
#include "src/telemetry/tamiro_telemetry.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>

#include "platform/navlib/testdata/scripted_nav_library.h"
#include "src/app/app_controllers.h"
#include "src/app/tamiro_app.h"
#include "src/app/testdata/app_test_support.h"
#include "src/telemetry/testdata/sent_records.h"
#include "tamiro.pb.h"

namespace kestrix {
namespace {

TEST(UsageTelemetry, RecordsOnlyWhileEnabled) {
    TamiroTelemetry telemetry;
    // Each refusal has its own form: a null entry for a snapshot, the index -1 for a walkthrough.
    // That index may be passed on, since walkthrough(-1) answers null too.
    EXPECT_EQ(telemetry.recordSnapshot(), nullptr);
    EXPECT_EQ(telemetry.recordWalkthrough(24.0f, 1.0f), -1);
    EXPECT_EQ(telemetry.sceneEnd().snapshots_size(), 0);
    EXPECT_EQ(telemetry.sceneEnd().walkthroughs_size(), 0);
    EXPECT_EQ(telemetry.walkthrough(0), nullptr);

    telemetry.optIn = true;
    // The pointer leads into the scene end's own entry, so the width set through it is read back
    // below from snapshots(0).
    Snapshot* s = telemetry.recordSnapshot();
    ASSERT_NE(s, nullptr);
    s->set_width(64);
    const int index = telemetry.recordWalkthrough(24.0f, 1.5f);
    ASSERT_EQ(telemetry.sceneEnd().snapshots_size(), 1);
    EXPECT_EQ(telemetry.sceneEnd().snapshots(0).width(), 64u);
    ASSERT_NE(telemetry.walkthrough(index), nullptr);
    EXPECT_EQ(telemetry.walkthrough(index)->fps(), 24.0f);
    EXPECT_EQ(telemetry.walkthrough(index)->duration_sec(), 1.5f);
    // The settings are filled in later through the index, so their absence marks a walkthrough
    // that was started only.
    EXPECT_FALSE(telemetry.walkthrough(index)->has_snapshot_settings()) << "not completed";
    // With one walkthrough recorded this asks for the place just past the last one.
    EXPECT_EQ(telemetry.walkthrough(index + 1), nullptr);
    EXPECT_EQ(telemetry.walkthrough(-1), nullptr);
}

// What a scene rendered goes with its end, once: the next scene's end starts without it.
TEST(UsageTelemetry, ASentSceneEndCarriesWhatTheSceneRenderedAndIsEmptied) {
    TamiroTelemetry telemetry;
    telemetry.optIn = true;
    // The id is set on the session start alone; the scene messages must pick it up when they are
    // sent.
    telemetry.sessionStart().set_session_id("session");
    testing::SentRecords sent(telemetry);
    telemetry.sendSceneStart();
    telemetry.recordSnapshot()->set_width(64);
    const int index = telemetry.recordWalkthrough(24.0f, 1.5f);
    telemetry.walkthrough(index)->mutable_snapshot_settings()->set_width(32);
    telemetry.sceneEnd().add_batch_render_count(3);
    telemetry.sceneEnd().set_livelink_duration_sec(5);
    telemetry.recordSceneEnd();
    ASSERT_EQ(sent.sceneEnds.size(), 1u);
    // This reference points into the list of sent records, so its checks all stand before the
    // second send, which adds to that list.
    const EventSceneEnd& first = sent.sceneEnds[0];
    EXPECT_EQ(first.session_id(), "session");
    ASSERT_EQ(first.snapshots_size(), 1);
    EXPECT_EQ(first.snapshots(0).width(), 64u);
    ASSERT_EQ(first.walkthroughs_size(), 1);
    EXPECT_EQ(first.walkthroughs(0).snapshot_settings().width(), 32u);
    ASSERT_EQ(first.batch_render_count_size(), 1);
    EXPECT_EQ(first.batch_render_count(0), 3u);
    EXPECT_EQ(first.livelink_duration_sec(), 5u);
    EXPECT_EQ(telemetry.walkthrough(index), nullptr) << "the ended scene's record is gone";

    // The second scene records nothing, so a count of 3 or a duration of 5 in its end could only
    // be left over from the first.
    telemetry.sendSceneStart();
    telemetry.recordSceneEnd();
    ASSERT_EQ(sent.sceneEnds.size(), 2u);
    EXPECT_EQ(sent.sceneEnds[1].snapshots_size(), 0);
    EXPECT_EQ(sent.sceneEnds[1].walkthroughs_size(), 0);
    EXPECT_EQ(sent.sceneEnds[1].batch_render_count_size(), 0);
    EXPECT_EQ(sent.sceneEnds[1].livelink_duration_sec(), 0u) << "no live link in the second scene";
    EXPECT_EQ(sent.sceneEnds[1].session_id(), "session") << "the session's id stays";
}

// A sent scene start leaves its record empty for the next scene; the session start is kept.
TEST(UsageTelemetry, ASentSceneStartIsEmptiedAndTheSessionStartKept) {
    TamiroTelemetry telemetry;
    telemetry.optIn = true;
    telemetry.sessionStart().set_session_id("session");
    telemetry.sceneStart().set_scene_id("scene");
    telemetry.sceneStart().set_num_astrel_unique_restored(3);
    testing::SentRecords sent(telemetry);
    EXPECT_GE(telemetry.sendSceneStart(), 0);
    ASSERT_EQ(sent.sceneStarts.size(), 1u);
    EXPECT_EQ(sent.sceneStarts[0].session_id(), "session");
    EXPECT_EQ(sent.sceneStarts[0].scene_id(), "scene");
    EXPECT_EQ(sent.sceneStarts[0].num_astrel_unique_restored(), 3u);
    // The test sets neither message, so sending has to add both.
    EXPECT_TRUE(sent.sceneStarts[0].has_exporter() && sent.sceneStarts[0].has_scene_stats())
        << "always present";
    // A size of zero covers every field at once: nothing at all is still set.
    EXPECT_EQ(telemetry.sceneStart().ByteSizeLong(), 0u);
    EXPECT_EQ(telemetry.sessionStart().session_id(), "session");
    // Nothing here sets this count; the one scene start that was sent raised it to 1.
    EXPECT_EQ(telemetry.sessionEnd().loaded_scenes(), 1u);
}

class UsageMarks : public testing::AppTest {};

// The editing commands mark their features while the user agrees, whether a scene is open or not.
TEST_F(UsageMarks, EachEditingCommandMarksItsFeature) {
    makeApp();
    // Each row pairs a command with the getter of the flag it should set, so the same commands can
    // run before and after consent.
    const struct Row {
        const char* name;
        std::function<void()> command;
        bool (FeaturesUsed::*field)() const;
    } rows[] = {
        {"undo", [&] { app->editing().onEditUndo(false); }, &FeaturesUsed::undo},
        {"select by material", [&] { app->editing().onMaterialSelectBy(0); }, &FeaturesUsed::select_by_mtl},
        {"new light", [&] { app->editing().onObjectsNew(1, 3, false); }, &FeaturesUsed::light_created},
        {"new scatter", [&] { app->editing().onObjectsNew(2, 0, false); },
         &FeaturesUsed::morvek_scatter_created},
    };
    for (const Row& row : rows) row.command();
    EXPECT_FALSE(app->telemetry().sessionEnd().has_features()) << "not agreed: nothing marked";
    // Consent comes after makeApp(), so the commands have to look at optIn when they run, not when
    // the application is built.
    app->telemetry().optIn = true;
    for (const Row& row : rows) {
        // Marks add up over the loop: has_features() turns true with the first row, and each later
        // row is told by its own flag.
        row.command();
        ASSERT_TRUE(app->telemetry().sessionEnd().has_features()) << row.name;
        EXPECT_TRUE((app->telemetry().sessionEnd().features().*row.field)()) << row.name;
    }
}

// A 3D-mouse button runs its command as the key it is bound to: the press marks the feature.
TEST_F(UsageMarks, A3DMouseButtonCommandMarksItsFeature) {
    makeApp();
    auto library = std::make_shared<navlib::testing::ScriptedNavLibrary>();
    ASSERT_TRUE(app->controllers().mouse3DLink.enable(library));
    int keys = 0;
    app->controllers().mouse3DLink.keySink = [&](int, bool) { ++keys; };
    // The shortcut table is keyed by the number that the library sends as text: command "12" finds
    // entry 12, the P key.
    app->commandShortcuts().inForce[12] = int(Qt::Key_P);
    ASSERT_EQ(library->set("commands.activeCommand", std::string("12")), navlib::Status::ok);
    // One command reaches the sink twice, and does so without consent: the shortcut works either
    // way, only the mark depends on optIn.
    EXPECT_EQ(keys, 2);
    EXPECT_FALSE(app->telemetry().sessionEnd().has_features()) << "not agreed: nothing marked";
    app->telemetry().optIn = true;
    ASSERT_EQ(library->set("commands.activeCommand", std::string("12")), navlib::Status::ok);
    ASSERT_TRUE(app->telemetry().sessionEnd().has_features());
    EXPECT_TRUE(app->telemetry().sessionEnd().features().space_mouse_shortcut());
    // Buttons and navigation have separate flags, and a button alone must not count as navigation.
    EXPECT_FALSE(app->telemetry().sessionEnd().features().space_mouse_navigation());
    // The link is reset while the counter its sink refers to still exists; the application belongs
    // to the fixture and outlives this body.
    app->controllers().mouse3DLink.reset();
}

}  // namespace
}  // namespace kestrix
