// Every text of the window as a user meets it fits its widget: the real main window on a real X
// server (Xvfb, started by the wrapper script) over the real core with the lights sample, every
// side tab with its sections expanded, the settings pop-ups, the preferences with each page, the
// render setup and the other dialogs that need no network, at the default font and at the
// enlarged one. A label, check box, radio button, push button, group box title or choice that
// its room cuts is listed by object name and text, and so is a widget that reaches past the right
// edge of the area showing it. KESTRIX_LABELS_SHOTS names a folder for the grabs.
#include <gtest/gtest.h>

#include <cmath>

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QRegularExpression>
#include <QRadioButton>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QStackedWidget>
#include <QStyle>
#include <QStyleOptionButton>
#include <QStyleOptionComboBox>
#include <QStyleOptionGroupBox>
#include <QMenu>
#include <QTabWidget>
#include <QTest>
#include <QTextDocument>
#include <QTreeWidget>

#include "platform/audio/capture_device.h"
#include "src/preferences/app_props.h"
#include "src/ui/dialogs/misc/devices_dialog.h"
#include "src/ui/dialogs/misc/video_start_dialog.h"
#include "src/ui/dialogs/prefs/prefs_dialog.h"
#include "src/ui/dialogs/progress/scene_stats_dialog.h"
#include "src/ui/dialogs/render_setup/render_start_dialog.h"
#include "src/ui/editors/light_editor.h"
#include "src/ui/editors/scatter_editor.h"
#include "src/ui/widgets/dark_dialog.h"
#include "src/ui/widgets/panel_blocks.h"
#include "src/ui/widgets/rollout.h"
#include "src/ui/widgets/side_bar.h"
#include "src/ui/widgets/styled_controls.h"
#include "src/ui/widgets/tool_dialog.h"
#include "src/ui/window/about_dialog.h"
#include "src/ui/window/animation_bar.h"
#include "src/ui/window/animation_bar_panels.h"
#include "src/ui/window/object_tree_panel.h"
#include "src/ui/window/render_setup_companion.h"
#include "src/ui/window/scene_panels.h"
#include "src/ui/window/scene_statistics.h"
#include "src/ui/window/shortcuts_dialog.h"
#include "src/ui/window/side_tabs.h"
#include "src/ui/window/testdata/layouts_settled.h"
#include "src/ui/window/testdata/window_on_core.h"
#include "src/ui/window/tool_bars.h"
#include "src/ui/window/window_companions.h"
#include "src/ui/window/window_dialogs.h"
#include "src/ui/window/window_panels.h"

#include "src/properties/property.h"
#include "src/properties/property_list.h"
#include "src/renderer/tamiro_core.h"
#include "src/scene/scatter_object.h"
#include "src/scene/scene.h"

