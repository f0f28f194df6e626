/*
 * Runs the application on fake services but with its own scene states, and checks the batch start
 * and end tasks and the sun key slots when there is no light. Tasks are queued first and carried
 * out by explicit processTasks calls, so the checks look at the states right after a known step.
 * The state captured for a batch shows up as one more entry in the state list until the end task
 * undoes it.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "src/animation/app_timeline.h"
#include "src/app/tamiro_app.h"
#include "src/app/testdata/app_loop_support.h"
#include "src/scene_states/scene_state_manager.h"

namespace kestrix {
namespace {

using testing::AppLoopTest;

const QString kNone = "NONE";

// The application with its own scene states in place of the recording stand-in.
class AppSceneStatesTest : public AppLoopTest {
protected:
    TamiroApp& startWithOwnStates() {
        AppServices services = fakeAppServices(machine);
        services.idleTick = nullptr;
        services.sceneEditing = nullptr;
        app = std::make_unique<TamiroApp>(services);
        EXPECT_TRUE(app->init());
        // Stopped so that no idle tick comes between the test's own steps.
        app->idleTimer()->stop();
        machine.journal.clear();
        return *app;
    }
    std::vector<std::string> stateNames() const {
        std::vector<std::string> names;
        for (const auto& s : app->sceneStates().states) names.push_back(s.name.toStdString());
        return names;
    }
};

TEST_F(AppSceneStatesTest, ABatchFromTheQueueReturnsToTheStateItTookNotAUserStateOfTheSameName) {
    startWithOwnStates();
    nebx::SceneStateManager& states = app->sceneStates();
    // This state has the same name the batch capture gets, so finding the captured one by name
    // alone could hit the wrong entry.
    states.insertState(0, nebx::FiveNames{kNone, kNone, kNone, kNone, kNone}, "CURRENT");
    states.insertState(1, nebx::FiveNames{kNone, kNone, kNone, kNone, kNone}, "Day");
    states.currentStateName = "Day";

    // An end without a start changes nothing.
    queue<EndBatchTaskInfo>();
    app->processTasks();
    EXPECT_EQ(stateNames(), (std::vector<std::string>{"CURRENT", "Day"}));

    queue<StartBatchTaskInfo>();
    app->processTasks();
    EXPECT_TRUE(app->batchActive());
    EXPECT_EQ(stateNames(), (std::vector<std::string>{"CURRENT", "Day", "CURRENT"}));
    // A second start keeps the state taken first.
    queue<StartBatchTaskInfo>();
    // The queue reaches the states by name.
    queue<SetSceneStateTaskInfo>("Day");
    app->processTasks();
    EXPECT_EQ(stateNames(), (std::vector<std::string>{"CURRENT", "Day", "CURRENT"}));

    queue<EndBatchTaskInfo>();
    app->processTasks();
    EXPECT_FALSE(app->batchActive());
    // The order tells which CURRENT went: removing the one at index 0 would leave Day, CURRENT.
    EXPECT_EQ(stateNames(), (std::vector<std::string>{"CURRENT", "Day"}));
    EXPECT_EQ(states.currentStateName, "Day");
    EXPECT_TRUE(app->taskQueue().empty());
}

TEST_F(AppSceneStatesTest, SunKeySlotsWithoutALightMakeNoKeyAndShowNothing) {
    startWithOwnStates();
    app->onSunGeoAnimationToggled(0, true);
    app->onSunGeoAnimationToggled(-1, true);
    EXPECT_EQ(app->timeline().sun.sunKeys.count(), 0);
    app->onSunGeoAnimationUpdated(0, true);
    // With position 0, rfind matches only at the start of an entry.
    for (const std::string& e : machine.journal) EXPECT_EQ(e.rfind("status", 0), std::string::npos) << e;
}

}  // namespace
}  // namespace kestrix
