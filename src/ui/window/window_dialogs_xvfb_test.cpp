// The main window's dialogs as a user opens them on a real X server: Edit > Preferences... and
// Tools > Record Viewport to Video File... clicked in the menus, the windows grabbed from the
// screen.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QHeaderView>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollBar>
#include <QScreen>
#include <QStyleOptionComboBox>
#include <QTabWidget>
#include <QTest>
#include <QTimer>
#include <QTreeView>
#include <functional>

#include "platform/audio/capture_device.h"
#include "src/app/testdata/app_loop_support.h"
#include "src/preferences/app_props.h"
#include "src/ui/dialogs/misc/video_start_dialog.h"
#include "src/ui/dialogs/prefs/prefs_dialog.h"
#include "src/ui/dialogs/render_setup/render_start_dialog.h"
#include "src/ui/widgets/styled_controls.h"
#include "src/ui/window/render_setup_companion.h"
#include "src/ui/window/save_locations.h"
#include "src/ui/window/tamiro_main_window.h"
#include "src/ui/window/window_dialogs.h"
#include "src/ui/window/testdata/window_on_core.h"

namespace kestrix {
namespace {

// Opens the menu of that title in the bar and clicks its entry of that text.
bool clickMenuEntry(QMenuBar* bar, const QString& menuTitle, const QString& entry) {
    for (QAction* top : bar->actions()) {
        if (top->text() != menuTitle || !top->menu()) continue;
        QTest::mouseClick(bar, Qt::LeftButton, Qt::NoModifier, bar->actionGeometry(top).center());
        QMenu* menu = top->menu();
        if (!QTest::qWaitFor([menu] { return menu->isVisible(); }, 3000)) return false;
        for (QAction* a : menu->actions()) {
            if (a->text() != entry) continue;
            QTest::qWait(50);
            QTest::mouseClick(menu, Qt::LeftButton, Qt::NoModifier, menu->actionGeometry(a).center());
            return true;
        }
    }
    return false;
}

QImage grabWindowOf(QWidget* w) {
    return w->screen()->grabWindow(w->winId()).toImage().convertToFormat(QImage::Format_RGB32);
}

class DialogsOnX : public testing::WindowOnCore {};

TEST_F(DialogsOnX, PreferencesAndVideoCaptureOpenFromTheMenus) {
    kxaudio::setBackendChoice(kxaudio::BackendChoice::Null);
    ASSERT_NO_FATAL_FAILURE(startWindow({.realCore = false}));
    ASSERT_NO_FATAL_FAILURE(showAt(1400, 860));
    QMenuBar* bar = window->findChild<QMenuBar*>();
    ASSERT_TRUE(bar);

    ASSERT_TRUE(clickMenuEntry(bar, "&Edit", "&Preferences..."));
    // The menu's click makes the dialog; a click that missed would leave none to wait on.
    TamiroPrefsDialog* prefs = window->panels().dialogs->prefsDialog();
    ASSERT_TRUE(prefs);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(prefs));
    auto* tabs = prefs->findChild<QTabWidget*>("tabWidget");
    ASSERT_TRUE(tabs);
    tabs->setCurrentIndex(1);
    QTest::qWait(100);
    const QImage shot = grabWindowOf(prefs);
    const QString path = QString::fromLocal8Bit(qgetenv("KESTRIX_PREFS_SHOT"));
    if (!path.isEmpty()) shot.save(path);
    auto* swatch = prefs->findChild<TamiroColorButton*>("pushSelectionColor");
    ASSERT_TRUE(swatch);
    const QPoint centre = swatch->mapTo(prefs, swatch->rect().center());
    const QColor shown = shot.pixelColor(centre);
    const QColor expected = linearToSrgb(app->appProps()->selectionColor());
    EXPECT_LE(std::abs(shown.red() - expected.red()) + std::abs(shown.green() - expected.green()) +
                  std::abs(shown.blue() - expected.blue()),
              12)
        << shown.name().toStdString() << " for " << expected.name().toStdString();
    prefs->close();

