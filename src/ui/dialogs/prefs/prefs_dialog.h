// The preferences window: five pages of controls, each bound both ways to an application
// preference or, for seven controls of the render page, to an option of the running core's
// post-processing. It holds no values of its own: a change is written at once, and a change made
// anywhere else shows at once. No OK, Cancel or Apply.
#pragma once

#include <QMap>
#include <QString>
#include <QUrl>
#include <functional>
#include <memory>

#include "src/ui/dialogs/dialog_base.h"

class AppProps;
class Ui_PrefsDialog;
namespace nebx {
class PropertyList;
}

namespace kestrix {

class PropertyUILinksManager;
class TamiroApp;

// The interactive denoiser modes as the mode box offers them (index order) and their texts.
struct DenoiserModeEntry {
    const char* text;  // not translated
    int mode;
};
extern const DenoiserModeEntry kDenoiserModeEntries[5];

class TamiroPrefsDialog : public TamiroDarkDialog {
    Q_OBJECT

public:
    // app may be null (no post-processing links); the main window is the parent.
    TamiroPrefsDialog(TamiroApp* app, AppProps* props, QWidget* mainWindow);
    ~TamiroPrefsDialog() override;

    // Before bindProperties: removes or locks the modes the machine cannot run.
    void setDenoiserAvailability(bool nvidiaAvailable, bool intelAvailable);
    // The HDR group is enabled only when the display offers HDR (bit 0 of "hdr_on"'s flags).
    void setHdrAvailable(bool available);
    // Every connection, once; postOptions is the running core's post-processing list (null:
    // the seven linked controls stay unbound).
    void bindProperties(nebx::PropertyList* postOptions);

    Ui_PrefsDialog* form() const { return ui.get(); }
    QString denoiserDescription(int mode) const { return denoiserDescriptions.value(mode); }

    // The address "Learn More..." opens, from KESTRIX_FEEDBACK_PROGRAM_URL when set.
    static QUrl feedbackProgramUrl();

private Q_SLOTS:
    void onDropChoice_internal();
    void setDropChoice(int value);

private:
    void onDenoiserModeChanged();
    void onDenoiserChoiceChanged(int mode);
    void onTelemetryEnabledChanged(bool on);
    void bindAppProps(int firstRow, int lastRow);

    AppProps* props;
    std::unique_ptr<Ui_PrefsDialog> ui;
    TamiroApp* app;
    QMap<int, QString> denoiserDescriptions;
    bool m_neitherDenoiser = false;
};

}  // namespace kestrix
