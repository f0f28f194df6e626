// The three pop-ups the settings tool bar opens below itself: camera, navigation and render
// settings (settings_popups.cpp).
#pragma once

#include <QObject>
#include <memory>

class AppProps;
class QAction;
class QHBoxLayout;
class QVariant;
class QVBoxLayout;
class SceneProps;

namespace kestrix {

class AppWindowHost;
class TamiroQMainWindow;
class TamiroToolDialog;
struct SettingsPopups;

// Builds the pop-ups once, as the window's tool windows (the window filters their events), and
// keeps their widgets in step with the preferences and the scene's camera values. Not a widget:
// the pop-ups are top-level tool windows of the window.
class SettingsPopupsCompanion : public QObject {
    Q_OBJECT

public:
    SettingsPopupsCompanion(TamiroQMainWindow& window, AppWindowHost* app, AppProps* appProps, SceneProps* sceneProps);
    ~SettingsPopupsCompanion() override;

    SettingsPopups& widgets() { return *m_popups; }
    // The three pop-ups, hidden; once the tool bars' tool actions and the pause action exist.
    void build();
    // The settings bar's action opens its pop-up below the bar and closes the other two.
    void connectSettingsPopup(QAction* action, TamiroToolDialog* popup, QAction* other1, QAction* other2);
    void closeSettingsPopups();
    // Collisions on or off while the "Collision" action is enabled; false (nothing done) else.
    bool setCollisionsEnabled(bool enabled, bool silent);
    void onNavigationPivotTypeChanged(int type);
    void updateResolutionFilterButton();

private:
    void buildCameraPopup();
    void buildNavigationPopup();
    void buildPivotTypeButton();
    void buildMoveSpeedRow(QVBoxLayout* rows);
    void buildEyeHeightRow(QVBoxLayout* rows);
    void buildCollisionsGroup(QHBoxLayout* eyeRow, QVBoxLayout* rows);
    void buildRenderSettingsPopup();
    void buildHdrButton();
    void buildUpscaleButton();
    void buildResolutionFilterButton();
    void writeSceneProperty(const char* name, bool (SceneProps::*updating)() const, const QVariant& value);

    TamiroQMainWindow& m_window;
    AppWindowHost* m_app;
    AppProps* m_appProps;
    SceneProps* m_sceneProps;
    std::unique_ptr<SettingsPopups> m_popups;
};

}  // namespace kestrix