    ASSERT_TRUE(clickMenuEntry(bar, "&Tools", "Record Viewport to &Video File..."));
    TamiroVideoStartDialog* video = window->panels().dialogs->videoStartDialog();
    ASSERT_TRUE(video);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(video));
    EXPECT_TRUE(video->resolutionLabel->text().startsWith("Capture resolution is "));
    EXPECT_FALSE(video->microphoneCheck->isEnabled());
    const QString videoPath = QString::fromLocal8Bit(qgetenv("KESTRIX_VIDEO_DIALOG_SHOT"));
    if (!videoPath.isEmpty()) grabWindowOf(video).save(videoPath);
    video->cancelButton->click();
    EXPECT_FALSE(video->isVisible());
    kxaudio::setBackendChoice(kxaudio::BackendChoice::Auto);
}

// The texts of the shown labels, buttons and choices under a widget that their room cuts: a
// label or button narrower than its size hint, a choice whose field is narrower than its text
// (and icon), which it draws right-aligned and so loses from the start.
QStringList cutTexts(QWidget* top) {
    QStringList cut;
    const auto narrowerThanItsHint = [&cut](QWidget* w, const QString& text) {
        if (!text.isEmpty() && w->width() < w->sizeHint().width())
            cut << QStringLiteral("%1 (%2 < %3)").arg(text).arg(w->width()).arg(w->sizeHint().width());
    };
    for (QWidget* w : top->findChildren<QWidget*>()) {
        if (!w->isVisibleTo(top)) continue;
        if (auto* label = qobject_cast<QLabel*>(w)) {
            narrowerThanItsHint(label, label->text());
        } else if (auto* button = qobject_cast<QAbstractButton*>(w)) {
            narrowerThanItsHint(button, button->text());
        } else if (auto* box = qobject_cast<QComboBox*>(w)) {
            if (box->currentIndex() < 0) continue;
            QStyleOptionComboBox option;
            option.initFrom(box);
            option.iconSize = box->iconSize();
            const QRect field =
                box->style()->subControlRect(QStyle::CC_ComboBox, &option, QStyle::SC_ComboBoxEditField, box);
            int need = box->fontMetrics().horizontalAdvance(box->currentText());
            const QIcon icon = box->itemIcon(box->currentIndex());
            if (!icon.isNull()) need += icon.actualSize(box->iconSize()).width() + 3;
            if (field.width() < need)
                cut << QStringLiteral("%1 (%2 < %3)").arg(box->currentText()).arg(field.width()).arg(need);
        }
    }
    return cut;
}

