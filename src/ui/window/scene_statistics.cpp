/*
 * Fills and shows one scene statistics dialog and reads its labels back, so the labels themselves
 * are the only store of the text. The window owns the dialog as its Qt parent, so no method here
 * may run once the window is destroyed.
 */
#include "src/ui/window/scene_statistics.h"

#include <QLabel>

#include "src/ui/dialogs/progress/scene_stats_dialog.h"
#include "src/ui/widgets/dark_title_bar.h"

namespace kestrix {

SceneStatistics::SceneStatistics(QWidget& window) : m_dialog(new TamiroSceneStatsDialog(&window)) {}

void SceneStatistics::show() {
    setDarkTitleBar(m_dialog);
    m_dialog->show();
    // raise() brings an already open dialog to the front, where show() alone changes nothing.
    m_dialog->raise();
    // Without a window manager nobody else gives it the keys: Escape went to the main window.
    m_dialog->activateWindow();
}

QString SceneStatistics::offlineSequenceStats() const { return m_dialog->renderStatsLabel->text(); }
QString SceneStatistics::loadStats() const { return m_dialog->loadStatsLabel->text(); }
QString SceneStatistics::geometryStats() const { return m_dialog->geometryStatsLabel->text(); }

void SceneStatistics::showLoadInfo(const char* loadInfo) {
    m_dialog->loadStatsLabel->setText(QString::fromUtf8(loadInfo ? loadInfo : ""));
}

void SceneStatistics::showGeometry(const SceneGeometryStats& stats) { m_dialog->updateGeometry(stats); }

}  // namespace kestrix
