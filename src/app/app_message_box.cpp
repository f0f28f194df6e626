#include "src/app/app_message_box.h"

#include <QGuiApplication>
#include <QString>
#include <atomic>
#include <cstdio>

#include "sdkutils/log/log.h"
#include "sdkutils/log/process_flags.h"
#include "src/ui/dialogs/message_box.h"

namespace kestrix {

namespace {

// Boxes are raised on the GUI thread alone.
int g_unattended = 0, g_unattendedReports = 0;

// The box's text where nobody could close it: with it open the program would wait for good.
void reportUnanswered(const QString& title, const QString& text, AppMessageKind kind) {
    const QByteArray line = (title + QStringLiteral(": ") + text).toUtf8();
    {
        // Standard error gets the box's own lines below, once.
        const LogOnlyScope logOnly;
        if (kind == AppMessageKind::Alert)
            logError("%s", line.constData());
        else if (kind == AppMessageKind::Information)
            logInfo("%s", line.constData());
        else  // a warning, or a question its asker takes as not answered yes
            logWarning("%s", line.constData());
    }
    std::fprintf(stderr, "%s\n%s\n", title.toUtf8().constData(), text.toUtf8().constData());
    std::fflush(stderr);
}

// The application's styled box; its kinds are the box's types. Where boxes are suppressed (a
// headless job, which nobody watches) the message goes to standard output, as a console run
// prints its own, and is answered as a box closed without a click.
int styledMessageBox(QWidget* parent, const QString& title, const QString& text, int buttons,
                     AppMessageKind kind) {
    if (suppressMessageBoxes) {
        std::printf("%s\n%s\n", title.toUtf8().constData(), text.toUtf8().constData());
        std::fflush(stdout);
        return TamiroMessageBox::kCancelAnswer;
    }
    if (buttons == kButtonOk ? nobodyReadsReports() : nobodyAnswersBoxes()) {
        reportUnanswered(title, text, kind);
        return TamiroMessageBox::kCancelAnswer;
    }
    return TamiroMessageBox::showModal(parent, title, text, buttons, int(kind));
}

std::atomic<AppMessageBoxHandler> g_handler{styledMessageBox};

}  // namespace

bool nobodyAnswersBoxes() { return suppressMessageBoxes || consoleMode || g_unattended > 0; }

bool nobodyReadsReports() { return nobodyAnswersBoxes() || g_unattendedReports > 0; }

bool platformHasNoScreen() {
    if (!qobject_cast<QGuiApplication*>(QCoreApplication::instance())) return true;
    const QString platform = QGuiApplication::platformName();
    return platform == QLatin1String("offscreen") || platform == QLatin1String("minimal");
}

UnattendedBoxes::UnattendedBoxes(bool active, bool reportsOnly)
    : m_count(!active       ? nullptr
              : reportsOnly ? &g_unattendedReports
                            : &g_unattended) {
    if (m_count) ++*m_count;
}

UnattendedBoxes::~UnattendedBoxes() {
    if (m_count) --*m_count;
}

int showAppMessageBox(QWidget* parent, const QString& title, const QString& text, int buttons,
                      AppMessageKind kind) {
    return g_handler.load()(parent, title, text, buttons, kind);
}

AppMessageBoxHandler setAppMessageBoxHandler(AppMessageBoxHandler handler) {
    return g_handler.exchange(handler ? handler : styledMessageBox);
}

}  // namespace kestrix