// The render setup as the user opens it: every label, button and choice shows its text whole
// in both modes, the longest denoiser name and output type included, and the window takes the
// share of the main window's height its sizing gives it without leaving the screen.
TEST_F(DialogsOnX, TheRenderSetupShowsEveryTextWhole) {
    ASSERT_NO_FATAL_FAILURE(startWindow({.realCore = false}));
    ASSERT_NO_FATAL_FAILURE(showAt(1240, 680));
    // The home window the start shows would lie over the grabs.
    for (QWidget* top : QApplication::topLevelWidgets())
        if (top != window && top->isVisible()) top->hide();
    TamiroRenderStartDialog* dialog = window->panels().renderSetup->dialog();
    ASSERT_TRUE(dialog);
    // Memory figures of a large render on a large adapter: the longest total.
    dialog->vramUsage = 0;
    dialog->vramBudget = 48000000000;
    // Every denoiser there is, so that the longest name is offered.
    dialog->denoiserChoice->clear();
    dialog->fillDenoiserChoices(true, true, true);
    const QString dump = qEnvironmentVariable("KESTRIX_UI_DUMP_DIR");

    struct Case {
        bool sequence;
        int denoiserIndex, outputIndex;
        const char* name;
    } cases[] = {{false, 1, 0, "render_setup_still.png"},
                 {true, 0, 2, "render_setup_sequence.png"},
                 {true, 1, 0, "render_setup_sequence_intel.png"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        window->onDialogStartOffline(0, c.sequence ? 100 : 0, 24.0, false);
        ASSERT_TRUE(QTest::qWaitForWindowExposed(dialog));
        (c.sequence ? dialog->sequenceRadio : dialog->stillRadio)->click();
        dialog->denoiser->setChecked(true);
        dialog->denoiserChoice->setCurrentIndex(c.denoiserIndex);
        dialog->outputType->setCurrentIndex(c.outputIndex);
        dialog->setMemoryRequirements(dialog->basePixelBuffers + 12345000000,
                                      dialog->baseDenoiser + 2345000000, dialog->baseLightCache + 1234000000);
        QTest::qWait(100);
        EXPECT_EQ(dialog->denoiserChoice->currentText(),
                  c.denoiserIndex == 1 ? "Intel Open Image Denoise (CPU)" : "NVIDIA AI");
        const QStringList cut = cutTexts(dialog);
        EXPECT_TRUE(cut.isEmpty()) << cut.join(", ").toStdString();
        EXPECT_EQ(dialog->height(), int(window->height() * 0.9));
        EXPECT_TRUE(dialog->screen()->availableGeometry().contains(dialog->frameGeometry()));
        const QImage shot = grabWindowOf(dialog);
        if (!dump.isEmpty()) shot.save(dump + "/" + c.name);
        // The choice's text drawn whole: its light pixels inside the edit field span the text's width.
        TamiroComboBox* choice = dialog->denoiserChoice;
        const QPoint at = choice->mapTo(dialog, QPoint(0, 0));
        const QImage picture = shot.copy(at.x(), at.y(), choice->width(), choice->height());
        if (!dump.isEmpty()) picture.save(dump + "/choice_" + c.name);
        QStyleOptionComboBox option;
        option.initFrom(choice);
        const QRect field = choice->style()->subControlRect(QStyle::CC_ComboBox, &option,
                                                            QStyle::SC_ComboBoxEditField, choice);
        int left = picture.width(), right = -1;
        for (int y = 0; y < picture.height(); ++y)
            for (int x = field.left(); x <= field.right() && x < picture.width(); ++x)
                if (qGray(picture.pixel(x, y)) > 150) {
                    left = std::min(left, x);
                    right = std::max(right, x);
                }
        const int textWidth = choice->fontMetrics().horizontalAdvance(choice->currentText());
        EXPECT_GE(right - left + 1, textWidth - 8) << "the denoiser's name is cut";
        dialog->cancelButton->click();
        EXPECT_FALSE(dialog->isVisible());
    }
}

// What a file dialog showed of a folder: its size and place, and its list's columns.
struct FileDialogSeen {
    QSize size;
    QRect frame;
    int columns = 0, room = 0;
    bool horizontalBar = true;
    QStringList cutColumns;
};

// Runs open (which opens a file dialog), looks at the dialog once the folder is read and
// cancels it; open answers no file.
FileDialogSeen seeFileDialog(const std::function<QString()>& open) {
    FileDialogSeen seen;
    QTimer::singleShot(0, [&seen] {
        auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
        if (!dialog) return;
        // The list reads the folder in a thread of its own: its rows come a moment later.
        QTest::qWait(500);
        seen.size = dialog->size();
        seen.frame = dialog->frameGeometry();
        if (auto* tree = dialog->findChild<QTreeView*>("treeView")) {
            seen.columns = tree->header()->length();
            seen.room = tree->viewport()->width();
            seen.horizontalBar = tree->horizontalScrollBar()->isVisible();
            // The name, size, type and date of every row shown whole, not elided in the middle.
            auto* view = static_cast<QAbstractItemView*>(tree);
            for (int column = 0; column < tree->header()->count(); ++column)
                if (tree->header()->sectionSize(column) < view->sizeHintForColumn(column))
                    seen.cutColumns << QStringLiteral("%1 (%2 < %3)")
                                           .arg(tree->model()->headerData(column, Qt::Horizontal).toString())
                                           .arg(tree->header()->sectionSize(column))
                                           .arg(view->sizeHintForColumn(column));
        }
        dialog->reject();
    });
    EXPECT_TRUE(open().isEmpty());
    EXPECT_TRUE(seen.size.isValid()) << "the dialog did not open";
    return seen;
}

// A folder of a scene-changes file whose name is longer than Qt's column, and a subfolder.
QString fileDialogFolder() {
    const QString folder = QDir::tempPath() + "/file_dialog_columns";
    QDir(folder).removeRecursively();
    EXPECT_TRUE(QDir().mkpath(folder + "/textures"));
    QFile file(folder + "/a_scene_of_a_name_longer_than_qt_gives_its_column.kestrix");
    EXPECT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(QByteArray(175000, ' '));
    return folder;
}

// File > Save Scene As... and File > Open Scene... on a window of a small screen's size: the
// dialog opens large enough to show its list's columns (name, size, type, date) whole, without
// a scroll bar, and lies on the screen over the main window. A name longer than Qt's column
// takes the room the other columns leave.
TEST_F(DialogsOnX, TheFileDialogsShowTheirColumnsWholeOnTheScreen) {
    ASSERT_NO_FATAL_FAILURE(startWindow({.realCore = false}));
    ASSERT_NO_FATAL_FAILURE(showAt(1240, 680));
    const QString folder = fileDialogFolder();
    SaveLocations& locations = window->saveLocations();
    const QString filter = "Kestrix file (*.kestrix)";
    for (const bool save : {true, false}) {
        SCOPED_TRACE(save ? "save" : "open");
        const FileDialogSeen seen = seeFileDialog([&] {
            return save ? locations.saveFileDialog(window, "Save Kestrix file", folder, filter)
                        : locations.openFileDialog(window, "Open scene file", folder, filter);
        });
        EXPECT_GT(seen.columns, 0);
        EXPECT_LE(seen.columns, seen.room) << "the list's columns are cut";
        EXPECT_FALSE(seen.horizontalBar);
        EXPECT_TRUE(seen.cutColumns.isEmpty()) << seen.cutColumns.join(", ").toStdString();
        EXPECT_TRUE(window->screen()->availableGeometry().contains(seen.frame));
        EXPECT_LE(seen.size.width(), window->width());
        EXPECT_LE(seen.size.height(), window->height());
    }
    QDir(folder).removeRecursively();
}

// The home screen's Open file: the main window the dialog belongs to is still hidden. The
// dialog takes its size from the window the user sees and lies over it, rather than opening at
// Qt's size hint (its dates cut) over where the hidden window would be; opened again over a
// smaller window, its columns still fit.
TEST_F(DialogsOnX, TheOpenDialogOfAHiddenWindowLiesOverTheActiveOne) {
    ASSERT_NO_FATAL_FAILURE(startWindow({.realCore = false}));
    ASSERT_FALSE(window->isVisible());
    QWidget home;
    home.setGeometry(QRect(QPoint(200, 150), QSize(1300, 740)));
    home.show();
    home.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&home));
    const QString folder = fileDialogFolder();
    const FileDialogSeen seen = seeFileDialog([&] {
        return window->saveLocations().openFileDialog(window, "Open scene file", folder,
                                                      "Kestrix file (*.kestrix)");
    });
    EXPECT_GE(seen.size.width(), home.width() * 7 / 10);
    EXPECT_TRUE(seen.cutColumns.isEmpty()) << seen.cutColumns.join(", ").toStdString();
    const QPoint offCentre = seen.frame.center() - home.frameGeometry().center();
    EXPECT_LE(offCentre.manhattanLength(), 40) << offCentre.x() << ", " << offCentre.y();
    EXPECT_TRUE(home.screen()->availableGeometry().contains(seen.frame));

    // Qt keeps the name's width of that dialog for the next: in a smaller one, it would push
    // the dates out of sight.
    home.resize(1140, 720);
    QCoreApplication::processEvents();
    const FileDialogSeen smaller = seeFileDialog([&] {
        return window->saveLocations().openFileDialog(window, "Open scene file", folder,
                                                      "Kestrix file (*.kestrix)");
    });
    EXPECT_LT(smaller.size.width(), seen.size.width());
    EXPECT_LE(smaller.columns, smaller.room) << "the list's columns are cut";
    EXPECT_FALSE(smaller.horizontalBar);
    QDir(folder).removeRecursively();
}

}  // namespace
}  // namespace kestrix