namespace kestrix {
namespace {

[[maybe_unused]] ::testing::Environment* const kEnvironment =
    testing::registerXcbApplication("label_fit_xvfb");

QString plain(const QString& text) {
    QString s = text;
    // A mnemonic's ampersand is not drawn; a doubled one is drawn once.
    s.replace(QLatin1String("&&"), QString(QChar(0x1)));
    s.remove(QLatin1Char('&'));
    s.replace(QChar(0x1), QLatin1Char('&'));
    return s;
}

QString describe(const QWidget* w, const QString& text, int have, int need) {
    return QStringLiteral("%1 %2 \"%3\" (%4 < %5)")
        .arg(QString::fromLatin1(w->metaObject()->className()),
             w->objectName().isEmpty() ? QStringLiteral("-") : w->objectName(), text)
        .arg(have)
        .arg(need);
}

// The width a label's text takes on one line, or for a word-wrapped label its longest word.
int labelNeed(const QLabel* label, bool& richText) {
    const QString text = label->text();
    richText = label->textFormat() == Qt::RichText ||
               (label->textFormat() == Qt::AutoText && Qt::mightBeRichText(text));
    const QFontMetrics fm = label->fontMetrics();
    if (richText) {
        QTextDocument doc;
        doc.setDefaultFont(label->font());
        doc.setDocumentMargin(0);
        doc.setHtml(text);
        // A wrapped rich text is judged by its height alone.
        return label->wordWrap() ? 0 : int(std::ceil(doc.idealWidth()));
    }
    if (label->wordWrap()) {
        int longest = 0;
        for (const QString& word : text.split(QRegularExpression(QStringLiteral("\\s+")), Qt::SkipEmptyParts))
            longest = std::max(longest, fm.horizontalAdvance(word));
        return longest;
    }
    int widest = 0;
    for (const QString& line : text.split(QLatin1Char('\n')))
        widest = std::max(widest, fm.horizontalAdvance(line));
    return widest;
}

// The texts under top that their room cuts. A label's contents rect holds its text (a wrapped
// label's its longest word, and its height the wrapped lines); a check box's or radio button's
// contents rect beside its indicator holds its text; a push button's contents its text and
// icon; a group box its title beside its check box; a choice's edit field its current text and
// icon. A text the widget elides on purpose (shortened with an ellipsis, the whole text in its
// tool tip) is whole as far as the user goes.
QStringList cutTexts(QWidget* top) {
    QStringList cut;
    QList<QWidget*> widgets = top->findChildren<QWidget*>();
    widgets.prepend(top);
    for (QWidget* w : widgets) {
        if (!w->isVisible()) continue;
        if (auto* label = qobject_cast<QLabel*>(w)) {
            const QString text = label->text();
            if (text.trimmed().isEmpty() || !label->pixmap(Qt::ReturnByValue).isNull()) continue;
            if (text.endsWith(QChar(0x2026)) && !label->toolTip().isEmpty()) continue;
            bool rich = false;
            const int need = labelNeed(label, rich);
            const QRect room =
                label->contentsRect().adjusted(label->indent() > 0 ? label->indent() : 0, 0, 0, 0);
            const int margin = 2 * label->margin();
            if (room.width() - margin + 1 < need) {
                cut << describe(label, text, room.width() - margin, need);
            } else if (label->wordWrap() && label->height() + 1 < label->heightForWidth(label->width())) {
                cut << describe(label, text, label->height(), label->heightForWidth(label->width())) +
                           " tall";
            }
        } else if (auto* button = qobject_cast<QAbstractButton*>(w)) {
            const QString text = plain(button->text());
            if (text.trimmed().isEmpty()) continue;
            QStyleOptionButton option;
            option.initFrom(button);
            option.text = button->text();
            option.icon = button->icon();
            option.iconSize = button->iconSize();
            const QFontMetrics fm = button->fontMetrics();
            int need = 0;
            for (const QString& line : text.split(QLatin1Char('\n')))
                need = std::max(need, fm.horizontalAdvance(line));
            QRect room;
            if (qobject_cast<QCheckBox*>(button)) {
                room = button->style()->subElementRect(QStyle::SE_CheckBoxContents, &option, button);
            } else if (qobject_cast<QRadioButton*>(button)) {
                room = button->style()->subElementRect(QStyle::SE_RadioButtonContents, &option, button);
            } else if (qobject_cast<QPushButton*>(button)) {
                room = button->style()->subElementRect(QStyle::SE_PushButtonContents, &option, button);
                if (!button->icon().isNull()) need += button->iconSize().width() + 4;
            } else {
                continue;  // tool buttons: icons, tabs and rollouts, sized by their bars
            }
            if (room.width() + 1 < need) cut << describe(button, text, room.width(), need);
        } else if (auto* box = qobject_cast<QGroupBox*>(w)) {
            const QString title = plain(box->title());
            if (title.trimmed().isEmpty()) continue;
            QStyleOptionGroupBox option;
            option.initFrom(box);
            option.text = box->title();
            option.subControls = QStyle::SC_GroupBoxFrame | QStyle::SC_GroupBoxLabel;
            if (box->isCheckable()) option.subControls |= QStyle::SC_GroupBoxCheckBox;
            option.textAlignment = box->alignment();
            const QRect label =
                box->style()->subControlRect(QStyle::CC_GroupBox, &option, QStyle::SC_GroupBoxLabel, box);
            const int need = box->fontMetrics().horizontalAdvance(title);
            const int right = std::min(label.right(), box->rect().right());
            if (right - label.left() + 2 < need) cut << describe(box, title, right - label.left() + 1, need);
        } else if (auto* choice = qobject_cast<QComboBox*>(w)) {
            if (choice->currentIndex() < 0 || choice->currentText().isEmpty()) continue;
            // Shortened with an ellipsis, the whole text in its tool tip.
            if (auto* own = dynamic_cast<TamiroComboBox*>(choice); own && own->elidesCurrentText()) continue;
            QStyleOptionComboBox option;
            option.initFrom(choice);
            option.iconSize = choice->iconSize();
            option.editable = choice->isEditable();
            const QRect field = choice->style()->subControlRect(QStyle::CC_ComboBox, &option,
                                                                QStyle::SC_ComboBoxEditField, choice);
            int need = choice->fontMetrics().horizontalAdvance(choice->currentText());
            const QIcon icon = choice->itemIcon(choice->currentIndex());
            if (!icon.isNull()) need += icon.actualSize(choice->iconSize()).width() + 3;
            if (field.width() + 1 < need) cut << describe(choice, choice->currentText(), field.width(), need);
        }
    }
    return cut;
}

// The widgets under top that reach past the right edge of what shows them: a parent clips its
// children, so a widget wider than the room its parents leave it is cut. A scroll area's viewport
// that can scroll sideways shows the rest on scrolling and is no edge; a bare container (a plain
// QWidget, a layout's holder) paints nothing of its own and is judged by its children.
QStringList clippedWidgets(QWidget* top) {
    QStringList clipped;
    const QList<QWidget*> widgets = top->findChildren<QWidget*>();
    for (QWidget* w : widgets) {
        if (!w->isVisible() || w->isWindow() || w->width() <= 0) continue;
        if (w->metaObject() == &QWidget::staticMetaObject) continue;
        for (QWidget* edge = w->parentWidget(); edge; edge = edge->parentWidget()) {
            auto* area =
                edge->parentWidget() ? qobject_cast<QAbstractScrollArea*>(edge->parentWidget()) : nullptr;
            const bool scrolls = area && area->viewport() == edge &&
                                 area->horizontalScrollBarPolicy() != Qt::ScrollBarAlwaysOff;
            if (scrolls) break;
            {
                const int right = w->mapTo(edge, QPoint(w->width(), 0)).x();
                if (right > edge->width() + 1) {
                    clipped << QStringLiteral("%1 %2 reaches %3 px past %4 %5")
                                   .arg(QString::fromLatin1(w->metaObject()->className()),
                                        w->objectName().isEmpty() ? QStringLiteral("-") : w->objectName())
                                   .arg(right - edge->width())
                                   .arg(QString::fromLatin1(edge->metaObject()->className()),
                                        edge->objectName().isEmpty() ? QStringLiteral("-")
                                                                     : edge->objectName());
                    break;
                }
            }
            if (edge == top || edge->isWindow()) break;
        }
    }
    return clipped;
}

class LabelsFitOnX : public testing::WindowOnCore, public ::testing::WithParamInterface<bool> {
protected:
    void SetUp() override {
        kxaudio::setBackendChoice(kxaudio::BackendChoice::Null);
        WindowOnCore::SetUp();
    }
    void TearDown() override {
        WindowOnCore::TearDown();
        // The font rules the enlarged font appends to the application's style sheet outlive the
        // application object; the next test starts at the default font. Set once the window has
        // gone, and only when changed: restyling a window's widgets takes seconds.
        if (m_sheetRecorded && qApp->styleSheet() != m_sheet) qApp->setStyleSheet(m_sheet);
        kxaudio::setBackendChoice(kxaudio::BackendChoice::Auto);
    }
    bool enlarged() const { return GetParam(); }
    const char* fontName() const { return enlarged() ? "enlarged" : "default"; }

