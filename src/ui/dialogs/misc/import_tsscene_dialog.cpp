/*
 * Builds the modal question shown before a scene is opened, placed or merged, and turns the button
 * pressed into a result code. The constructor lays out one of two forms and fills the boxes from
 * the shared preferences object, which the boxes then write to directly. An answer button goes
 * through finish, which records the result, optionally stores it as the standing drop preference,
 * and closes the dialog. askSceneImport wraps the whole run and hands back only the result, so the
 * filter choices travel through the preferences instead.
 */
#include "src/ui/dialogs/misc/import_tsscene_dialog.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QPushButton>

#include "src/preferences/app_props.h"
#include "src/ui/widgets/panel_blocks.h"

namespace kestrix {

// The two enums can't be cast into each other: kImportPlace is 2 but becomes kDropPlace, 3, while
// kImportMerge is 3 and becomes kDropMerge, 2. A cancelled or unknown answer falls back to
// kDropAsk, so the question keeps being asked.
int dropBehaviorForAnswer(int answer) {
    switch (answer) {
        case kImportOpen:
            return kDropOpen;
        case kImportPlace:
            return kDropPlace;
        case kImportMerge:
            return kDropMerge;
        default:
            return kDropAsk;
    }
}

TamiroImportTssceneDialog::TamiroImportTssceneDialog(QWidget* parent, AppProps* props, bool dropped)
    : TamiroDarkDialog(parent), m_props(props) {
    setWindowTitle(dropped ? tr("Open or merge scene?") : tr("Import scene?"));
    auto* grid = new QGridLayout(this);
    grid->setSpacing(8);

    auto* top = new QHBoxLayout;
    auto* icon = new QLabel(this);
    icon->setPixmap(QIcon(QStringLiteral(":/res/icons/message_question_icon.svg")).pixmap(32, 32));
    auto* description = new QLabel(
        dropped
            ? tr("Press <b>Open</b> to discard the current scene<br/>and open the dropped scene. Press "
                 "<b>Place</b> "
                 "to<br/>merge the dropped scene at the drop position.<br/>Press <b>Merge</b> to include the "
                 "dropped "
                 "scene at<br/>the origin of the current scene.")
            : tr("Press <b>Import</b> to include the scene at<br/>the origin of the current scene."),
        this);
    description->setObjectName(QStringLiteral("descriptionText"));
    top->addWidget(icon);
    top->addWidget(description, 1);
    // Every full-width row spans four columns because the dropped form ends in a row of four
    // buttons.
    grid->addLayout(top, 0, 0, 1, 4);

    auto* filter = new QGroupBox(dropped ? tr("Merge/Place filtering") : tr("Import filtering"), this);
    auto* filterGrid = new TamiroGroupBoxLayout(filter);
    filterGrid->setSpacing(8);
    camerasBox = new QCheckBox(tr("Cameras"), filter);
    geometryBox = new QCheckBox(tr("Geometry"), filter);
    lightsBox = new QCheckBox(tr("Lights"), filter);
    materialsBox = new QCheckBox(tr("Materials"), filter);
    filterGrid->addWidget(camerasBox, 0, 0);
    filterGrid->addWidget(geometryBox, 0, 1);
    filterGrid->addWidget(lightsBox, 1, 0);
    filterGrid->addWidget(materialsBox, 1, 1);
    grid->addWidget(filter, 1, 0, 1, 4);

    auto* options = new QGroupBox(tr("Scene options"), this);
    auto* optionsGrid = new TamiroGroupBoxLayout(options);
    optionsGrid->setSpacing(8);
    loopBox = new QCheckBox(tr("Loop animation"), options);
    optionsGrid->addWidget(loopBox, 0, 0);
    grid->addWidget(options, 2, 0, 1, 4);

    doNotAskBox = new QCheckBox(tr("Do not ask again"), this);
    // Without a drop the box takes only columns 0 and 1, since Import and Cancel share row 3 with
    // it.
    grid->addWidget(doNotAskBox, 3, 0, 1, dropped ? 4 : 2);

    // With null props the boxes start unchecked and clicks on them are stored nowhere.
    if (props) {
        camerasBox->setChecked(props->importCameras());
        geometryBox->setChecked(props->importGeometry());
        lightsBox->setChecked(props->importLights());
        materialsBox->setChecked(props->importMaterials());
        loopBox->setChecked(props->importWithLoopedAnimation());
    }
    // These handlers store each click at once, so a changed filter survives Cancel. They listen to
    // clicked, which setChecked does not emit, so code that sets a box never writes a preference.
    connect(camerasBox, &QCheckBox::clicked, this, [this](bool on) {
        if (m_props) m_props->setImportCameras(on);
    });
    connect(lightsBox, &QCheckBox::clicked, this, [this](bool on) {
        if (m_props) m_props->setImportLights(on);
    });
    connect(materialsBox, &QCheckBox::clicked, this, [this](bool on) {
        if (m_props) m_props->setImportMaterials(on);
    });
    connect(loopBox, &QCheckBox::clicked, this, [this](bool on) {
        if (m_props) m_props->setImportWithLoopedAnimation(on);
    });
    // Ticking Geometry checks and locks Materials without calling setImportMaterials; unticking it
    // only unlocks the box.
    connect(geometryBox, &QCheckBox::clicked, this, [this](bool on) {
        if (m_props) m_props->setImportGeometry(on);
        // Geometry takes its materials along; the forced check is not a preference of its own.
        if (on) materialsBox->setChecked(true);
        materialsBox->setEnabled(!on);
    });

    auto button = [this](const QString& text, const char* name) {
        auto* b = new QPushButton(text, this);
        b->setObjectName(QString::fromLatin1(name));
        return b;
    };
    cancelButton = button(tr("Cancel"), "secondaryButton");
    if (dropped) {
        openButton = button(tr("Open"), "primaryButton");
        placeButton = button(tr("Place"), "primaryButton");
        mergeButton = button(tr("Merge"), "primaryButton");
        grid->addWidget(openButton, 4, 0);
        grid->addWidget(placeButton, 4, 1);
        grid->addWidget(mergeButton, 4, 2);
        grid->addWidget(cancelButton, 4, 3);
        connect(openButton, &QPushButton::clicked, this, [this] { finish(kImportOpen); });
        connect(placeButton, &QPushButton::clicked, this, [this] { finish(kImportPlace); });
    } else {
        // Import reuses mergeButton, so the connection below serves both forms and Import answers
        // kImportMerge. openButton and placeButton stay null here.
        mergeButton = button(tr("Import"), "primaryButton");
        grid->addWidget(mergeButton, 3, 2);
        grid->addWidget(cancelButton, 3, 3);
    }
    connect(mergeButton, &QPushButton::clicked, this, [this] { finish(kImportMerge); });
    // Cancel bypasses finish, so a ticked "Do not ask again" is not stored.
    connect(cancelButton, &QPushButton::clicked, this, [this] {
        answer = kImportCancelled;
        reject();
    });
}

int askSceneImport(QWidget* parent, AppProps* props, bool dropped) {
    TamiroImportTssceneDialog dialog(parent, props, dropped);
    runModal(dialog);
    // The answer is read while the dialog still exists on the stack; if no button set it, it is
    // still kImportCancelled.
    return dialog.answer;
}

void TamiroImportTssceneDialog::finish(int chosen) {
    // Set before accept, which ends the modal run after which the caller reads it.
    answer = chosen;
    if (doNotAskBox->isChecked() && m_props) m_props->setDropBehavior(dropBehaviorForAnswer(chosen));
    accept();
}

}  // namespace kestrix
