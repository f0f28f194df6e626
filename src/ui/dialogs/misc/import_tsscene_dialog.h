// The question a dropped or imported scene asks while the drop preference says to ask: open it
// in place of the current scene, merge it at the origin, or merge it placed at the drop
// position, with the merge's parts and a "Do not ask again" that makes the answer the preference.
#pragma once

#include "src/ui/dialogs/dialog_base.h"

class AppProps;
class QCheckBox;
class QPushButton;

namespace kestrix {

// The preference dropBehavior.
enum DropBehavior : int { kDropAsk = 0, kDropOpen = 1, kDropMerge = 2, kDropPlace = 3 };
// The dialog's answer; note that it numbers Place and Merge the other way round.
enum ImportDialogResult : int { kImportCancelled = 0, kImportOpen = 1, kImportPlace = 2, kImportMerge = 3 };

class TamiroImportTssceneDialog : public TamiroDarkDialog {
    Q_OBJECT

public:
    // dropped: Open, Place and Merge; otherwise Import alone.
    TamiroImportTssceneDialog(QWidget* parent, AppProps* props, bool dropped);

    // The answer the caller reads after the modal run.
    int answer = kImportCancelled;

    QCheckBox* camerasBox;
    QCheckBox* geometryBox;
    QCheckBox* lightsBox;
    QCheckBox* materialsBox;
    QCheckBox* loopBox;
    QCheckBox* doNotAskBox;
    QPushButton* openButton = nullptr;
    QPushButton* placeButton = nullptr;
    QPushButton* mergeButton = nullptr;  // "Import" when not dropped
    QPushButton* cancelButton;

private:
    void finish(int chosen);

    AppProps* m_props;
};

// The dropBehavior a "Do not ask again" answer stores.
int dropBehaviorForAnswer(int answer);

// The application's import question: the dialog run modally over parent, its answer.
int askSceneImport(QWidget* parent, AppProps* props, bool dropped);

}  // namespace kestrix