    void show() {
        startWindow();
        m_sheet = qApp->styleSheet();
        m_sheetRecorded = true;
        ASSERT_NO_FATAL_FAILURE(showWithSample(1400, 860, "lights_sample.tsscene"));
        app->appProps()->setEnlargeFont(enlarged());
        // The home window the start shows would lie over the grabs.
        for (QWidget* top : QApplication::topLevelWidgets())
            if (top != window && top->isVisible()) top->hide();
        frames(4);
    }
    void keep(QWidget* w, const QString& name) {
        const QString folder = qEnvironmentVariable("KESTRIX_LABELS_SHOTS");
        if (folder.isEmpty()) return;
        QDir().mkpath(folder);
        grabOnScreen(w).save(folder + QLatin1Char('/') + name + QLatin1Char('-') + QLatin1String(fontName()) +
                             ".png");
    }
    // The texts cut under w once it has settled, kept as failures under what, and w's grab.
    void check(QWidget* w, const QString& what) {
        testing::settleLayouts(w);
        const QStringList cut = cutTexts(w) + clippedWidgets(w);
        for (const QString& c : cut) m_cut << what + QStringLiteral(": ") + c;
        keep(w, what);
    }
    void openTab(TamiroSideBar* bar, QStackedWidget* stack, TamiroTab* tab, const char* key) {
        ASSERT_NO_FATAL_FAILURE(openSideTab(bar, stack, tab, key));
        // Every section open, so that its rows are on screen.
        for (TamiroRolloutButton* rollout : tab->findChildren<TamiroRolloutButton*>())
            if (rollout->isCheckable() && !rollout->menu()) rollout->setChecked(true);
        testing::settleLayouts(stack);
    }
    // Each a part of a test in the window shown, its cut texts checked at its end.
    void sidePanels();
    void dialogs();
    void animationEditorsSettingsBoxes();
    void objectsTabsDetailsOfEachLight();
    void scatterEditorsPages();
    void showDialog(QWidget* dialog, const QString& what) {
        ASSERT_TRUE(dialog) << what.toStdString();
        dialog->show();
        dialog->raise();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(dialog)) << what.toStdString();
        check(dialog, what);
    }
    // Each part checks the texts it looked at; the next part starts afresh.
    void expectNoneCut() {
        EXPECT_TRUE(m_cut.isEmpty()) << m_cut.join(QLatin1Char('\n')).toStdString();
        m_cut.clear();
    }

