// "Select Render Devices": which GPUs render and in which order, or the application's own
// choice. The renderer uses at most two GPU nodes (a linked group counts up to two); the choice
// takes effect at the next start.
#pragma once

#include <QString>
#include <QVector>
#include <functional>
#include <vector>

#include "src/app/app_services.h"
#include "src/ui/dialogs/dialog_base.h"

class QCheckBox;
class QLabel;
class QListWidget;
class QListWidgetItem;
class QPushButton;

namespace kestrix {

class TamiroApp;

// The GPU nodes the renderer uses at most.
inline constexpr int kMaxRenderNodes = 2;

class TamiroDevicesDialog : public TamiroDarkDialog {
    Q_OBJECT

public:
    TamiroDevicesDialog(TamiroApp* app, QWidget* mainWindow);

    // Fills the list once from the presentation renderer's devices.
    void setDevices(const std::vector<DeviceInfo>& devices);
    // The listed devices that can be checked.
    int usableCount() const;

    QLabel* noteLabel;
    QLabel* warningLabel;
    QCheckBox* automaticBox;
    QListWidget* list;
    QPushButton* upButton;
    QPushButton* downButton;
    QPushButton* applyButton;
    const QString limitMessage;

Q_SIGNALS:
    void deviceSelectionChanged(QVector<int> newSelection);

private Q_SLOTS:
    void onSelectionChange();
    void onOrderChange();
    void onItemChanged(QListWidgetItem* item);
    void onApply();

private:
    void onAutomaticToggled(bool on);

    TamiroApp* m_app;
};

// Runs the dialog the way the window's "Render Devices..." entry asks: shown with the current
// selection in force, modal; true with the applied selection (empty: automatic) in selection.
std::function<bool(QVector<int>& selection)> devicesDialogRunner(TamiroDevicesDialog* dialog);

}  // namespace kestrix
