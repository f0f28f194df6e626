// The material browser panel on the offscreen platform: filter menu, solo, search, sort, the
// forced material of the selection, buttons, matte-list items and the thumbnail options.
#include "src/materials/material_kind.h"
#include "src/properties/property.h"
#include "src/properties/property_description.h"
#include "src/properties/variant.h"
// Qt's keyword macros after the containers.
#include "src/ui/browser/material_browser_fixture_test.h"

#include <QAction>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include "src/ui/widgets/styled_controls.h"
#include "src/ui/widgets/tool_dialog.h"
#include <QCheckBox>
#include <QLineEdit>
#include <QToolButton>
#include <QWidgetAction>

namespace kestrix::testing {
namespace {

// The filter menu as shown: check-box texts, "-" for the separator.
QStringList filterMenu(TamiroMaterialBrowserWidget& b) {
    QStringList out;
    for (QAction* a : b.filterButton()->actions()) {
        auto* w = qobject_cast<QWidgetAction*>(a);
        auto* box = w ? qobject_cast<QCheckBox*>(w->defaultWidget()) : nullptr;
        // An action that is neither a check box nor a separator becomes "?", so an unexpected
        // entry fails the comparison instead of dropping out of it.
        out << (box ? box->text() : a->isSeparator() ? QStringLiteral("-") : QStringLiteral("?"));
    }
    return out;
}

QCheckBox* filterBox(TamiroMaterialBrowserWidget& b, int kind) { return b.category(kind).checkBox; }

// The entries follow the kind number, not the order of adding: 20, 6, 6, 6, 2 gives kind 2, kind 6
// with a count of 3, the separator, then kind 20. With wrappers alone, as in 17, 20, 20, there is
// nothing to separate and no "-" appears.
TEST_F(BrowserTest, TheFilterMenuListsBrdfKindsThenASeparatorOnlyWithWrappersThenWrappers) {
    const struct {
        std::vector<nebx::MaterialKind> kinds;
        QStringList menu;
    } cases[] = {
        {{}, {}},
        {{5, 5, 1}, {"Generic (1)", "Base Diffuse (2)"}},
        {{17, 20, 20}, {"Single BRDF (1)", "Multi Material (2)"}},
        {{20, 6, 6, 6, 2}, {"Emissive (1)", "Base Glass (3)", "-", "Multi Material (1)"}},
        // A kind outside 0 to 27 is neither counted nor offered.
        {{40, 3}, {"Al Surface (1)"}},
    };
    for (const auto& c : cases) {
        // Emptying the vector also restarts the serials at 0 for the next case.
        materials.clear();
        for (nebx::MaterialKind k : c.kinds) add(k, "m");
        refill();
        EXPECT_EQ(filterMenu(*browser), c.menu) << c.menu.join(", ").toStdString();
    }
}

TEST_F(BrowserTest, HiddenKindsStayOutOfTheListUntilTheirBoxIsChecked) {
    // Read before any material is added, so these are the starting values: kinds 19, 21, 23 and 26
    // begin hidden.
    for (int k = 0; k < TamiroMaterialBrowserWidget::kCategoryCount; ++k)
        EXPECT_EQ(browser->category(k).visible, !(k == 19 || k == 21 || k == 23 || k == 26)) << k;
    add(19, "id a");
    add(19, "id b");
    refill();
    EXPECT_TRUE(listed().isEmpty());
    // A hidden kind is still counted and offered; without its entry the user would have no box to
    // bring it back with.
    EXPECT_EQ(filterMenu(*browser), QStringList{"Material ID (2)"});
    QCheckBox* box = filterBox(*browser, 19);
    ASSERT_TRUE(box);
    EXPECT_FALSE(box->isChecked());
    EXPECT_EQ(box->toolTip(), "Ctrl-click to solo.");
    // setChecked() changes the state without emitting clicked(), so the list has to follow the
    // box's state and not just mouse clicks.
    box->setChecked(true);
    EXPECT_EQ(listed(), (QStringList{"id a", "id b"}));
}

TEST_F(BrowserTest, ACtrlClickSolosAKindAndASecondOneRestoresTheBoxesExactly) {
    add(1, "generic");
    add(5, "diffuse");
    add(6, "glass");
    add(19, "material id");
    refill();
    filterBox(*browser, 6)->setChecked(false);  // a plain click first: glass hidden
    EXPECT_EQ(listed(), (QStringList{"generic", "diffuse"}));
    // The browser asks this replaceable function for the modifiers, and the lambda reads ctrl by
    // reference, so changing the variable decides how the next click counts. The variable is
    // local: no box may be clicked once the test body has ended.
    bool ctrl = true;
    browser->keyboardModifiers = [&ctrl] { return ctrl ? Qt::ControlModifier : Qt::NoModifier; };
    // click() itself first turns box 5 from checked to unchecked, so starting the solo has to
    // check it again.
    filterBox(*browser, 5)->click();
    EXPECT_EQ(browser->soloCategory(), 5);
    EXPECT_EQ(listed(), QStringList{"diffuse"});
    // The three boxes are off for different reasons: 1 by the solo, 6 by the user, 19 by default.
    // The restore has to tell them apart.
    for (int k : {1, 6, 19}) EXPECT_FALSE(filterBox(*browser, k)->isChecked()) << k;
    EXPECT_TRUE(filterBox(*browser, 5)->isChecked());
    // A plain click during the solo changes that kind only, and the restore forgets it.
    ctrl = false;
    filterBox(*browser, 1)->click();
    EXPECT_EQ(listed(), (QStringList{"generic", "diffuse"}));
    ctrl = true;
    // The second Ctrl-click on the solo kind ends the solo. The boxes return to their state before
    // it: 1 and 5 on, 6 and 19 off.
    filterBox(*browser, 5)->click();
    EXPECT_EQ(browser->soloCategory(), TamiroMaterialBrowserWidget::kNoSolo);
    EXPECT_TRUE(filterBox(*browser, 1)->isChecked());
    EXPECT_TRUE(filterBox(*browser, 5)->isChecked());
    EXPECT_FALSE(filterBox(*browser, 6)->isChecked());
    EXPECT_FALSE(filterBox(*browser, 19)->isChecked());
    EXPECT_EQ(listed(), (QStringList{"generic", "diffuse"}));
}

TEST_F(BrowserTest, TheSearchIsACaseInsensitiveSubstringOfTheDisplayName) {
    add(6, "Base Glass 2");
    add(5, "Wood");
    add(5, "", "glass_plugin");  // no scene name: listed under its plugin name
    refill();
    // Setting the text is enough to rebuild the list. "GLASS" finds "Base Glass 2" in the middle
    // of a scene name and "glass_plugin" through the plugin name, but not "Wood".
    browser->searchField()->setText("GLASS");
    EXPECT_EQ(listed(), (QStringList{"Base Glass 2", "glass_plugin"}));
    browser->clearAction()->trigger();
    EXPECT_EQ(listed().size(), 3);
}

TEST_F(BrowserTest, ARawLatin1NameIsShownByItsLatin1ReadingAndKeptAsItIs) {
    // Neither raw name is valid UTF-8: 0xE9 opens a three-byte sequence but ends the string, and
    // 0xE2 is followed by a plain "t". That is what sets them apart from the third name, whose
    // bytes decode as they stand.
    add(5, "caf\xE9");             // a scene's raw Latin-1 name
    add(5, "", "pl\xE2tre");       // known by its plugin name alone
    add(5, "Gr\xC3\xBC\xC3\x9F");  // UTF-8 already
    refill();
    browser->sortByNameAction()->trigger();
    EXPECT_EQ(listed(),
              (QStringList{QString::fromUtf8("caf\xC3\xA9"), QString::fromUtf8("Gr\xC3\xBC\xC3\x9F"),
                           QString::fromUtf8("pl\xC3\xA2tre")}));
    // U+FFFD is what a UTF-8 decoder puts in place of bytes it cannot read, so finding it would
    // mean that a Latin-1 name was decoded as UTF-8.
    EXPECT_FALSE(listed().join("").contains(QChar(0xFFFD)));
    EXPECT_STREQ(materials[0]->identity.name.c_str(), "caf\xE9") << "display only";
}

TEST_F(BrowserTest, NamesSortByAsciiFoldedBytesAndDescendingIsTheExactReverse) {
    // A \x escape takes in every hex digit that follows, so a name may go on directly after one
    // only with another character, like the "p" here.
    for (const char* n : {"cherry", "Banana", "apple", "_under", "Zebra", "\xC3\x84pfel", "banana"})
        add(5, n);
    refill();
    browser->sortByNameAction()->trigger();
    const QStringList ascending = listed();
    // Bytes, not a locale: "_" (0x5F) before letters folded to 0x61 on, the UTF-8 lead byte
    // 0xC3 of "Ä" after every ASCII letter.
    ASSERT_EQ(ascending.size(), 7);
    EXPECT_EQ(ascending.mid(0, 2), (QStringList{"_under", "apple"}));
    // "Banana" and "banana" compare equal, so either order is accepted here.
    EXPECT_TRUE((ascending.mid(2, 2) == QStringList{"Banana", "banana"}) ||
                (ascending.mid(2, 2) == QStringList{"banana", "Banana"}));
    EXPECT_EQ(ascending.mid(4), (QStringList{"cherry", "Zebra", QString::fromUtf8("\xC3\x84pfel")}));
    browser->descendingAction()->trigger();
    QStringList reversed = listed();
    std::reverse(reversed.begin(), reversed.end());
    // This fixes the tie as well: whichever of the two bananas came first ascending must come last
    // descending. A second stable sort with the comparison turned round would keep their order and
    // fail.
    EXPECT_EQ(reversed, ascending);
    // By creation, in creation numbers.
    browser->sortByCreationAction()->trigger();
    browser->ascendingAction()->trigger();
    // "cherry" was added first and has serial 0, "banana" last with serial 6. The descending order
    // was still set, so both actions are needed to get here.
    EXPECT_EQ(listed().first(), "cherry");
    EXPECT_EQ(listed().last(), "banana");
}

TEST_F(BrowserTest, CompareAsciiNoCaseFoldsOnlyAsciiLetters) {
    const struct {
        const char *a, *b;
        int sign;
    } cases[] = {{"abc", "ABC", 0},
                 {"a", "B", -1},
                 {"Z", "a", 1},
                 {"a", "ab", -1},
                 {"[", "a", -1},  // '[' (0x5B) sorts before 'a' once letters fold to lower case
                 {"\xC3\xA4", "\xC3\x84", 1},
                 {"", "", 0}};
    for (const auto& c : cases) {
        // Reduces the result to -1, 0 or 1, since the size of a non-zero result is not part of
        // what is tested.
        const int r = compareAsciiNoCase(c.a, c.b);
        EXPECT_EQ((r > 0) - (r < 0), c.sign) << c.a << " vs " << c.b;
    }
}

TEST_F(BrowserTest, GetFromSelectedForcesThePickedMaterialUntilTheNextResetRebuild) {
    // Two filters keep this material out of the list, its kind, which starts hidden, and later the
    // search for "wood", so it can appear only by being forced.
    nebx::MaterialEx* hidden = add(19, "hidden id");
    add(5, "Wood");
    refill();
    browser->objectSelected = true;
    // The flag is a plain field and changes no button by itself. Without this call the button
    // would stay disabled, and click() on a disabled button does nothing.
    browser->updateButtonStates();
    browser->searchField()->setText("wood");
    app.picked = hidden;
    browser->getFromSelectedButton()->click();
    // The forced material takes its normal place in the sort by creation: serial 0 before serial
    // 1.
    EXPECT_EQ(listed(), (QStringList{"hidden id", "Wood"}));
    ASSERT_TRUE(list()->currentItem());
    EXPECT_EQ(list()->currentItem()->text(), "hidden id");
    EXPECT_TRUE(browser->entryOf(hidden)->forced);
    // A search keystroke rebuilds with reset: the forced material goes, and with it the
    // current item and the buttons that need one.
    browser->searchField()->setText("woo");
    EXPECT_EQ(listed(), QStringList{"Wood"});
    EXPECT_FALSE(list()->currentItem());
    EXPECT_FALSE(browser->assignButton()->isEnabled());
    // Nothing picked: no item is current.
    app.picked = nullptr;
    // A current item is set first, so that the call has something to clear.
    list()->setCurrentRow(0);
    browser->onGetFromSelected();
    EXPECT_FALSE(list()->currentItem());
}

// Assigning needs an object and an item, selecting by material needs the item, and getting from
// the selection needs the object. Each tool tip keeps its first sentence and adds one line for
// each missing condition, the object before the material.
TEST_F(BrowserTest, ButtonsAndTooltipsFollowTheSelectionAndTheCurrentItem) {
    add(5, "Wood");
    refill();
    const struct {
        bool object, item;
        bool assign, select, get;
        const char *assignTip, *selectTip, *getTip;
    } cases[] = {
        {false, false, false, false, false,
         "Assign the selected material to the selected objects.\nNo object is selected.\nNo material is selected.",
         "Select objects with the selected material.\nNo material is selected.",
         "Select the material of the selected object.\nNo object is selected."},
        {true, false, false, false, true,
         "Assign the selected material to the selected objects.\nNo material is selected.",
         "Select objects with the selected material.\nNo material is selected.",
         "Select the material of the selected object."},
        {false, true, false, true, false,
         "Assign the selected material to the selected objects.\nNo object is selected.",
         "Select objects with the selected material.",
         "Select the material of the selected object.\nNo object is selected."},
        {true, true, true, true, true, "Assign the selected material to the selected objects.",
         "Select objects with the selected material.", "Select the material of the selected object."},
    };
    for (const auto& c : cases) {
        browser->objectSelected = c.object;
        // A null item leaves the list without a current item, while its row stays listed.
        list()->setCurrentItem(c.item ? list()->item(0) : nullptr);
        browser->updateButtonStates();
        EXPECT_EQ(browser->assignButton()->isEnabled(), c.assign);
        EXPECT_EQ(browser->selectObjectsButton()->isEnabled(), c.select);
        EXPECT_EQ(browser->getFromSelectedButton()->isEnabled(), c.get);
        EXPECT_EQ(browser->assignButton()->toolTip(), c.assignTip);
        EXPECT_EQ(browser->selectObjectsButton()->toolTip(), c.selectTip);
        EXPECT_EQ(browser->getFromSelectedButton()->toolTip(), c.getTip);
    }
    // The buttons reach the application with the current material; the slots too.
    browser->assignButton()->click();
    browser->selectObjectsButton()->click();
    browser->onAssignMtlToSel(true);
    EXPECT_EQ(app.calls, (std::vector<std::string>{"assign Wood", "select Wood", "assign+children Wood"}));
    list()->setCurrentItem(nullptr);
    // The slots are called directly, past the disabled buttons, so they must check for a current
    // item themselves. The count stays at the three calls made before.
    browser->onSelectByMtl();
    browser->onAssignMtlToSel(false);
    EXPECT_EQ(app.calls.size(), 3u);
}

TEST_F(BrowserTest, AnEmptySceneHasNoItemsNoFilterEntriesAndDisabledMaterialButtons) {
    refill();
    EXPECT_EQ(list()->count(), 0);
    EXPECT_TRUE(filterMenu(*browser).isEmpty());
    EXPECT_FALSE(browser->assignButton()->isEnabled());
    EXPECT_FALSE(browser->selectObjectsButton()->isEnabled());
    EXPECT_TRUE(browser->selectObjectsButton()->toolTip().endsWith("\nNo material is selected."));
}

TEST_F(BrowserTest, TheSortIconFollowsKeyAndOrder) {
    const struct {
        QAction* key;
        QAction* order;
        const char* icon;
    } cases[] = {{browser->sortByNameAction(), browser->ascendingAction(), "sort_name_ascending"},
                 {browser->sortByNameAction(), browser->descendingAction(), "sort_name_descending"},
                 {browser->sortByCreationAction(), browser->descendingAction(), "sort_creation_descending"},
                 {browser->sortByCreationAction(), browser->ascendingAction(), "sort_creation_ascending"}};
    // The starting state, checked before the loop triggers anything: by creation, ascending.
    EXPECT_TRUE(browser->sortByCreationAction()->isChecked());
    EXPECT_TRUE(browser->ascendingAction()->isChecked());
    for (const auto& c : cases) {
        c.key->trigger();
        c.order->trigger();
        const QIcon expected(QStringLiteral(":/res/icons/%1.svg").arg(c.icon));
        // QIcon has no equality operator, so both icons are rendered at the same size and their
        // pixels compared.
        EXPECT_EQ(browser->sortButton()->icon().pixmap(16).toImage(), expected.pixmap(16).toImage())
            << c.icon;
    }
}

TEST_F(BrowserTest, MatteListItemsCarryThePersistentIdTheKindAndTheUntranslatedLabel) {
    nebx::MaterialEx* glass = add(6, "Glass");
    add(40, "odd kind");  // never listed, but a matte may still name it
    refill();
    // The items come back without a parent list and belong to the caller, which is why the loop
    // deletes each one.
    std::vector<QListWidgetItem*> items;
    browser->collectMatteListItems(items);
    ASSERT_EQ(items.size(), 2u);
    // The test assumes no order of the items. It sorts them out by text, and the counter proves
    // that the branch for "Glass" ran exactly once.
    int seen = 0;
    for (QListWidgetItem* item : items) {
        const QVariant id = item->data(kPersistentIdRole);
        EXPECT_STREQ(id.typeName(), "nebx::PersistentID");
        // Looking the type up by its name must give the id of the stored value. That ties the
        // registered name, which differs from the C++ name MaterialIdentity, to the type that
        // value() reads below.
        EXPECT_EQ(QMetaType::type("nebx::PersistentID"), id.userType());
        const auto identity = id.value<nebx::MaterialIdentity>();
        if (item->text() == "Glass") {
            ++seen;
            EXPECT_EQ(identity.sourceId, glass->identity.sourceId);
            EXPECT_STREQ(identity.name.c_str(), "Glass");
            EXPECT_EQ(item->data(kMaterialKindRole).toInt(), 6);
            EXPECT_EQ(item->toolTip(), "Base Glass");
            EXPECT_FALSE(item->icon().isNull());
        } else {
            EXPECT_EQ(item->text(), "odd kind");
            EXPECT_EQ(item->data(kMaterialKindRole).toInt(), 40);
            // Kind 40 lies outside 0 to 27 and has no label, so the tool tip is empty, while the
            // kind number itself is passed on unchanged.
            EXPECT_EQ(item->toolTip(), "");
        }
        EXPECT_EQ(item->listWidget(), nullptr);
        delete item;
    }
    EXPECT_EQ(seen, 1);
    // The default persistent id: number -1 and no names.
    const nebx::MaterialIdentity none;
    EXPECT_EQ(none.sourceId, -1);
}

TEST_F(BrowserTest, ItemsCarryTheMaterialUnderItsRegisteredTypeName) {
    nebx::MaterialEx* wood = add(5, "Wood");
    refill();
    QListWidgetItem* item = list()->item(0);
    // The registered name is the one to rely on here: it says nebx::Material*, although the C++
    // pointer is a nebx::MaterialEx*.
    EXPECT_STREQ(item->data(kMaterialRole).typeName(), "nebx::Material*");
    EXPECT_EQ(QMetaType::type("nebx::Material*"), item->data(kMaterialRole).userType());
    EXPECT_EQ(materialOfItem(item), wood);
    // There is one stamp for each column count from 1 to 4, at the role plus that count. It holds
    // the generation of the rendered thumbnail, and -1 means that none has been rendered yet.
    for (int c = 1; c <= 4; ++c) EXPECT_EQ(item->data(kThumbnailStampRole + c).toLongLong(), -1);
    EXPECT_EQ(item->toolTip(), "Wood");
    // An item that carries no material, like a null item, gives null and not an error.
    QListWidgetItem plain("plain");
    EXPECT_EQ(materialOfItem(&plain), nullptr);
    EXPECT_EQ(materialOfItem(nullptr), nullptr);
}

TEST_F(BrowserTest, TheThumbnailOptionsAreRegisteredOnceWithTheirRangesAndFlags) {
    EXPECT_EQ(browser->optionTsscenePath()->value().string(), TsUtils::CharString(""));
    EXPECT_EQ(browser->optionNumSamples()->getInt(), 30);
    EXPECT_EQ(browser->optionNumColumns()->getInt(), 2);
    EXPECT_TRUE(browser->optionDenoiseOnlyLastFrame()->getBool());
    const nebx::PropertyDescription& path = browser->optionTsscenePath()->description();
    EXPECT_STREQ(path.label.c_str(), "Preview scene");
    EXPECT_STREQ(path.emptyText.c_str(), "<default scene>");
    EXPECT_STREQ(path.fileDialogFilter.c_str(), "Zelk Scenes (*.tsscene)");
    // Compared for equality, so a further flag on the option would fail the test too.
    EXPECT_EQ(path.flags, nebx::PropertyDescription::FlagAlwaysSave);
    EXPECT_EQ(browser->optionNumSamples()->description().minValue.asInt(), 4);
    EXPECT_EQ(browser->optionNumSamples()->description().maxValue.asInt(), 128);
    EXPECT_EQ(browser->optionNumColumns()->description().maxValue.asInt(), 4);
    EXPECT_EQ(browser->optionDenoiseOnlyLastFrame()->description().flags,
              nebx::PropertyDescription::FlagTransient);
    // A second browser on the same registry registers nothing twice.
    TamiroMaterialBrowserWidget second(&app, nullptr, nullptr, nullptr, descriptions());
    EXPECT_EQ(second.properties().count(), 4);
}

TEST_F(BrowserTest, TheGenerationRisesForLookChangesButNotForColumns) {
    // The test counts from whatever generation the browser starts with, so the starting value
    // itself is not fixed.
    const int64_t start = browser->thumbnailGeneration();
    browser->optionNumColumns()->setValue(nebx::Variant(int32_t(3)));
    // Changing the columns leaves existing thumbnails valid, because the items keep a separate
    // stamp for each column count.
    EXPECT_EQ(browser->thumbnailGeneration(), start);
    EXPECT_EQ(list()->columns(), 3);
    // The actions count from 0 and the option from 1: three columns belong to action 2, and action
    // 0 below sets one column. The link works both ways, from option to button and from action to
    // option.
    EXPECT_EQ(browser->columnsButton()->defaultAction(), browser->columnAction(2));
    browser->columnAction(0)->trigger();
    EXPECT_EQ(browser->optionNumColumns()->getInt(), 1);
    EXPECT_EQ(browser->thumbnailGeneration(), start);
    // A value within the range 4 to 128 that differs from the default of 30. Each change of the
    // look raises the generation by one, which makes every older stamp out of date.
    browser->optionNumSamples()->setValue(nebx::Variant(int32_t(8)));
    EXPECT_EQ(browser->thumbnailGeneration(), start + 1);
    browser->optionDenoiseOnlyLastFrame()->setValue(nebx::Variant(false));
    EXPECT_EQ(browser->thumbnailGeneration(), start + 2);
    // Without a thumbnail core a new preview scene only invalidates.
    browser->optionTsscenePath()->setValue(nebx::Variant("/nowhere/x.tsscene"));
    EXPECT_EQ(browser->thumbnailGeneration(), start + 3);
    EXPECT_FALSE(browser->thumbnailCore());
}

TEST_F(BrowserTest, TheThumbnailButtonShowsAndHidesThePopupWhoseCloseButtonHidesIt) {
    browser->show();
    EXPECT_FALSE(browser->settingsPopup()->isVisible());
    browser->thumbnailButton()->click();
    EXPECT_TRUE(browser->settingsPopup()->isVisible());
    EXPECT_GE(browser->settingsPopup()->minimumWidth(), 270);
    EXPECT_EQ(browser->settingsGroupBox()->title(), "Preview scene settings");
    EXPECT_EQ(browser->settingsGroupBox()->objectName(), "toolBox");
    // The button is found by its object name, so renaming it in the dialog breaks this lookup.
    auto* close = browser->settingsPopup()->findChild<QPushButton*>("closeButton");
    ASSERT_TRUE(close);
    close->click();
    EXPECT_FALSE(browser->settingsPopup()->isVisible());
    auto labels = browser->settingsGroupBox()->findChildren<QLabel*>();
    // The application gives no editors here and no thumbnail has been rendered, so the group box
    // holds a single label with the placeholder text.
    ASSERT_EQ(labels.size(), 1);
    EXPECT_EQ(labels[0]->text(), "Not available until a thumbnail is requested.");
}

TEST_F(BrowserTest, ClearingTheListEmptiesTableRequestsCountsAndSortCaches) {
    add(5, "a");
    add(6, "b");
    refill();
    browser->clearMaterialList();
    // Each store is checked by itself, because the table, the rows, the waiting requests and the
    // counts per kind could each be left behind on their own.
    EXPECT_EQ(browser->materialTable().count(), 0u);
    EXPECT_EQ(list()->count(), 0);
    EXPECT_TRUE(browser->pendingThumbnails().isEmpty());
    for (int k = 0; k < TamiroMaterialBrowserWidget::kCategoryCount; ++k)
        EXPECT_EQ(browser->category(k).count, 0);
    // Visibility survives a refill.
    refill();
    filterBox(*browser, 5)->setChecked(false);
    // The refill sets the counts and the menu up anew, but whether a kind is shown belongs to the
    // browser and not to the materials, so "a" stays hidden.
    refill();
    EXPECT_EQ(listed(), QStringList{"b"});
}

}  // namespace
}  // namespace kestrix::testing
