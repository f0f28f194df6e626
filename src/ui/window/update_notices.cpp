// What the window shows of the update check: a question when the user asked for the check, a
// clickable notice in the top bar otherwise. Only web addresses are opened from a notice.
#include <QCoreApplication>
#include <QHBoxLayout>
#include <QUrl>
#include <QVersionNumber>
#include <utility>

#include "sdkutils/log/log.h"
#include "src/app/app_message_box.h"
#include "src/ui/widgets/styled_controls.h"
#include "src/ui/window/home_screen_link.h"
#include "src/ui/window/tamiro_main_window.h"
#include "src/ui/window/web_links.h"
#include "src/ui/window/window_util.h"

namespace kestrix {

namespace {

constexpr int kButtonOpen = 0x2000;

// Takes a tag out of the top bar's notice row, at once from view.
void dropTag(QWidget* topBar, QWidget* tag) {
    if (topBar)
        if (auto* row = topBar->findChild<QHBoxLayout*>(QStringLiteral("updateNoticeRow")))
            row->removeWidget(tag);
    tag->hide();
    tag->deleteLater();
}

}  // namespace

void HomeScreenLink::checkForUpdates() {
    m_interactiveUpdateCheck = true;
    Q_EMIT m_window.updateCheckRequested();
}

void HomeScreenLink::showUpdateAvailable(const QString& name, const QString& url) {
    QWidget* topBar = m_window.panels().topBar;
    auto* row = topBar ? topBar->findChild<QHBoxLayout*>(QStringLiteral("updateNoticeRow")) : nullptr;
    // The notice comes from a document fetched over plain HTTP: a download page that is not a
    // web address is shown without a way to open it.
    const QUrl page(url, QUrl::TolerantMode);
    const bool openable = mayOpenExternally(page);
    if (!openable)
        logWarning("The update notice's download page \"%s\" is not a web address; it is not offered.",
                   url.toUtf8().constData());
    // The question's answer: the answers after it, not asked for, come as the tag.
    if (std::exchange(m_interactiveUpdateCheck, false)) {
        if (m_updateLabel) dropTag(topBar, m_updateLabel);
        m_updateLabel = nullptr;
        if (!openable) {
            showAppMessageBox(&m_window, trw("Update check"), name + trw(" available."), kButtonOk,
                              AppMessageKind::Information);
            return;
        }
        const int answer =
            showAppMessageBox(&m_window, trw("Update check"), name + trw(" available.\nOpen download page?"),
                              kButtonOpen | kButtonCancel, AppMessageKind::Question);
        // The page counts as opened only when it was.
        if (answer == kButtonOpen && openExternalUrl(page)) Q_EMIT m_window.updateLinkClicked();
        return;
    }
    if (m_updateLabel) dropTag(topBar, m_updateLabel);
    auto* label = new TamiroClickableLabel(name + trw(" is available"), topBar);
    label->setObjectName(QStringLiteral("updateTag"));
    // The name comes from the fetched document: shown as it is written, never as markup.
    label->setTextFormat(Qt::PlainText);
    if (openable) label->setToolTip(trw("Click to open the download page"));
    m_updateLabel = label;
    if (row) row->addWidget(label, 0);
    label->show();
    connect(label, &TamiroClickableLabel::clicked, &m_window, [this, topBar, label, page, openable] {
        if (!openable) return;
        dropTag(topBar, label);
        if (m_updateLabel == label) m_updateLabel = nullptr;
        if (openExternalUrl(page)) Q_EMIT m_window.updateLinkClicked();
    });
}

void HomeScreenLink::showUpdateNotAvailable() {
    // Nothing newer now: a tag of an earlier answer would still offer a version the server no
    // longer names, beside the box that says this is the latest.
    if (m_updateLabel) dropTag(m_window.panels().topBar, m_updateLabel);
    m_updateLabel = nullptr;
    if (!std::exchange(m_interactiveUpdateCheck, false)) return;
    showAppMessageBox(&m_window, trw("Update check"),
                      trw("No updates found. You are running the latest version."), kButtonOk,
                      AppMessageKind::Information);
}

void HomeScreenLink::showUpdateCheckFailed() {
    if (!std::exchange(m_interactiveUpdateCheck, false)) return;
    showAppMessageBox(&m_window, trw("Update check"),
                      trw("The update check failed: the update server gave no usable answer. Check the "
                          "internet connection and try again later."),
                      kButtonOk, AppMessageKind::Warning);
}

}  // namespace kestrix