    // The texts' font: the enlarged one is 14 px, the default one the platform's.
    void expectFontFollowsPreference(QWidget* w, const QString& what) {
        EXPECT_EQ(w->fontInfo().pixelSize() == 14, enlarged())
            << what.toStdString() << " " << w->fontInfo().pixelSize() << " px";
    }

    QStringList m_cut;
    QString m_sheet;
    bool m_sheetRecorded = false;
};

// The side panels' tabs, then the dialogs, in one window session: the dialogs open as a user
// meets them after the panels, with the material override the Materials tab left on.
TEST_P(LabelsFitOnX, EverySidePanelsAndDialogsTextsFit) {
    ASSERT_NO_FATAL_FAILURE(show());
    ASSERT_NO_FATAL_FAILURE(sidePanels());
    ASSERT_NO_FATAL_FAILURE(dialogs());
}

void LabelsFitOnX::sidePanels() {
    SideTabs& w = *window->panels().sideTabs;
    openTab(w.leftSideBar(), w.leftStack(), w.cameraTab(), "Camera");
    check(w.leftStack(), "tab_camera");
    openTab(w.leftSideBar(), w.leftStack(), w.colorTab(), "Color");
    check(w.leftStack(), "tab_color");
    openTab(w.leftSideBar(), w.leftStack(), w.renderTab(), "Render");
    w.renderModeAdvanced()->click();
    openTab(w.leftSideBar(), w.leftStack(), w.renderTab(), "Render");
    check(w.leftStack(), "tab_render_advanced");
    w.renderModeBasic()->click();
    openTab(w.leftSideBar(), w.leftStack(), w.renderTab(), "Render");
    check(w.leftStack(), "tab_render_basic");

    openTab(w.rightSideBar(), w.rightStack(), w.environmentTab(), "Environment");
    check(w.rightStack(), "tab_environment");
    openTab(w.rightSideBar(), w.rightStack(), w.lightsTab(), "Lights");
    check(w.rightStack(), "tab_lights");
    openTab(w.rightSideBar(), w.rightStack(), w.objectsTab(), "Objects");
    check(w.rightStack(), "tab_objects");
    openTab(w.rightSideBar(), w.rightStack(), w.materialsTab(), "Materials");
    check(w.rightStack(), "tab_materials");
    // The material options: the clay group's rows show while it is on.
    auto* clay = w.materialsTab()->findChild<QGroupBox*>(QStringLiteral("enable_material_override"));
    ASSERT_TRUE(clay);
    // A checked group's title reads as on, in the text's white; an unchecked one in the grey
    // of the secondary texts.
    const auto titleBrightness = [clay] {
        QStyleOptionGroupBox option;
        option.initFrom(clay);
        option.text = clay->title();
        option.subControls =
            QStyle::SC_GroupBoxFrame | QStyle::SC_GroupBoxLabel | QStyle::SC_GroupBoxCheckBox;
        const QRect title =
            clay->style()->subControlRect(QStyle::CC_GroupBox, &option, QStyle::SC_GroupBoxLabel, clay);
        const QImage image = clay->grab(title).toImage();
        int brightest = 0;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x) brightest = std::max(brightest, qGray(image.pixel(x, y)));
        return brightest;
    };
    clay->setChecked(false);
    testing::settleLayouts(clay);
    EXPECT_LT(titleBrightness(), 0xc0);
    clay->setChecked(true);
    testing::settleLayouts(clay);
    EXPECT_GT(titleBrightness(), 0xe8);
    check(w.rightStack(), "tab_materials_clay");
    openTab(w.rightSideBar(), w.rightStack(), w.statesTab(), "States");
    check(w.rightStack(), "tab_states");
    check(window, "window");
    expectFontFollowsPreference(window, QStringLiteral("window"));
    expectNoneCut();
}

