// The renderer options page the binding builds, in a real window on an X server: its rows are
// there with the table's labels, disabled options hide (or grey with the disable-only flag), and
// a change from outside moves the slider's handle to the new value's place in the grabbed picture.
#include <QAction>
#include <QCheckBox>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QGridLayout>
#include <QLabel>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QWidget>
#include <memory>

#include "src/editing/action.h"
#include "src/editing/undo_stack.h"
#include "src/properties/property.h"
#include "src/properties/property_description.h"
#include "src/properties/property_descriptions_manager.h"
#include "src/properties/property_list.h"
#include "src/properties/renderer_options.h"
#include "src/ui/binding/property_editors.h"
#include "src/ui/binding/testdata/history_host.h"
#include "src/ui/recent_files.h"
#include "src/ui/widgets/slider.h"
#include "src/ui/widgets/spin_box.h"
#include "src/ui/widgets/tab_pages.h"
#include "src/ui/widgets/widget_test_harness.h"

namespace kestrix {
namespace {

using uitest::grabFromScreen;
using uitest::pixelNear;

using History = testing::HistoryHost;

const QColor kHighlight(0x7a, 0xb7, 0xd2);
const QColor kTrack(71, 71, 71);
const QColor kGreyHandle(130, 130, 130);

// The first rows of the options table (rendering quality), then one option that only greys.
struct Page {
    static constexpr int kRows = 22;
    Page() : options(descriptions), links(host) {
        auto* grid = new QGridLayout(&panel);
        PropertyLayoutContext context(grid);
        for (int i = 0; i < kRows; ++i) rows.push_back(links.addLink(context, options.list->at(i)));
        context.flags |= kLinkDisableOnly;
        greyed = links.addLink(context, options.emission_mult);
        grid->setRowStretch(context.row, 1);
        flush();
    }
    void flush() { QCoreApplication::sendPostedEvents(&links, PropertyUILinksManager::kUpdateEvent); }
    PropertyUILink* linkOf(nebx::Property* p) {
        for (PropertyUILink* l : rows)
            if (l->bindings->property == p) return l;
        return p == options.emission_mult ? greyed : nullptr;
    }
    // Where the handle of the slider stands in a grab of the panel, for the value.
    QPoint handleAt(TamiroDoubleSlider* slider, double value) const {
        const double t = (value - slider->minimum()) / (slider->maximum() - slider->minimum());
        const int radius =
            slider->handleCenter().x() - int((slider->value() - slider->minimum()) /
                                             (slider->maximum() - slider->minimum()) * slider->trackLength());
        const QPoint local(int(t * slider->trackLength()) + radius, slider->handleCenter().y());
        return slider->mapTo(&panel, local);
    }

