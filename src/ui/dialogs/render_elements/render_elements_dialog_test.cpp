/*
 * Drives the dialog through its public widgets and compares the resulting flags, signals and
 * layout. The switch test builds its own dialogs, because the environment variable is read during
 * construction; the others use the fixture, which turns the experimental features on and records
 * each signal. Element tests click boxes and read both elementFlags() and the last recorded
 * change, so state and notification are checked together. The closing test follows a matte from
 * the Available list to the configurations handed out.
 */
#include "src/ui/dialogs/render_elements/render_elements_dialog.h"

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QGroupBox>
#include <QLayout>
#include <QPushButton>
#include <QTest>

#include "src/ui/dialogs/render_elements/render_elements_test.h"
#include "src/ui/widgets/geo_location.h"

namespace kestrix {
namespace {

using testing::RenderElementsTest;

// Compares the shown text, so it relies on the labels being untranslated. An unknown label gives
// null, which the callers do not check for.
QCheckBox* box(TamiroRenderElementsDialog& d, const char* label) {
    for (QCheckBox* b : d.elementBoxes)
        if (b->text() == label) return b;
    return nullptr;
}

// The cases expect any nonzero integer to switch the features on, negative and hexadecimal ones
// included, while text that is no number counts as 0. "010" is on whether read as octal or
// decimal.
TEST(RenderElementsSwitch, TheExperimentalSwitchReadsAsOneInteger) {
    struct Case {
        const char* value;  // null: unset
        bool on;
    } cases[] = {{nullptr, false}, {"0", false},   {"abc", false}, {"", false},   {"00", false},
                 {"1", true},      {"0x10", true}, {"7", true},    {"010", true}, {"-2", true}};
    for (const Case& c : cases) {
        if (c.value)
            qputenv("NEBX_ENABLE_EXPERIMENTAL_FEATURES", c.value);
        else
            qunsetenv("NEBX_ENABLE_EXPERIMENTAL_FEATURES");
        EXPECT_EQ(experimentalFeaturesEnabled(), c.on) << (c.value ? c.value : "unset");
        // A new dialog per case is needed, since experimental is a const member set in the
        // constructor.
        TamiroRenderElementsDialog dialog(nullptr);
        EXPECT_EQ(dialog.experimental, c.on);
        EXPECT_EQ(dialog.minimumSize(), c.on ? QSize(280, 400) : QSize(0, 0))
            << (c.value ? c.value : "unset");
        // The dialog is never shown here, so isVisible() would be false for everything; isHidden()
        // tells which widgets were hidden explicitly.
        EXPECT_EQ(dialog.mattesList->isHidden(), !c.on);
        EXPECT_EQ(dialog.addMatteButton->isHidden(), !c.on);
        // Hidden even with the features on, as no matte is selected yet.
        EXPECT_TRUE(dialog.mattePanel->isHidden());
        if (!c.on) {
            // The element boxes alone: four groups and Close.
            QStringList groups;
            for (QGroupBox* g : dialog.findChildren<QGroupBox*>()) groups << g->title();
            EXPECT_EQ(groups, (QStringList{"Beauty", "Geometry", "Mask", "Raw"}));
            // Starting at -1 makes the later 0 prove that the signal arrived.
            int mattes = -1;
            QObject::connect(&dialog, &TamiroRenderElementsDialog::changed,
                             [&mattes](uint, int n) { mattes = n; });
            dialog.elementBoxes[0]->click();
            EXPECT_EQ(mattes, 0);
        }
    }
    qunsetenv("NEBX_ENABLE_EXPERIMENTAL_FEATURES");
}

TEST_F(RenderElementsTest, TheBoxesCarryTheirFlagsInTableOrder) {
    const char* labels[] = {
        "Lighting",          "Specular",   "Global Illumination", "Reflection",     "Refraction",
        "Self-Illumination", "Atmosphere", "Background",          "Diffuse Filter", "Bumped Normals",
        "Z-Depth",           "Velocity",   "Object Mask",         "Material Mask",  "Raw RGBA"};
    const uint32_t flags[] = {8, 16, 32, 64, 128, 256, 512, 1024, 2048, 1, 2, 4, 4096, 8192, 16384};
    ASSERT_EQ(dialog->elementBoxes.size(), 15u);
    for (size_t i = 0; i < 15; ++i) {
        EXPECT_EQ(dialog->elementBoxes[i]->text(), QString(labels[i]));
        EXPECT_EQ(dialog->elementBoxes[i]->property("RE_flag").toUInt(), flags[i]);
    }
    EXPECT_EQ(dialog->windowTitle(), QString("Render Elements"));
    EXPECT_EQ(dialog->closeButton->objectName(), QString("primaryButton"));
    EXPECT_FALSE(dialog->deleteMatteButton->isEnabled());
    for (QCheckBox* b : dialog->elementBoxes) b->click();
    // The fifteen flags are the bits 0 to 14, which together make 32767; a missing or doubled bit
    // would give less.
    EXPECT_EQ(dialog->elementFlags(), 32767u);
    EXPECT_EQ(changes.back(), std::make_pair(32767u, 0));
}

TEST_F(RenderElementsTest, BackToBeautyChecksItsEightMembersOnly) {
    QCheckBox* diffuse = box(*dialog, "Diffuse Filter");
    diffuse->click();
    dialog->backToBeauty->click();
    // The members' bits 8 to 1024 add up to 2040, and Diffuse Filter, clicked before, keeps its
    // 2048.
    EXPECT_EQ(dialog->elementFlags(), 2040u | 2048u);
    EXPECT_EQ(changes.back().first, 2040u | 2048u);
    diffuse->click();
    EXPECT_EQ(dialog->elementFlags(), 2040u);
    EXPECT_EQ(changes.back(), std::make_pair(2040u, 0));
    // A member unchecked by hand turns the group box off and leaves the others on.
    box(*dialog, "Specular")->click();
    EXPECT_FALSE(dialog->backToBeauty->isChecked());
    // 2040 less the 16 of Specular.
    EXPECT_EQ(dialog->elementFlags(), 2024u);
    // Checking it again does not turn the group box on.
    box(*dialog, "Specular")->click();
    EXPECT_FALSE(dialog->backToBeauty->isChecked());
    // The group box is off although all eight members are on, so the first click only turns it on
    // and the second clears them all.
    dialog->backToBeauty->click();
    dialog->backToBeauty->click();
    EXPECT_EQ(dialog->elementFlags(), 0u);
    diffuse->click();
    dialog->backToBeauty->click();
    EXPECT_TRUE(diffuse->isChecked()) << "the group never touches Diffuse Filter";
}

// The dialog never gets smaller than its groups need, narrow or wide with a matte's panel, and
// keeps its own least size.
TEST_F(RenderElementsTest, NoGroupIsSqueezedBelowItsRows) {
    auto check = [this](const char* when) {
        // Lets pending layout requests take effect before sizes are measured.
        QCoreApplication::processEvents();
        EXPECT_GE(dialog->minimumWidth(), dialog->mattePanel->isHidden() ? 280 : 760) << when;
        EXPECT_GE(dialog->minimumHeight(), 400) << when;
        EXPECT_GE(dialog->height(), dialog->layout()->minimumSize().height()) << when;
        for (QGroupBox* group : dialog->findChildren<QGroupBox*>())
            if (group->isVisible()) {
                EXPECT_GE(group->height(), group->minimumSizeHint().height())
                    << when << ": " << group->title().toStdString();
            }
    };
    dialog->show();
    check("opened");
    dialog->addMatteButton->click();
    check("with a matte");
    // Deleting works on the selected row, so the matte is made current first.
    dialog->mattesList->setCurrentRow(0);
    dialog->deleteMatteButton->click();
    check("without it again");
}

TEST_F(RenderElementsTest, ARestoreLeavesTheGroupBoxAlone) {
    dialog->backToBeauty->click();
    // Bits 1 and 4096 are Bumped Normals and Object Mask. The group box stays on although none of
    // its members is checked any more.
    dialog->restoreState(1u | 4096u, {});
    EXPECT_EQ(dialog->elementFlags(), 4097u);
    EXPECT_TRUE(dialog->backToBeauty->isChecked()) << "programmatic changes do not touch the group box";
    EXPECT_EQ(changes.back(), std::make_pair(4097u, 0));
}

TEST_F(RenderElementsTest, ClosingAnyWayHandsOutTheCheckedRowsOnly) {
    fillLists();
    dialog->show();
    dialog->addMatte(QString());
    dialog->addMatte(QString());
    // Leaves one checked row, so a single configuration is expected, and it must be the second.
    dialog->mattesList->item(0)->setCheckState(Qt::Unchecked);
    // The displayed second matte holds "Floor" in R.
    addToSelection(dialog->availableObjects, {"Floor"});
    QTest::mouseClick(dialog->closeButton, Qt::LeftButton);
    EXPECT_FALSE(dialog->isVisible());
    ASSERT_EQ(saves, 1);
    ASSERT_EQ(saved.size(), 1u);
    EXPECT_EQ(saved[0].name, QString("MultiMatte 02"));
    // 11 is the id the fixture gives "Floor". It was still in the displayed Selected list at the
    // click, so finding it here shows that closing stored the matte first.
    EXPECT_EQ(saved[0].objectIds[0], QVector<int32_t>{11});
    EXPECT_TRUE(dialog->mattesList->selectedItems().isEmpty());
    EXPECT_TRUE(dialog->mattePanel->isHidden());
    EXPECT_TRUE(eachItemInOnePlace());

    // The window's close button and Escape end the dialog the same way.
    dialog->show();
    dialog->close();
    EXPECT_EQ(saves, 2);
    EXPECT_EQ(saved.size(), 1u);
    dialog->show();
    QTest::keyClick(dialog.get(), Qt::Key_Escape);
    EXPECT_EQ(saves, 3);
    EXPECT_EQ(saved.size(), 1u);
}

}  // namespace
}  // namespace kestrix