void LabelsFitOnX::dialogs() {
    // The settings pop-ups under the bar.
    ASSERT_NO_FATAL_FAILURE(openEachSettingsPopup([&](TamiroToolDialog* popup, const char* name) {
        check(popup, QLatin1String(name));
        expectFontFollowsPreference(popup, QLatin1String(name));
    }));
    window->closeSettingsPopups();

    // The preferences, page by page.
    window->panels().dialogs->showPrefsDialog();
    TamiroPrefsDialog* prefs = window->panels().dialogs->prefsDialog();
    ASSERT_TRUE(prefs);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(prefs));
    auto* pages = prefs->findChild<QTabWidget*>(QStringLiteral("tabWidget"));
    ASSERT_TRUE(pages);
    expectFontFollowsPreference(prefs, QStringLiteral("prefs"));
    expectFontFollowsPreference(prefs->findChild<QWidget*>(QStringLiteral("checkEnlargeFont")),
                                QStringLiteral("prefs"));
    for (int i = 0; i < pages->count(); ++i) {
        pages->setCurrentIndex(i);
        check(prefs, QStringLiteral("prefs_%1").arg(i));
    }
    prefs->close();

    // The render setup, for a still and for a sequence.
    TamiroRenderStartDialog* setup = window->panels().renderSetup->dialog();
    ASSERT_TRUE(setup);
    for (bool sequence : {false, true}) {
        window->onDialogStartOffline(0, sequence ? 100 : 0, 24.0, false);
        ASSERT_TRUE(QTest::qWaitForWindowExposed(setup));
        (sequence ? setup->sequenceRadio : setup->stillRadio)->click();
        setup->denoiser->setChecked(true);
        check(setup,
              sequence ? QStringLiteral("render_setup_sequence") : QStringLiteral("render_setup_still"));
        setup->cancelButton->click();
    }

    window->panels().dialogs->showVideoStartDialog();
    TamiroVideoStartDialog* video = window->panels().dialogs->videoStartDialog();
    ASSERT_TRUE(video);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(video));
    check(video, QStringLiteral("video_start"));
    video->cancelButton->click();

    ASSERT_NO_FATAL_FAILURE(
        showDialog(window->panels().dialogs->renderDevicesDialog(), QStringLiteral("render_devices")));
    window->panels().dialogs->renderDevicesDialog()->close();
    ASSERT_NO_FATAL_FAILURE(showDialog(window->sceneStatistics()->dialog(), QStringLiteral("scene_stats")));
    window->sceneStatistics()->dialog()->close();
    window->panels().shortcuts->show();
    ASSERT_NO_FATAL_FAILURE(showDialog(window->panels().shortcuts->dialog(), QStringLiteral("shortcuts")));
    window->panels().shortcuts->dialog()->close();
    window->showAboutDialog();
    ASSERT_NO_FATAL_FAILURE(showDialog(window->panels().about->dialog(), QStringLiteral("about")));
    window->panels().about->dialog()->close();
    expectNoneCut();
}

