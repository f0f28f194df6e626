// The scene statistics dialog the window keeps: the offline-render line, the loading line and
// the geometry figures, filled as the application reports them; File > Scene Stats shows it.
#pragma once

#include <QString>

class QWidget;

namespace kestrix {

struct SceneGeometryStats;
class TamiroSceneStatsDialog;

class SceneStatistics {
public:
    // The dialog is made hidden, a child of the window.
    explicit SceneStatistics(QWidget& window);

    TamiroSceneStatsDialog* dialog() const { return m_dialog; }
    void show();
    // The lines as shown; a geometry record whose four counters did not change leaves its
    // line as it is.
    QString offlineSequenceStats() const;
    QString loadStats() const;
    QString geometryStats() const;
    // Null clears the loading line.
    void showLoadInfo(const char* loadInfo);
    void showGeometry(const SceneGeometryStats& stats);

private:
    TamiroSceneStatsDialog* m_dialog;
};

}  // namespace kestrix
