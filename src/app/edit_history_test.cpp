// The application's two histories: recording, merging and discarding while suspended, the
// captions after each kind of step, undo groups and scene states made as a step.
#include <QCoreApplication>
#include <QTimer>
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "src/app/tamiro_app.h"
#include "src/app/testdata/app_test_support.h"
#include "src/editing/action.h"
#include "src/editing/undo_stack.h"
#include "src/scene_states/scene_state_manager.h"

namespace kestrix {
namespace {

// Counts its lives and steps; merges absorb a newer one of the same key.
struct Probe {
    // alive rises in ProbeAction's constructor and falls in its destructor, so a test reads from
    // it how many actions are still owned by a history or by the test itself. redone and undone
    // count calls, and a redo that fails is counted too.
    int alive = 0, redone = 0, undone = 0;
};

class ProbeAction final : public nebx::Action {
public:
    // The name may be null, which stands for an unnamed step. Key 0, the default, keeps the action
    // out of merging altogether.
    ProbeAction(Probe& probe, const char* name, int key = 0) : m_probe(probe), m_name(name), m_key(key) {
        ++m_probe.alive;
    }
    ~ProbeAction() override { --m_probe.alive; }
    int redo() override {
        ++m_probe.redone;
        return failRedo ? 1 : 0;
    }
    int undo() override {
        ++m_probe.undone;
        return 0;
    }
    // Returns 0 when the newer action is absorbed and 1 when it is refused. With keys 7 and 7 the
    // answer is 0, with 7 and 8 it is 1, and with 0 and 0 it is still 1. An action of another type
    // fails the cast and is refused.
    int merge(const Action* newer) override {
        const auto* n = dynamic_cast<const ProbeAction*>(newer);
        return n && m_key != 0 && n->m_key == m_key ? 0 : 1;
    }
    const char* name() const override { return m_name; }
    // Set from outside after construction, before the action is handed over, to make redo report a
    // failure.
    bool failRedo = false;

private:
    Probe& m_probe;
    const char* m_name;
    int m_key;
};

// The fake window, also noting which kind of step each caption update followed.
class CaptionWindow : public testing::FakeMainWindow {
public:
    explicit CaptionWindow(testing::FakeMachine& m) : FakeMainWindow(m), m_machine(m) {}
    // Writes one journal line per update, for example "scene 0 'Edit' ''". As the caption test's
    // rows show, kind is 0 after a recorded action, 1 after an undo and 2 after a redo.
    void updateUndoRedoActions(int kind, bool camera, const QString& undo, const QString& redo) override {
        m_machine.record(std::string(camera ? "camera " : "scene ") + std::to_string(kind) + " '" +
                         undo.toStdString() + "' '" + redo.toStdString() + "'");
    }

private:
    testing::FakeMachine& m_machine;
};

class UndoIntegration : public testing::AppTest {
protected:
    void SetUp() override {
        AppTest::SetUp();
        AppServices services = testing::fakeAppServices(machine);
        // The factory has to be replaced before the application is built from the services, or the
        // plain fake window would be made and no captions noted.
        services.createMainWindow = [this](TamiroApp&) { return std::make_unique<CaptionWindow>(machine); };
        app = std::make_unique<TamiroApp>(services);
        ASSERT_TRUE(app->init());
        app->idleTimer()->stop();
        // Start-up writes to the journal as well; clearing it lets a test's first captions() call
        // return only what the test caused.
        machine.journal.clear();
    }
    // Picks the caption lines by their prefix, then empties the whole journal. Each call therefore
    // returns only the updates since the previous one, and journal entries of other kinds are
    // dropped with them.
    std::vector<std::string> captions() {
        std::vector<std::string> out;
        for (const std::string& e : machine.journal)
            if (e.rfind("scene ", 0) == 0 || e.rfind("camera ", 0) == 0) out.push_back(e);
        machine.journal.clear();
        return out;
    }
    Probe probe;
};

TEST_F(UndoIntegration, WhileSuspendedActionsAreDeletedAndTheCaptionsStay) {
    app->editing().pushUndoAction(new ProbeAction(probe, "Edit"));
    ASSERT_EQ(captions(), std::vector<std::string>{"scene 0 'Edit' ''"});
    app->editing().undoSuspended = 1;
    app->editing().pushUndoAction(new ProbeAction(probe, "Lost"));
    app->editing().pushUndoAction(new ProbeAction(probe, "Lost camera"), true);
    app->editing().pushOrMergeUndoAction(new ProbeAction(probe, "Lost too"));
    // Four actions were made and three were deleted by the calls that refused them, so the caller
    // must not touch an action after handing it over.
    EXPECT_EQ(probe.alive, 1) << "only the recorded one lives";
    EXPECT_TRUE(captions().empty());
    EXPECT_EQ(app->editing().sceneUndoStack().count(), 1);
    EXPECT_EQ(app->editing().cameraUndoStack().count(), 0);
    app->editing().undoSuspended = 0;
}

TEST_F(UndoIntegration, TheNewestEntryCanAbsorbANewerAction) {
    app->editing().pushOrMergeUndoAction(new ProbeAction(probe, "Drag", 7));
    // The keys match, so the entry already recorded takes this one in and the newer object is
    // deleted: one entry, one living probe.
    app->editing().pushOrMergeUndoAction(new ProbeAction(probe, "Drag", 7));
    EXPECT_EQ(app->editing().sceneUndoStack().count(), 1);
    EXPECT_EQ(probe.alive, 1);
    app->editing().pushOrMergeUndoAction(new ProbeAction(probe, "Other", 8));
    EXPECT_EQ(app->editing().sceneUndoStack().count(), 2);
    // After an undo the newest applied entry is the one offered the merge.
    app->editing().onEditUndo();
    // The index is 1 here, so the merge is offered to "Drag" with key 7 and not to the undone
    // "Other" behind it.
    app->editing().pushOrMergeUndoAction(new ProbeAction(probe, "Drag", 7));
    EXPECT_EQ(app->editing().sceneUndoStack().index(), 1);
    EXPECT_EQ(app->editing().sceneUndoStack().count(), 2) << "absorbed: the undone entry is still there to redo";
    // Key 9 does not match key 7, so the action is recorded at index 1 and "Other" is deleted as
    // the redo tail. "Drag" and "Third" remain.
    app->editing().pushOrMergeUndoAction(new ProbeAction(probe, "Third", 9));
    EXPECT_EQ(app->editing().sceneUndoStack().count(), 2) << "a recorded action drops the redo tail";
    EXPECT_EQ(app->editing().sceneUndoStack().undoName(), "Third");
    EXPECT_EQ(probe.alive, 2);
}

// The rows run in order on the same two histories, so each one starts from what the row before
// left behind; moving or removing a row changes what the later ones expect. An unnamed entry shows
// as a single space, which tells it apart from the empty caption of a history with nothing to
// undo.
TEST_F(UndoIntegration, CaptionsAfterPushUndoAndRedo) {
    const struct {
        const char* step;
        bool camera;
        std::vector<std::string> expected;
    } rows[] = {
        {"undo empty", false, {"scene 1 '' ''"}},
        {"redo empty", true, {"camera 2 '' ''"}},
        {"push named", false, {"scene 0 'Move Objects' ''"}},
        {"push unnamed", false, {"scene 0 ' ' ''"}},
        {"undo", false, {"scene 1 'Move Objects' ' '"}},
        {"undo", false, {"scene 1 '' 'Move Objects'"}},
        {"undo", false, {"scene 1 '' 'Move Objects'"}},
        {"redo", false, {"scene 2 'Move Objects' ' '"}},
        {"push camera", true, {"camera 0 'Move Camera' ''"}},
        {"undo", true, {"camera 1 '' 'Move Camera'"}},
        {"redo", true, {"camera 2 'Move Camera' ''"}},
        {"redo", true, {"camera 2 'Move Camera' ''"}},
    };
    for (const auto& row : rows) {
        // A std::string makes the comparisons below compare the text and not the pointers.
        const std::string step = row.step;
        if (step == "undo empty" || step == "undo")
            app->editing().onEditUndo(row.camera);
        else if (step == "redo empty" || step == "redo")
            app->editing().onEditRedo(row.camera);
        else if (step == "push named")
            app->editing().pushUndoAction(new ProbeAction(probe, "Move Objects"));
        else if (step == "push unnamed")
            app->editing().pushUndoAction(new ProbeAction(probe, nullptr));
        else
            app->editing().pushUndoAction(new ProbeAction(probe, "Move Camera"), true);
        EXPECT_EQ(captions(), row.expected) << step;
    }
    // Two scene undos and one camera undo found an entry. The undo on the empty history and the
    // third one in a row at the bottom still update the captions but run nothing.
    EXPECT_EQ(probe.undone, 3);
    EXPECT_EQ(probe.redone, 2) << "recording runs nothing; redo runs the entry";
}

TEST_F(UndoIntegration, AGroupRecordsItsPendingActionWhenItCloses) {
    app->editing().onBeginUndoGroup("Paste");
    EXPECT_TRUE(app->editing().undoGroupOpen());
    app->editing().onEndUndoGroup();
    EXPECT_FALSE(app->editing().undoGroupOpen());
    EXPECT_EQ(app->editing().sceneUndoStack().count(), 0) << "an empty group records nothing";

    app->editing().onBeginUndoGroup("Paste");
    // The second argument asks for the action to be executed when the group closes; until then it
    // is only held.
    app->editing().setPendingGroupAction(new ProbeAction(probe, "Paste"), true);
    app->editing().onEndUndoGroup();
    EXPECT_EQ(probe.redone, 1) << "executed on close";
    EXPECT_EQ(app->editing().sceneUndoStack().undoName(), "Paste");
    EXPECT_EQ(captions(), std::vector<std::string>{"scene 0 'Paste' ''"});

    // Not executed, and a failing one is dropped.
    app->editing().onBeginUndoGroup("Again");
    app->editing().setPendingGroupAction(new ProbeAction(probe, "Again"), false);
    app->editing().onEndUndoGroup();
    EXPECT_EQ(probe.redone, 1);
    EXPECT_EQ(app->editing().sceneUndoStack().count(), 2);
    auto* failing = new ProbeAction(probe, "Broken");
    failing->failRedo = true;
    app->editing().onBeginUndoGroup("Broken");
    // The pointer is kept only to set failRedo beforehand. Once the group closes, the failed
    // action has been deleted, which leaves "Paste" and "Again" as the two alive.
    app->editing().setPendingGroupAction(failing, true);
    app->editing().onEndUndoGroup();
    EXPECT_EQ(app->editing().sceneUndoStack().count(), 2);
    EXPECT_EQ(probe.alive, 2);
}

TEST_F(UndoIntegration, ASceneStateIsMadeAsOneStepOrHandedBack) {
    nebx::SceneStateManager& states = app->sceneStatesController().manager();
    const size_t before = states.states.size();
    // With true as the last argument the step goes into the history and null comes back. With
    // false, as further down, the executed action is returned and the caller owns it.
    EXPECT_EQ(app->editing().createSceneStateWithUndo("Evening", int(before), true), nullptr);
    ASSERT_EQ(states.states.size(), before + 1);
    EXPECT_EQ(states.states[before].name, "Evening");
    EXPECT_EQ(app->editing().sceneUndoStack().undoName(), "Create Scene State");
    app->editing().onEditUndo();
    EXPECT_EQ(states.states.size(), before);
    app->editing().onEditRedo();
    EXPECT_EQ(states.states.size(), before + 1);

    std::unique_ptr<nebx::Action> held(app->editing().createSceneStateWithUndo("Night", int(before + 1), false));
    ASSERT_TRUE(held);
    EXPECT_EQ(states.states.size(), before + 2) << "executed";
    EXPECT_EQ(app->editing().sceneUndoStack().count(), 1) << "but not recorded";
    // The history knows nothing of this step, so only the holder of the action can take the state
    // out again.
    held->undo();
    EXPECT_EQ(states.states.size(), before + 1);
}

}  // namespace
}  // namespace kestrix