// At the program's first window size, where the panels have the least room, in one window
// session: the animation editor's settings boxes, each light's details in the Objects tab and a
// scatter object's editor pages.
TEST_P(LabelsFitOnX, AtTheFirstSizeTheEditorsBoxesTheLightsDetailsAndTheScatterPagesFit) {
    ASSERT_NO_FATAL_FAILURE(show());
    window->resize(1240, 680);
    ASSERT_NO_FATAL_FAILURE(animationEditorsSettingsBoxes());
    SideTabs& w = *window->panels().sideTabs;
    ASSERT_NO_FATAL_FAILURE(openTab(w.rightSideBar(), w.rightStack(), w.objectsTab(), "Objects"));
    ASSERT_NO_FATAL_FAILURE(objectsTabsDetailsOfEachLight());
    ASSERT_NO_FATAL_FAILURE(scatterEditorsPages());
}

// The animation editor's settings boxes: each box's title shows in the room above its rows,
// which no row covers, as the grab of the title's strip shows, and the rows' texts fit.
void LabelsFitOnX::animationEditorsSettingsBoxes() {
    AnimationBar* bar = window->panels().animationBar;
    ASSERT_TRUE(bar);
    bar->toggleEditor(true);
    frames(2);
    QTest::qWait(150);
    for (QWidget* panel :
         {static_cast<QWidget*>(bar->editorSettings()), static_cast<QWidget*>(bar->playbackSettings())}) {
        ASSERT_TRUE(panel && panel->isVisible());
        QGroupBox* box = panel->findChild<QGroupBox*>();
        ASSERT_TRUE(box);
        QStyleOptionGroupBox option;
        option.initFrom(box);
        option.text = box->title();
        option.subControls = QStyle::SC_GroupBoxFrame | QStyle::SC_GroupBoxLabel;
        option.textAlignment = box->alignment();
        const QRect title =
            box->style()->subControlRect(QStyle::CC_GroupBox, &option, QStyle::SC_GroupBoxLabel, box);
        ASSERT_FALSE(title.isEmpty()) << box->title().toStdString();
        QStringList covering;
        for (QWidget* w : box->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly))
            if (w->isVisible() && w->geometry().intersects(title))
                covering << QString::fromLatin1(w->metaObject()->className());
        EXPECT_TRUE(covering.isEmpty()) << box->title().toStdString() << " is covered by "
                                        << covering.join(QStringLiteral(", ")).toStdString();
        // And on screen the strip shows the title's light text over the box's dark grey.
        keep(box, QStringLiteral("animation_%1").arg(box->title()));
        const QImage grab = grabOnScreen(box);
        int bright = 0;
        for (int y = title.top(); y <= title.bottom(); ++y)
            for (int x = title.left(); x <= title.right(); ++x)
                if (grab.rect().contains(x, y) && qGray(grab.pixel(x, y)) > 0x90) ++bright;
        EXPECT_GT(bright, 10) << box->title().toStdString();
        // And the rows' texts fit.
        check(panel, QStringLiteral("animation_%1_rows").arg(box->title()));
    }
    bar->toggleEditor(false);
    expectNoneCut();
}

