// What the window shows of the update check: a question when the user asked for the check, a
// clickable notice in the top bar otherwise. Only web addresses are opened from a notice.
#include <QCoreApplication>
#include <QHBoxLayout>
#include <QUrl>
#include <QVersionNumber>

#include "src/app/app_message_box.h"
#include "src/ui/widgets/styled_controls.h"
#include "src/ui/window/tamiro_main_window.h"
#include "src/ui/window/web_links.h"

namespace kestrix {

namespace {

QString trw(const char* text) { return QCoreApplication::translate("TamiroQMainWindow", text); }

constexpr int kButtonOpen = 0x2000;

}  // namespace

void TamiroQMainWindow::checkForUpdates() {
    m_interactiveUpdateCheck = true;
    emit updateCheckRequested();
}

void TamiroQMainWindow::onUpdateAvailable(const QVersionNumber&, const QString& name, const QString& url) {
    auto* row = m_topBar ? m_topBar->findChild<QHBoxLayout*>(QStringLiteral("updateNoticeRow")) : nullptr;
    if (m_interactiveUpdateCheck) {
        if (m_updateLabel) {
            if (row) row->removeWidget(m_updateLabel);
            m_updateLabel->hide();
            m_updateLabel->deleteLater();
            m_updateLabel = nullptr;
        }
        const int answer = showAppMessageBox(this, trw("Update check"), name + trw(" available.\nOpen download page?"),
                                             kButtonOpen | kButtonCancel, AppMessageKind::Question);
        // Only web addresses leave the program; the page counts as opened only when it was.
        if (answer == kButtonOpen && openExternalUrl(QUrl(url, QUrl::TolerantMode))) emit updateLinkClicked();
        return;
    }
    auto* label = new TamiroClickableLabel(name + trw(" is available"), m_topBar);
    label->setObjectName(QStringLiteral("updateTag"));
    label->setToolTip(trw("Click to to open download page"));
    m_updateLabel = label;
    if (row) row->addWidget(label, 0);
    label->show();
    connect(label, &TamiroClickableLabel::clicked, this, [this, label, url] {
        if (auto* r = m_topBar->findChild<QHBoxLayout*>(QStringLiteral("updateNoticeRow"))) r->removeWidget(label);
        label->hide();
        label->deleteLater();
        if (m_updateLabel == label) m_updateLabel = nullptr;
        if (openExternalUrl(QUrl(url, QUrl::TolerantMode))) emit updateLinkClicked();
    });
}

void TamiroQMainWindow::onUpdateNotAvailable() {
    if (!m_interactiveUpdateCheck) return;
    showAppMessageBox(this, trw("Update check"), trw("No updates found. You are running the latest version."),
                      kButtonOk, AppMessageKind::Information);
}

}  // namespace kestrix