    nebx::PropertyDescriptionsManager descriptions;
    nebx::RendererOptions options;
    History host;
    PropertyUILinksManager links;
    QWidget panel;
    std::vector<PropertyUILink*> rows;
    PropertyUILink* greyed = nullptr;
};

TEST(OptionsPageOnX, TheTablesRowsAreThere) {
    Page page;
    ASSERT_TRUE(uitest::showInWindow(&page.panel, QSize(420, 820)));
    for (int i = 0; i < Page::kRows; ++i) {
        nebx::Property* p = page.options.list->at(i);
        PropertyUILink* link = page.rows[size_t(i)];
        auto* editor = qobject_cast<QWidget*>(link->editor);
        ASSERT_TRUE(editor) << p->description().name.c_str();
        EXPECT_EQ(editor->isVisible(), p->isEnabled()) << p->description().name.c_str();
        if (!p->isEnabled()) continue;
        const QString label = QString::fromUtf8(p->description().label.c_str());
        if (auto* box = qobject_cast<QCheckBox*>(editor)) {
            EXPECT_EQ(box->text(), label);
        } else if (auto* l = qobject_cast<QLabel*>(link->label)) {
            EXPECT_EQ(l->text(), label);
        }
        const QRect place(editor->mapTo(&page.panel, QPoint(0, 0)), editor->size());
        EXPECT_TRUE(page.panel.rect().contains(place)) << p->description().name.c_str();
    }
}

TEST(OptionsPageOnX, ADisabledOptionsRowHidesOrGreys) {
    Page page;
    ASSERT_TRUE(uitest::showInWindow(&page.panel, QSize(420, 820)));
    auto* max = dynamic_cast<TamiroDoubleSliderSpinner*>(page.linkOf(page.options.max_sec_intensity)->editor);
    auto* mult = dynamic_cast<TamiroDoubleSliderSpinner*>(page.greyed->editor);
    ASSERT_TRUE(max && mult);
    const QPoint maxHandle = max->slider->mapTo(&page.panel, max->slider->handleCenter());
    const QPoint multHandle = mult->slider->mapTo(&page.panel, mult->slider->handleCenter());
    QImage shot = grabFromScreen(&page.panel);
    EXPECT_TRUE(pixelNear(shot, maxHandle, kHighlight, 12));
    EXPECT_TRUE(pixelNear(shot, multHandle, kHighlight, 12));

    auto* clamp = qobject_cast<QCheckBox*>(page.linkOf(page.options.clamp_sec_intensity)->editor);
    QTest::mouseClick(clamp, Qt::LeftButton, Qt::NoModifier, QPoint(6, clamp->height() / 2));
    page.options.enable_emission->setValue(nebx::Variant(false));
    page.flush();
    uitest::settle();
    EXPECT_FALSE(max->isVisible());
    EXPECT_TRUE(mult->isVisible());
    EXPECT_FALSE(mult->slider->isEnabled());
    const QPoint greyedHandle = mult->slider->mapTo(&page.panel, mult->slider->handleCenter());
    shot = grabFromScreen(&page.panel);
    EXPECT_TRUE(pixelNear(shot, greyedHandle, kGreyHandle, 12));
    EXPECT_FALSE(pixelNear(shot, maxHandle, kHighlight, 40));
}

TEST(OptionsPageOnX, AChangeFromOutsideMovesTheHandle) {
    Page page;
    ASSERT_TRUE(uitest::showInWindow(&page.panel, QSize(420, 820)));
    auto* spinner =
        dynamic_cast<TamiroDoubleSliderSpinner*>(page.linkOf(page.options.max_sec_intensity)->editor);
    ASSERT_TRUE(spinner);
    TamiroDoubleSlider* slider = spinner->slider;
    ASSERT_GT(slider->trackLength(), 100);
    const QPoint before = page.handleAt(slider, 200.0);
    const QPoint after = page.handleAt(slider, 350.0);
    QImage shot = grabFromScreen(&page.panel);
    EXPECT_TRUE(pixelNear(shot, before, kHighlight, 12));
    EXPECT_TRUE(pixelNear(shot, after, kTrack, 12));

    page.options.max_sec_intensity->setValue(nebx::Variant(350.0f));
    page.flush();
    uitest::settle();
    shot = grabFromScreen(&page.panel);
    EXPECT_TRUE(pixelNear(shot, after, kHighlight, 12));
    // The handle (radius 4 over a 4 px track) left the old place: above the track there is no
    // handle any more, while the new place has it, with the plain track to its right.
    EXPECT_FALSE(pixelNear(shot, before - QPoint(0, 3), kHighlight, 40));
    EXPECT_TRUE(pixelNear(shot, after - QPoint(0, 3), kHighlight, 30));
    EXPECT_TRUE(pixelNear(shot, after + QPoint(9, 0), kTrack, 12));
    EXPECT_EQ(page.host.stack.count(), 0);
    EXPECT_NEAR(spinner->spinBox->value(), 350.0, 1e-3);
}

int differingPixels(const QImage& a, const QImage& b, const QRect& region) {
    int n = 0;
    for (int y = region.top(); y <= region.bottom(); ++y)
        for (int x = region.left(); x <= region.right(); ++x)
            if (a.pixel(x, y) != b.pixel(x, y)) ++n;
    return n;
}

// The environment image option as a file-path row: its name and browse icon on screen, the
// hovered file's name while the recent-files menu is open, and the chosen one after it.
TEST(FilePathOnX, TheRowShowsTheFileNameAndAChosenFileAfterTheMenu) {
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    for (const char* name : {"sky.hdr", "studio_light_probe.exr"}) {
        QFile f(QDir(folder.path()).filePath(name));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("x");
    }
    const QString sky = QDir(folder.path()).filePath("sky.hdr");
    nebx::PropertyDescriptionsManager descriptions;
    nebx::RendererOptions options(descriptions);
    options.env_image_path->setValue(nebx::Variant::string(sky.toUtf8().constData()));
    History host;
    PropertyUILinksManager links(host);
    RecentFileList recent(QStringLiteral("recentEnvironments"));
    QWidget panel;
    auto* grid = new QGridLayout(&panel);
    PropertyLayoutContext context(grid);
    PropertyUILink* link = links.addLink(context, options.env_image_path, 0, true, &recent);
    grid->setRowStretch(context.row, 1);
    QCoreApplication::sendPostedEvents(&links, PropertyUILinksManager::kUpdateEvent);
    ASSERT_TRUE(uitest::showInWindow(&panel, QSize(320, 90)));

    auto* name = qobject_cast<QLabel*>(link->label);
    auto* button = qobject_cast<QPushButton*>(link->editor);
    ASSERT_TRUE(name && button);
    EXPECT_EQ(name->text(), QString("sky.hdr"));
    // The option's own tooltip replaces the browse tooltip.
    EXPECT_EQ(button->toolTip(), QString::fromUtf8(options.env_image_path->description().tooltip.c_str()));
    const QRect nameAt(name->mapTo(&panel, QPoint(0, 0)), name->size());
    const QRect buttonAt(button->mapTo(&panel, QPoint(0, 0)), button->size());
    // The button keeps to the row's right end, beside the name.
    EXPECT_EQ(buttonAt.width(), 20);
    EXPECT_GT(buttonAt.left(), nameAt.right());
    EXPECT_GT(buttonAt.right(), panel.width() - 20);
    QImage before = grabFromScreen(&panel);
    // The browse icon is drawn: the button's middle is not all one colour.
    const QRect iconArea(buttonAt.center() - QPoint(6, 6), QSize(12, 12));
    QImage flat = before.copy();
    flat.fill(before.pixel(iconArea.topLeft()));
    EXPECT_GT(differingPixels(before, flat, iconArea), 10);

    // Hovering previews the file in the row; the click makes it one step.
    const QString probe = QDir(folder.path()).filePath("studio_light_probe.exr");
    TamiroMenuWithHover::execFunction = [&](TamiroMenuWithHover& menu, const QPoint&) -> QAction* {
        for (QAction* a : menu.actions())
            if (a->text() == "studio_light_probe.exr") {
                a->hover();
                QCoreApplication::sendPostedEvents(&links, PropertyUILinksManager::kUpdateEvent);
                EXPECT_EQ(QString::fromUtf8(options.env_image_path->value().string().c_str()), probe);
                EXPECT_EQ(name->text(), QString("studio_light_probe.exr"));
                EXPECT_EQ(host.stack.count(), 0);
                a->trigger();
                return a;
            }
        return nullptr;
    };
    QTest::mouseClick(name, Qt::LeftButton);
    TamiroMenuWithHover::execFunction = [](TamiroMenuWithHover& menu, const QPoint& at) {
        return menu.QMenu::exec(at);
    };
    QCoreApplication::sendPostedEvents(&links, PropertyUILinksManager::kUpdateEvent);
    uitest::settle();
    EXPECT_EQ(QString::fromUtf8(options.env_image_path->value().string().c_str()), probe);
    EXPECT_EQ(name->text(), QString("studio_light_probe.exr"));
    EXPECT_EQ(name->toolTip(), probe);
    EXPECT_EQ(host.stack.count(), 1);
    EXPECT_EQ(recent.entries, QStringList{probe});
    const QImage after = grabFromScreen(&panel);
    // The longer name reaches further along the row.
    EXPECT_GT(differingPixels(before, after, nameAt), 20);
    EXPECT_EQ(differingPixels(before, after, buttonAt), 0);
}

}  // namespace
}  // namespace kestrix