// The Objects tab's details of each light of the sample, as a user picks it in the tree: the
// editor's rows and texts (the light's type at the right of the first row) show whole in the
// panel, which stays inside the window, and no page hides part of a row behind a sideways
// scroll bar.
void LabelsFitOnX::objectsTabsDetailsOfEachLight() {
    SideTabs& w = *window->panels().sideTabs;
    ObjectTreePanel& panel = *window->panels().objectTreePanel;
    int lights = 0;
    for (auto it = panel.items().cbegin(); it != panel.items().cend(); ++it) {
        panel.tree()->setCurrentItem(it.value());
        testing::settleLayouts(w.rightStack());
        auto* editor = qobject_cast<TamiroLightWidget*>(panel.detailsEditor());
        if (!editor) continue;
        ++lights;
        const QString what = QStringLiteral("details_") + it.value()->text(0);
        frames(2);
        for (QScrollArea* area : panel.details()->findChildren<QScrollArea*>())
            if (area->isVisible() && area->horizontalScrollBar()->isVisible())
                m_cut << what + QStringLiteral(": a page scrolls sideways, its content %1 px in %2 px")
                                    .arg(area->widget()->width())
                                    .arg(area->viewport()->width());
        const QRect stack(w.rightStack()->mapTo(window, QPoint(0, 0)), w.rightStack()->size());
        if (!window->rect().contains(stack))
            m_cut << what + QStringLiteral(": the panel reaches past the window's right edge by %1 px")
                                .arg(stack.right() - window->rect().right());
        ASSERT_TRUE(editor->typeLabel);
        const QRect type(editor->typeLabel->mapTo(window, QPoint(0, 0)), editor->typeLabel->size());
        if (!window->rect().contains(type) ||
            !QRect(panel.details()->mapTo(window, QPoint(0, 0)), panel.details()->size()).contains(type))
            m_cut << what + QStringLiteral(": the type label lies outside the panel");
        check(w.rightStack(), what);
    }
    EXPECT_GE(lights, 4);
    expectNoneCut();
}

// A new scatter object's editor in the Objects tab, page by page, in both distribution modes:
// every row's label shows whole beside its choice, and nothing reaches past the panel.
void LabelsFitOnX::scatterEditorsPages() {
    SideTabs& w = *window->panels().sideTabs;
    ObjectTreePanel& panel = *window->panels().objectTreePanel;
    panel.createScatterButton()->click();
    testing::settleLayouts(w.rightStack());
    auto* editor = qobject_cast<TamiroMorvekScatterWidget*>(panel.detailsEditor());
    ASSERT_TRUE(editor);
    nebx::MorvekScatterEx* scatter =
        app->core()->tamiroCore()->scene()->edits().getScatter(editor->scatterUid());
    ASSERT_TRUE(scatter);
    nebx::Property* mode = scatter->properties().findProperty("surfaceScattering.mode");
    ASSERT_TRUE(mode);
    QTabWidget* tabs = editor->tabWidget();
    for (const int32_t distribution : {26, 27}) {
        mode->setValue(nebx::Variant(distribution));
        flush();
        for (int i = 0; i < tabs->count(); ++i) {
            if (!tabs->isTabVisible(i)) continue;
            tabs->setCurrentIndex(i);
            check(w.rightStack(), QStringLiteral("scatter_%1_page%2").arg(distribution).arg(i));
        }
    }
    expectNoneCut();
}

INSTANTIATE_TEST_SUITE_P(Fonts, LabelsFitOnX, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& info) {
                             return std::string(info.param ? "Enlarged" : "Default");
                         });

}  // namespace
}  // namespace kestrix
