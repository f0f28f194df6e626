#include "src/ui/window/window_companions.h"

#include <QAction>
#include <QApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QMovie>
#include <QPainter>
#include <QPalette>

#include "src/app/build_info.h"
#include "src/ui/window/app_palette.h"

namespace kestrix {

QPixmap composeSplashPixmap(QMovie* background, QMovie* progress, const QPixmap& logo, QFont font,
                            float pixelRatio) {
    if (background) background->jumpToNextFrame();
    if (progress) progress->jumpToNextFrame();
    const QPixmap back = background && background->isValid() ? background->currentPixmap() : QPixmap(1280, 596);
    const QPixmap bar = progress ? progress->currentPixmap() : QPixmap();
    QPixmap canvas(1280, 720);
    canvas.fill(Qt::black);
    {
        QPainter painter(&canvas);
        painter.setFont(font);
        painter.setPen(Qt::white);
        if (background && background->isValid()) painter.drawPixmap(0, 0, back);
        painter.drawPixmap(0, back.height(), logo);
        if (!bar.isNull()) painter.drawPixmap(0, back.height() + logo.height(), bar);
        const BuildInfo& b = buildInfo();
        const QString version = QStringLiteral("%1.%2.%3").arg(b.versionMajor).arg(b.versionMinor).arg(b.versionPatch);
        painter.drawText(QRect(0, back.height(), canvas.width() - 18, logo.height() - 12),
                         Qt::AlignRight | Qt::AlignBottom, version);
    }
    canvas.setDevicePixelRatio(pixelRatio);
    return canvas.scaled(int(640 * pixelRatio), int(360 * pixelRatio), Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
}

bool TamiroSplashScreen::event(QEvent* e) {
    switch (e->type()) {
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonRelease:
        case QEvent::MouseButtonDblClick:
            return true;
        default:
            return QSplashScreen::event(e);
    }
}

WorkInProgressPopup::WorkInProgressPopup(const QString& text, QWidget* parent) : QDialog(parent) {
    auto* layout = new QHBoxLayout(this);
    m_label = new QLabel(text, this);
    m_label->setStyleSheet(QStringLiteral("color: %1").arg(appPalette().color(QPalette::Highlight).name()));
    layout->addWidget(m_label, 0, Qt::AlignCenter);
    setMinimumSize(240, 80);
}

WorkInProgressPopup::~WorkInProgressPopup() {
    if (m_cursorSet) QApplication::restoreOverrideCursor();
}

void WorkInProgressPopup::showCentered() {
    if (isVisible()) return;
    show();
    if (QWidget* p = parentWidget()) {
        const QPoint centre = p->mapToGlobal(p->rect().center());
        move(centre - QPoint(frameGeometry().width() / 2, frameGeometry().height() / 2));
    }
    if (!m_cursorSet) {
        QApplication::setOverrideCursor(Qt::WaitCursor);
        m_cursorSet = true;
    }
    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
}

void ToolGroup::addAction(QAction* action, bool exclusive) {
    m_actions.push_back(action);
    if (exclusive)
        connect(action, &QAction::triggered, this, &ToolGroup::onTrigger);
    else
        m_nonExclusive.insert(int(m_actions.size()) - 1);
}

void ToolGroup::onTrigger(bool checked) {
    auto* source = qobject_cast<QAction*>(sender());
    if (!checked || !source) return;
    for (size_t i = 0; i < m_actions.size(); ++i) {
        QAction* a = m_actions[i];
        if (a == source || !a->isChecked() || m_nonExclusive.contains(int(i))) continue;
        const bool blocked = a->blockSignals(true);
        a->setChecked(false);
        a->blockSignals(blocked);
    }
}

}  // namespace kestrix
