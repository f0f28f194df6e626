/*
 * Shows VerrinLib's assert model as a modal Qt dialog and returns the pressed button's id to the
 * library. The model's UTF-16 texts become a label, a read-only report and one push button per
 * entry; each button ends exec() with its own id. Without a widget application, or off its thread,
 * nothing is shown and the answer is kAssertDismiss.
 */
#include "src/app/verrin_assert_dialog.h"

#include <QApplication>
#include <QDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QThread>
#include <QSize>
#include <QVBoxLayout>

#include "sources/VerrinLib/common/assert.h"

namespace kestrix {

namespace {

QString assertText(const Verrin::String& text) { return QString::fromUtf16(text.text(), text.length()); }

}  // namespace

int32_t showVerrinAssertDialog(const Verrin::AssertDialogModel& model) {
    // The cast also fails when there is no application at all, so it must come before the thread
    // comparison, which dereferences the instance.
    if (!qobject_cast<QApplication*>(QCoreApplication::instance()) ||
        QThread::currentThread() != QCoreApplication::instance()->thread())
        return Verrin::kAssertDismiss;
    QDialog dialog;
    dialog.setObjectName(QStringLiteral("verrinAssertDialog"));
    dialog.setWindowTitle(assertText(model.title));
    auto* layout = new QVBoxLayout(&dialog);
    auto* intro = new QLabel(assertText(model.introduction));
    intro->setWordWrap(true);
    layout->addWidget(intro);
    auto* report =
        new QPlainTextEdit(assertText(model.report).replace(QStringLiteral("\r\n"), QStringLiteral("\n")));
    report->setReadOnly(true);
    report->setLineWrapMode(QPlainTextEdit::NoWrap);
    // As high as the report's lines and one more, as wide as its longest line (up to a limit).
    const QStringList lines = report->toPlainText().split(QLatin1Char('\n'));
    int widest = 0;
    for (const QString& line : lines) widest = qMax(widest, report->fontMetrics().horizontalAdvance(line));
    report->setMinimumHeight((lines.size() + 1) * report->fontMetrics().lineSpacing());
    // A widest line of 500 pixels gives 524, one of 990 stops at 1000 and scrolls, as wrapping is
    // off.
    report->setMinimumWidth(qMin(widest + 24, 1000));
    layout->addWidget(report);
    auto* buttons = new QHBoxLayout;
    for (const Verrin::AssertDialogButton& button : model.buttons) {
        // No length is passed, so the caption must end in a zero.
        auto* push = new QPushButton(QString::fromUtf16(button.caption));
        push->setMinimumWidth(button.width);
        // Buttons in a QDialog are auto-default otherwise, and Enter could press one unintended.
        push->setAutoDefault(false);
        QObject::connect(push, &QPushButton::clicked, &dialog,
                         [&dialog, id = button.id] { dialog.done(id); });
        buttons->addWidget(push);
    }
    layout->addLayout(buttons);
    // The model's size at least; Qt's fonts may need more room for the captions and the report.
    dialog.resize(dialog.sizeHint().expandedTo(QSize(model.clientWidth, model.clientHeight)));
    const int pressed = dialog.exec();
    // Closing the window dismisses.
    return pressed >= Verrin::kAssertDismiss && pressed <= Verrin::kAssertKillApp ? pressed
                                                                                  : Verrin::kAssertDismiss;
}

}  // namespace kestrix
