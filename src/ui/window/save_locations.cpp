#include "src/ui/window/save_locations.h"

#include <QApplication>
#include <QComboBox>
#include <QFileDialog>
#include <QFileInfo>
#include <QFileSystemModel>
#include <QHeaderView>
#include <QRegularExpression>
#include <QScreen>
#include <QTreeView>
#include <algorithm>

#include "src/app/app_window_host.h"
#include "src/preferences/scene_props.h"
#include "src/ui/window/status_area.h"
#include "src/ui/window/tamiro_main_window.h"
#include "src/ui/window/window_settings.h"
#include "src/ui/window/window_util.h"

namespace kestrix {

namespace {
QString sceneFolder(const SceneProps* props) {
    return props ? QFileInfo(props->filenameScene()).canonicalPath() : QString();
}

// Qt's dialogs open at their size hint, too narrow for its list's columns (the dates and sizes
// are cut): it takes most of the window it belongs to, within the screen.
void fitFileDialog(QFileDialog& dialog, const QWidget* parent) {
    // From the home screen the main window is still hidden: the window the user sees stands for
    // it, and the dialog lies over that one rather than over where the hidden one would be.
    const QWidget* owner = parent ? parent->window() : nullptr;
    const QWidget* over = owner && !owner->isVisible() ? QApplication::activeWindow() : owner;
    QSize size = dialog.sizeHint();
    if (over) size = size.expandedTo(over->size() * 0.7);
    const QScreen* screen = over ? over->screen() : parent ? parent->screen() : dialog.screen();
    if (screen) size = size.boundedTo(screen->availableGeometry().size() * 0.9);
    dialog.resize(size);
    if (over && over != owner) {
        QRect place(QPoint(), size);
        place.moveCenter(over->frameGeometry().center());
        if (screen) {  // the size is within the screen's
            const QRect room = screen->availableGeometry();
            place.moveTo(std::clamp(place.x(), room.x(), room.x() + room.width() - place.width()),
                         std::clamp(place.y(), room.y(), room.y() + room.height() - place.height()));
        }
        dialog.move(place.topLeft());
    }
    // Its columns keep widths of their own, which elide a date or a type in the middle: those
    // after the name fit what the folder holds once it is read (in a thread of the model's), and
    // the name takes the room they leave, where a long one was cut beside an empty stretch. Not
    // its width of the last dialog (Qt keeps it in its settings), which in a smaller one pushed
    // the dates out of sight; in a list too narrow for all, the name keeps a readable width.
    auto* list = dialog.findChild<QTreeView*>(QStringLiteral("treeView"));
    auto* files = dialog.findChild<QFileSystemModel*>();
    if (!list || !files) return;
    QObject::connect(files, &QFileSystemModel::directoryLoaded, list, [list] {
        QHeaderView* header = list->header();
        int others = 0;
        for (int column = 1; column < header->count(); ++column) {
            list->resizeColumnToContents(column);
            others += header->sectionSize(column);
        }
        header->resizeSection(
            0, std::max(list->viewport()->width() - others, 20 * list->fontMetrics().averageCharWidth()));
    });
}
}  // namespace

QString SaveLocations::startFolder(const QString& last) const {
    // A folder kept in the settings may have gone since: Qt's dialog would open in its parent
    // with the folder's name offered as the file's.
    return !last.isEmpty() && QFileInfo(last).isDir() ? last : sceneFolder(m_sceneProps);
}

SaveLocations::SaveLocations(TamiroQMainWindow& window, AppWindowHost* app, SceneProps* sceneProps)
    : m_window(window), m_app(app), m_sceneProps(sceneProps) {
    saveFileDialog = [](QWidget* parent, const QString& caption, const QString& folder,
                        const QString& filter) {
        // Qt's own dialog, the same on every desktop (and answerable by the window tests).
        QFileDialog dialog(parent, caption, folder, filter);
        dialog.setAcceptMode(QFileDialog::AcceptSave);
        dialog.setOption(QFileDialog::DontUseNativeDialog);
        fitFileDialog(dialog, parent);
        // A name typed without an extension takes the chosen type's first (of the group of
        // formats, the first's): saved without one, an image or video would be refused and a
        // scene-changes file not offered again. As the dialog's own suffix, the question before
        // overwriting an existing file asks about the name saved.
        const auto useSuffixOf = [&dialog](int type) {
            static const QRegularExpression pattern(QStringLiteral("\\*\\.(\\w+)"));
            dialog.setDefaultSuffix(pattern.match(dialog.nameFilters().value(type)).captured(1));
        };
        useSuffixOf(0);
        if (auto* types = dialog.findChild<QComboBox*>(QStringLiteral("fileTypeCombo")))
            QObject::connect(types, qOverload<int>(&QComboBox::currentIndexChanged), &dialog, useSuffixOf);
        return dialog.exec() == QDialog::Accepted ? dialog.selectedFiles().value(0) : QString();
    };
    openFileDialog = [](QWidget* parent, const QString& caption, const QString& folder,
                        const QString& filter) {
        // As QFileDialog::getOpenFileName, at the save dialog's size.
        QFileDialog dialog(parent, caption, folder, filter);
        dialog.setFileMode(QFileDialog::ExistingFile);
        fitFileDialog(dialog, parent);
        return dialog.exec() == QDialog::Accepted ? dialog.selectedFiles().value(0) : QString();
    };
}

QString SaveLocations::chooseSavePath(QString& last, const QString& caption, const QString& filter) {
    const QString path = saveFileDialog(&m_window, caption, startFolder(last), filter);
    if (!path.isEmpty()) last = QFileInfo(path).absolutePath();
    return path;
}

QString SaveLocations::chooseImageSavePath() {
    return chooseSavePath(m_window.windowSettings().folders().image, trw("Save Image"), imageSaveFilter());
}

QString SaveLocations::chooseVideoSavePath(int kinds) {
    return chooseSavePath(m_window.windowSettings().folders().video, trw("Save Video"),
                          videoSaveFilter(kinds));
}

namespace {
// Why, then the file, as the final render's save says it: the status bar elides a long line at
// its end, where a path deep in folders would hide the reason.
QString saveImageFailure(const QString& path, const QString& failure) {
    return failure.isEmpty() ? trw("ERROR: Failed to save image ") + path
                             : trw("ERROR: Failed to save image (%1): %2").arg(failure, path);
}
}  // namespace

void SaveLocations::saveImage() {
    const QString path = chooseImageSavePath();
    // The application ignores an empty name.
    QString failure;
    const bool saved = m_app && m_app->onFileSaveImage(path, &failure);
    if (path.isEmpty()) return;
    if (saved)
        m_window.statusArea()->showStatusMessage(trw("Saved ") + path, 10000);
    else
        m_window.statusArea()->showStatusMessage(saveImageFailure(path, failure), 0);
}

bool SaveLocations::saveImageInSceneFolder() {
    const QString folder = sceneFolder(m_sceneProps);
    if (folder.isEmpty()) {
        saveImage();
        return false;
    }
    QString file, failure;
    const bool saved = m_app && m_app->onFileSaveImageInDir(&file, &failure);
    if (saved)
        m_window.statusArea()->showStatusMessage(trw("Image saved in scene folder"), 10000);
    else if (!failure.isEmpty())
        m_window.statusArea()->showStatusMessage(saveImageFailure(file, failure), 0);
    else
        m_window.statusArea()->showStatusMessage(trw("ERROR: Failed to save image in scene folder"), 0);
    return saved;
}

bool SaveLocations::saveConfigAs() {
    QString& last = m_window.windowSettings().folders().saveConfig;
    const QString path = saveFileDialog(&m_window, trw("Save Kestrix file"), startFolder(last),
                                        trw("Kestrix file (*.kestrix)"));
    if (path.isEmpty()) return false;
    const bool saved = m_app && m_app->onFileSaveConfigAs(path);
    m_window.statusArea()->showStatusMessage(
        saved ? trw("Config saved") : trw("ERROR: Failed to save Kestrix file"), 10000);
    // Also after a failed save: the user chose that folder.
    last = QFileInfo(path).absolutePath();
    return saved;
}

bool SaveLocations::saveConfig() {
    if (sceneFolder(m_sceneProps).isEmpty()) return saveConfigAs();
    const bool saved = m_app && m_app->onFileSaveConfig();
    m_window.statusArea()->showStatusMessage(
        saved ? trw("Kestrix file saved") : trw("ERROR: Failed to save Kestrix file"), 10000);
    return saved;
}

}  // namespace kestrix
