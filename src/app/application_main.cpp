#include "src/app/application_main.h"

#include <locale.h>
#include <unistd.h>

#include <QApplication>
#include <QFile>
#include <QGuiApplication>
#include <QIcon>
#include <QPalette>
#include <QThread>
#include <QThreadPool>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <utility>

#include "platform/os/crash_handler.h"
#include "platform/os/process.h"
#include "platform/os/process_exit.h"
#include "platform/os/usable_processors.h"
#include "sdkutils/base/paths.h"
#include "sdkutils/log/process_flags.h"
#include "src/app/app_message_box.h"
#include "src/app/command_line.h"
#include "src/app/native_paths.h"
#include "src/app/system_message_box.h"
#include "src/app/tamiro_app.h"
#include "src/app/verrin_event_loop.h"

namespace kestrix {

namespace {

// What Qt's own end may take once the application and the networking library are gone.
constexpr int kQtEndBoundMs = 1000;

// Without a display a job runs on the offscreen platform rather than failing to start: console
// and batch runs on machines without a desktop.
void chooseHeadlessPlatformWithoutDisplay() {
    if (!canShowWindows()) ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
}

// The dark palette of the application's windows.
QPalette darkPalette() {
    QPalette p;
    const QColor window(45, 45, 48), base(30, 30, 30), text(220, 220, 220), highlight(0, 122, 204);
    p.setColor(QPalette::Window, window);
    p.setColor(QPalette::WindowText, text);
    p.setColor(QPalette::Base, base);
    p.setColor(QPalette::AlternateBase, window);
    p.setColor(QPalette::ToolTipBase, base);
    p.setColor(QPalette::ToolTipText, text);
    p.setColor(QPalette::Text, text);
    p.setColor(QPalette::Button, window);
    p.setColor(QPalette::ButtonText, text);
    p.setColor(QPalette::Highlight, highlight);
    p.setColor(QPalette::HighlightedText, Qt::white);
    p.setColor(QPalette::Disabled, QPalette::Text, QColor(120, 120, 120));
    p.setColor(QPalette::Disabled, QPalette::ButtonText, QColor(120, 120, 120));
    return p;
}

QtMessageHandler previousMessageHandler = nullptr;
TamiroApp* runningApp = nullptr;  // while its event loop may run

// Qt's X11 platform says this, and ends the process with exit(1) right after, when the
// connection to the X server breaks (the server ended).
constexpr int kLostDisplayExitCode = 1;
bool tellsOfLostDisplay(QtMsgType type, const QString& text) {
    return type == QtWarningMsg && text.startsWith(QLatin1String("The X11 connection broke"));
}

void onQtMessage(QtMsgType type, const QMessageLogContext& where, const QString& text) {
    // The offscreen platform warns each time a window asks what it cannot do (a parent, size
    // hints): nobody looks at those windows, so the warnings say nothing to the user of a job.
    if (type == QtWarningMsg && text.startsWith(QLatin1String("This plugin does not support ")) &&
        QGuiApplication::platformName() == QLatin1String("offscreen"))
        return;
    previousMessageHandler(type, where, text);
    // On the GUI thread, whose event processing found the connection broken. Qt's exit would
    // run the destructors of every static object while the program's threads (the devices'
    // queues, the servers, the encoders) still run and may use them: the process ends here
    // instead, with Qt's exit code, once the application has done what needs no screen.
    if (runningApp && tellsOfLostDisplay(type, text) && QThread::currentThread() == runningApp->thread()) {
        std::exchange(runningApp, nullptr)->endWithoutDisplay();
        std::fflush(nullptr);
        ::_exit(kLostDisplayExitCode);
    }
}

std::string networkingFolder() {
    std::string exe;
    kxos::currentExecutablePath(exe);
    const TsUtils::CharString folder = TsUtils::getFileDirectory(exe.c_str());
    return TsUtils::joinPath(folder.c_str(), "networking").c_str();
}

// Started from a desktop launcher the window's user reads no terminal: the command line's
// error is shown in a box as well, where one can be seen. A platform that shows nothing
// (offscreen, minimal) has nobody to close it, and a display that cannot be opened ends the run
// with the command line's exit code, the error told on the terminal alone. The usage went to
// the terminal the box's reader does not see: the box says where to find it.
void showCommandLineErrorBox(const QString& error, int exitCode) {
    const QByteArray platformName = qgetenv("QT_QPA_PLATFORM").split(':').front();
    if (error.isEmpty() || !canShowWindows() || platformName == "offscreen" || platformName == "minimal")
        return;
    const QuietPlatformFailure quiet(exitCode);
    const QString text = error + "\nRun 'kestrix -help' in a terminal for the options.";
    showSystemMessageBox("Command line error", text.toUtf8().constData(), MessageBoxIcon::Error,
                         MessageBoxButtons::Ok);
}

}  // namespace

int answerBeforeStart(const EntryContext& context) {
    QStringList arguments;
    for (int i = 0; i < context.argc; ++i) arguments << pathFromBytes(context.argv[i]);
    // A job tells its command-line errors once its log is open, which keeps them; the window's
    // would wait on the instance question or a box, or fail for the display, before naming them.
    const bool window = !consoleMode && !context.headless;
    QString error;
    const int answered =
        answerCommandLineAlone(arguments, pathFromBytes(context.commandLine.c_str()), window, &error);
    if (answered > 0 && window) showCommandLineErrorBox(error, answered);
    if (answered >= 0) return answered;
    // The window would open on the offscreen platform, where nobody sees it and nothing ends it.
    if (window && !canShowWindows()) {
        std::fprintf(stderr,
                     "kestrix: cannot open a display: DISPLAY is not set; the window needs a running "
                     "desktop or X server (Xvfb), and kestrix_console renders jobs without one\n");
        return 1;
    }
    return -1;
}

int runApplication(EntryContext& context, const AppServices& services) {
    chooseHeadlessPlatformWithoutDisplay();
    QApplication::setAttribute(Qt::AA_EnableHighDpiScaling, true);
    QApplication::setAttribute(Qt::AA_UseHighDpiPixmaps, true);
    QApplication::setAttribute(Qt::AA_DontCreateNativeWidgetSiblings, true);

    // Qt does not see the real command line; the application parses it.
    static int argc = 1;
    static char name[] = "app";
    static char* argv[] = {name, nullptr};
    int exitCode = 0;
    {
        // Qt's end waits for the host-name look-ups still running, without a limit: one that a
        // slow name server holds (an upload abandoned at the end) would keep the process from
        // ending long after everything of ours is gone.
        kxos::ExitDeadline qtEnd;
        kxos::ExitDeadline teardownAfterCrash;
        QApplication application(argc, argv);
        // Qt sizes its pool, over which its image conversions and scaling fan out, from every
        // processor of the machine; taskset or a container's CPU set or quota allow fewer.
        QThreadPool::globalInstance()->setMaxThreadCount(kxos::usableProcessorCount());
        // Nobody can close a box on a platform without a screen: the program's boxes are logged.
        const UnattendedBoxes screenless(platformHasNoScreen());
        previousMessageHandler = qInstallMessageHandler(onQtMessage);
        // Qt takes the user's locale for the C library; numbers in logs and output keep '.'.
        ::setlocale(LC_NUMERIC, "C");
        application.setProperty("separate_log_file", context.separateLogFile);
        // The icon comes with the main window's resources; a build without them keeps Qt's.
        const QString icon = ":/res/icons/main_app_icon_green.svg";
        if (QFile::exists(icon)) application.setWindowIcon(QIcon(icon));
        application.setPalette(darkPalette());
        // A style sheet that cannot be read leaves the default style.
        QFile styleSheet(":/res/tamiro_style.qss");
        if (styleSheet.open(QIODevice::ReadOnly))
            application.setStyleSheet(QString::fromUtf8(styleSheet.readAll()));
        QApplication::setEffectEnabled(Qt::UI_AnimateTooltip, false);
        QCoreApplication::setApplicationName("Kestrix");
        QCoreApplication::setOrganizationName("Morvek Group");
        // Before the application object: the GUI thread owns the library's executor, and the
        // library outlives everything the application builds on it.
        const VerrinEventLoop verrin;

        std::string error;
        if (!services.networking.initializeDefault ||
            services.networking.initializeDefault(networkingFolder(), error)) {
            auto app = std::make_unique<TamiroApp>(services);
            runningApp = app.get();
            QStringList arguments;
            // Paths keep their bytes, UTF-8 or not.
            for (int i = 0; i < context.argc; ++i) arguments << pathFromBytes(context.argv[i]);
            app->setProcessArguments(arguments);
            app->run(exitCode, context.commandLine.c_str());
            // After a crash the teardown runs on what the crash left behind: a lock the crashed
            // code held is never released, and waiting for it would keep the process for ever.
            if (exitCode == -1 && kxos::crashDumpAttempted())
                teardownAfterCrash.arm(exitCode, services.teardownAfterCrashMs);
            runningApp = nullptr;
            app.reset();
        } else {
            if (consoleMode)
                std::printf("%s\n%s\n", "Morvek Kestrix", error.c_str());
            else
                showSystemMessageBox("Morvek Kestrix", error.c_str(), MessageBoxIcon::Error,
                                     MessageBoxButtons::Ok);
            exitCode = 250;
        }
        if (services.networking.deinitialize) services.networking.deinitialize(true);
        qInstallMessageHandler(previousMessageHandler);
        qtEnd.arm(exitCode, kQtEndBoundMs);
    }
    return exitCode;
}

}  // namespace kestrix
