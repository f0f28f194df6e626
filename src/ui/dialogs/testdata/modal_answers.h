// Answers the real modal windows a test's code opens: the next message box, menu or file
// dialog is answered by clicking it from a timer, and what it showed is recorded. No box is
// replaced; the code under test runs its own modal loop as a user would see it.
#pragma once

#include <QAbstractButton>
#include <QApplication>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QObject>
#include <QPointer>
#include <QTimer>
#include <deque>
#include <functional>
#include <vector>

#include "src/ui/dialogs/message_box.h"

namespace kestrix::testing {

// What one modal window showed.
struct SeenModal {
    enum Kind { kBox, kMenu, kFile } kind = kBox;
    QString title, text;
    QStringList buttons;      // box buttons in creation order; menu entries; file filters
    QStringList objectNames;  // of the box buttons
    int type = 0;             // a TamiroMessageBox's type, else 0
    QString answered;         // the button, entry or file name chosen ("" closed or cancelled)
};

class ModalAnswers {
public:
    // Each answer is used once, in order: a box's button label ("" closes it without a click),
    // a menu entry's text ("" closes the menu), a file name ("" cancels the dialog).
    explicit ModalAnswers(std::vector<QString> answers = {}) : m_answers(answers.begin(), answers.end()) {
        m_timer.setInterval(5);
        QObject::connect(&m_timer, &QTimer::timeout, [this] { poll(); });
        m_timer.start();
    }
    ~ModalAnswers() { m_timer.stop(); }

    void add(const QString& answer) { m_answers.push_back(answer); }
    const std::vector<SeenModal>& seen() const { return m_seen; }
    bool allUsed() const { return m_answers.empty(); }
    // Unexpected windows (no answer left) are closed and recorded with answered = "<none>".
    int unexpected() const { return m_unexpected; }

private:
    QString next() {
        if (m_answers.empty()) {
            ++m_unexpected;
            return QStringLiteral("<none>");
        }
        QString a = m_answers.front();
        m_answers.pop_front();
        return a;
    }

    void poll() {
        if (QMenu* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget())) {
            answerMenu(menu);
            return;
        }
        QWidget* modal = QApplication::activeModalWidget();
        if (!modal || !modal->isVisible() || modal == m_handled) return;
        if (auto* box = qobject_cast<QMessageBox*>(modal))
            answerBox(box);
        else if (auto* files = qobject_cast<QFileDialog*>(modal))
            answerFile(files);
    }

    void answerBox(QMessageBox* box) {
        m_handled = box;
        SeenModal s;
        s.kind = SeenModal::kBox;
        s.title = box->windowTitle();
        s.text = box->text();
        auto* styled = qobject_cast<TamiroMessageBox*>(box);
        for (QAbstractButton* b : styled ? styled->buttonsInCreationOrder() : box->buttons()) {
            s.buttons << b->text();
            s.objectNames << b->objectName();
        }
        if (styled) s.type = styled->boxType();
        s.answered = next();
        m_seen.push_back(s);
        QAbstractButton* chosen = nullptr;
        for (QAbstractButton* b : box->buttons())
            if (b->text() == s.answered) chosen = b;
        if (chosen)
            chosen->click();
        else
            box->close();
    }

    void answerMenu(QMenu* menu) {
        SeenModal s;
        s.kind = SeenModal::kMenu;
        s.title = menu->title();
        for (QAction* a : menu->actions())
            if (!a->isSeparator()) s.buttons << a->text();
        s.answered = next();
        m_seen.push_back(s);
        QAction* chosen = nullptr;
        for (QAction* a : menu->actions())
            if (a->text() == s.answered) chosen = a;
        if (!chosen) {
            menu->close();
            return;
        }
        // As a user picks it: the entry made active and Return pressed.
        menu->setActiveAction(chosen);
        QKeyEvent key(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
        QCoreApplication::sendEvent(menu, &key);
    }

    void answerFile(QFileDialog* dialog) {
        m_handled = dialog;
        SeenModal s;
        s.kind = SeenModal::kFile;
        s.title = dialog->windowTitle();
        s.text = dialog->directory().absolutePath();
        s.buttons = dialog->nameFilters();
        s.answered = next();
        m_seen.push_back(s);
        if (s.answered.isEmpty() || s.answered == QStringLiteral("<none>")) {
            dialog->reject();
            return;
        }
        // Qt's own dialog: the name typed into its field and accepted as the user would.
        if (auto* field = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"))) field->setText(s.answered);
        dialog->selectFile(s.answered);
        QMetaObject::invokeMethod(dialog, "accept");
    }

    std::deque<QString> m_answers;
    std::vector<SeenModal> m_seen;
    QPointer<QWidget> m_handled;
    QTimer m_timer;
    int m_unexpected = 0;
};

}  // namespace kestrix::testing
