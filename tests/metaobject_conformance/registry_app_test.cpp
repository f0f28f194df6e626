// The application object, the main window and its small classes.
#include <QWebEnginePage>
#include <memory>

#include "src/app/tamiro_app.h"
#include "src/app/testdata/fake_app_services.h"
#include "src/preferences/app_props.h"
#include "src/preferences/scene_props.h"
#include "src/ui/widgets/dark_dialog.h"
#include "src/ui/window/astrel_browser_view.h"
#include "src/ui/window/tamiro_main_window.h"
#include "src/ui/window/window_companions.h"
#include "tests/metaobject_conformance/conformance_registry.h"

namespace kestrix::conformance {
namespace {

// Registers the application, the main window and smaller UI classes under the names their golden
// tables use. Four of the five come with a factory for a live object, which checkAgainstTable
// calls. Where the object depends on others, a holder struct owns them together, and the returned
// pointer shares ownership of the holder while pointing at the QObject.
struct AppWithMachine {
    testing::FakeMachine machine;
    std::unique_ptr<TamiroApp> app;
};

struct WindowWithProps {
    // Declared before the window, which gets their addresses: members are destroyed in reverse
    // order, so the window goes first.
    AppProps appProps;
    SceneProps sceneProps;
    std::unique_ptr<TamiroQMainWindow> window;
};

const ConformanceRegistrar kTamiroApp("TamiroApp", &TamiroApp::staticMetaObject, [] {
    auto holder = std::make_shared<AppWithMachine>();
    holder->app = std::make_unique<TamiroApp>(testing::fakeAppServices(holder->machine));
    // The aliasing constructor: it points at the app but counts references on the holder, so the
    // machine lives as long as the app is in use.
    return std::shared_ptr<QObject>(holder, holder->app.get());
});

const ConformanceRegistrar kMainWindow("TamiroQMainWindow", &TamiroQMainWindow::staticMetaObject, [] {
    auto holder = std::make_shared<WindowWithProps>();
    holder->window = std::make_unique<TamiroQMainWindow>(nullptr, &holder->appProps, &holder->sceneProps);
    return std::shared_ptr<QObject>(holder, holder->window.get());
});

const ConformanceRegistrar kDarkDialog("TamiroDarkDialog", &TamiroDarkDialog::staticMetaObject, [] {
    return std::shared_ptr<QObject>(std::make_shared<TamiroDarkDialog>());
});

const ConformanceRegistrar kWorkInProgress("WorkInProgressPopup", &WorkInProgressPopup::staticMetaObject, [] {
    return std::shared_ptr<QObject>(std::make_shared<WorkInProgressPopup>(QString("Working"), nullptr));
});

// No instance: a web page needs the WebEngine process, and the table asks qt_metacast nothing.
const ConformanceRegistrar kWebPage("SameWebEnginePage", &SameWebEnginePage::staticMetaObject);

}  // namespace
}  // namespace kestrix::conformance
