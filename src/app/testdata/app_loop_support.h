// Tests: a started application on the recording stand-ins whose idle tick is the application's
// own, with the idle timer stopped so that each test drives the ticks itself.
#pragma once

#include <QCoreApplication>
#include <QImage>
#include <QTimer>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "src/app/app_renderer_services.h"
#include "src/app/gpu_devices.h"
#include "src/app/scene_states_controller.h"
#include "src/app/testdata/app_test_support.h"
#include "src/preferences/app_props.h"
#include "src/scene_states/scene_state_manager.h"

namespace kestrix::testing {

// The stand-in services with the real presentation renderer (on the software GPU), without the
// idle timer's ticks: tests step the frames.
inline AppServices presentingServices(FakeMachine& machine) {
    AppServices services = fakeAppServices(machine);
    services.idleTick = nullptr;
    services.createRenderer = createAppRenderer;
    return services;
}

// The same with the real hub and devices too.
inline AppServices realCoreServices(FakeMachine& machine) {
    AppServices services = presentingServices(machine);
    services.createHub = createTamiroHub;
    services.devices = gpuDeviceEnumeration();
    return services;
}

// The application's final image at its render resolution.
inline QImage finalImage(TamiroApp& app) {
    const QSize size = app.renderSettings().renderResolution();
    QImage image(size, QImage::Format_ARGB32);
    EXPECT_TRUE(app.core()->copyFinalImage(image.bits(), size.width(), size.height()));
    return image;
}

// Saved as file in the folder the environment variable names, when it names one.
inline void keepImage(const QImage& image, const char* folderVariable, const QString& file) {
    if (const char* dir = std::getenv(folderVariable)) image.save(QString(dir) + "/" + file);
}

class AppLoopTest : public AppTest {
protected:
    void SetUp() override {
        AppTest::SetUp();
        machine.adapters = {fakeAdapter("nv")};
    }

    // The application started on these services with its idle timer stopped; the journal holds
    // what comes after the start. One started before ends first, as the program's one would:
    // it gives back the process's log handler and sub-state recorder that it took, which the
    // new one takes after it.
    TamiroApp& startOn(const AppServices& services) {
        app.reset();
        app = std::make_unique<TamiroApp>(services);
        EXPECT_TRUE(app->init());
        app->idleTimer()->stop();
        machine.journal.clear();
        return *app;
    }
    TamiroApp& start() {
        AppServices services = fakeAppServices(machine);
        services.idleTick = nullptr;
        live = std::make_shared<FakeLiveLink>(machine);
        services.liveLink = live;
        return startOn(services);
    }

    // The journal entries that start with prefix, in order.
    std::vector<std::string> entries(const std::string& prefix) const {
        std::vector<std::string> out;
        for (const std::string& e : machine.journal)
            if (e.rfind(prefix, 0) == 0) out.push_back(e);
        return out;
    }
    bool journalHas(const std::string& entry) const {
        for (const std::string& e : machine.journal)
            if (e == entry) return true;
        return false;
    }
    // The names of the scene states, in their order.
    std::vector<std::string> stateNames() const {
        std::vector<std::string> names;
        for (const auto& s : app->sceneStatesController().manager().states)
            names.push_back(s.name.toStdString());
        return names;
    }

    template <typename T, typename... Args>
    std::shared_ptr<T> queue(Args&&... args) {
        auto task = std::make_shared<T>(std::forward<Args>(args)...);
        app->enqueueTask(task);
        return task;
    }
    std::shared_ptr<OfflineRenderTaskInfo> queueStill(const char* file, int samples) {
        auto job = std::make_shared<OfflineRenderTaskInfo>(-1);
        job->outputFile = file;
        job->samples = samples;
        app->enqueueTask(job);
        return job;
    }

    void ticks(int n) {
        for (int i = 0; i < n; ++i) app->onIdleTick();
    }

    // Runs the event loop with the idle timer until the application ends it; a loop that never
    // ends fails with 99 after a generous bound instead of hanging the suite.
    int runUntilExit() {
        app->idleTimer()->start(0);
        QTimer guard;
        guard.setSingleShot(true);
        QObject::connect(&guard, &QTimer::timeout, [] { QCoreApplication::exit(99); });
        guard.start(60000);
        return QCoreApplication::exec();
    }

    std::shared_ptr<FakeLiveLink> live;
};

}  // namespace kestrix::testing
