// kestrix: the main program, with its main window.
#include "src/app/application_main.h"
#include "src/app/tamiro_app.h"
#include "src/ui/window/astrel_browser_view.h"
#include "src/ui/window/tamiro_main_window.h"

namespace {
// Handed to processEntry as a callback; its untyped second argument is the nullptr that main
// passes, so it stays unnamed.
int runKestrix(kestrix::EntryContext& context, void*) {
    kestrix::AppServices services = kestrix::defaultAppServices();
    services.createMainWindow = [](kestrix::TamiroApp& app) {
        return kestrix::createTamiroMainWindow(app.windowHost());
    };
    kestrix::installAstrelBrowserView();
    // The services are moved away here, so nothing after this line may read them.
    return kestrix::runApplication(context, std::move(services));
}
}  // namespace

int main(int argc, char** argv) {
    return kestrix::processEntry(argc, argv, runKestrix, nullptr, kestrix::answerBeforeStart);
}
