// The light editor on real lights: the rows of every light type and mode against the table in
// testdata, the tabs, the sun's key buttons, grouping texts, and both directions of the binding.
#include "src/ui/editors/light_editor.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QEvent>
#include <QFile>
#include <QGridLayout>
#include <QLabel>
#include <QPushButton>
#include <QSet>
#include <QScrollArea>
#include <QStackedWidget>
#include <QTabWidget>
#include <QTest>
#include <QTextStream>
#include <algorithm>
#include <cmath>
#include <iterator>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "Data/records/lights.h"
#include "src/editing/action.h"
#include "src/editing/undo_stack.h"
#include "src/lights/light_property_descs.h"
#include "src/properties/property.h"
#include "src/properties/property_description.h"
#include "src/properties/property_descriptions_manager.h"
#include "src/scene/light_object.h"
#include "src/ui/binding/property_editors.h"
#include "src/ui/binding/property_links_manager.h"
#include "src/ui/binding/testdata/history_host.h"
#include "src/ui/editors/testdata/layout_passes.h"
#include "src/ui/editors/testdata/plain_light_editor_host.h"
#include "src/ui/widgets/rollout.h"
#include "src/ui/widgets/separators.h"
#include "src/ui/widgets/styled_controls.h"

namespace kestrix {
namespace {

using nebx::LightEx;
using nebx::Variant;
using testing::lightRegistry;

// Stands in for the application behind the editors: it hands out a real links manager, and instead
// of animating the sun it records each callback in calls, where the tests read them back in order.
class Host : public testing::HistoryHost, public LightEditorHost {
public:
    PropertyUILinksManager& linksManager() override { return *manager; }
    void onSunGeoAnimationToggled(int32_t uid, bool enabled) override { calls.push_back({0, uid, enabled}); }
    void onSunGeoAnimationUpdated(int32_t uid, bool start) override { calls.push_back({1, uid, start}); }

    // One recorded callback. A which of 0 is the animation being toggled, with flag as its enabled
    // state; 1 is a key button, with flag true for the start key and false for the end key.
    struct Call {
        int which;
        int32_t uid;
        bool flag;
    };
    std::vector<Call> calls;
    // Built from the host itself, so it belongs to this object and goes before the HistoryHost
    // base does.
    std::unique_ptr<PropertyUILinksManager> manager = std::make_unique<PropertyUILinksManager>(*this);
};

// Gives each test its own host, lights and editors. Lights and editors are made through the
// helpers below, which keep them alive until the test body has ended.
class LightEditorTest : public ::testing::Test {
protected:
    // Called for its effect alone, before any light is made; the result is not used here.
    LightEditorTest() { lightRegistry(); }
    // Every editor was given a raw pointer to its light, so the editors are destroyed while the
    // lights still exist.
    ~LightEditorTest() override {
        editors.clear();
        lights.clear();
    }

    // The returned reference stays good while more lights are added: the vector holds pointers, so
    // its growth moves those and not the lights.
    LightEx& newLight(int type, const char* name = "Light") {
        lights.push_back(std::make_unique<LightEx>(nullptr, true));
        LightEx& light = *lights.back();
        // The index is the light's position in the vector, 0 for the first. The sun tests compare
        // it with the uid that the host receives.
        light.objectIndex = int32_t(lights.size()) - 1;
        light.name = TsUtils::CharString(name);
        light.prop(nebx::kLightType)->setValue(Variant(int32_t(type)));
        // Type 10 is the one the sun tests ask for, and it needs this field set besides its type.
        if (type == 10) light.skySun = 1;
        return light;
    }
    // With buildNow false the editor starts without its controls, and members such as
    // enabledCheckBox stay null until a call to onMode builds them. Without a parent the fixture
    // owns the editor. A test that passes a parent keeps it as a local, so parent and editor are
    // gone before the fixture drops the lights.
    TamiroLightWidget& newEditor(LightEx& light, LightUIMode mode, bool buildNow = true,
                                 QWidget* parent = nullptr, const char* name = "Light") {
        auto* editor = new TamiroLightWidget(parent, host, &light, QByteArray(name), mode, nullptr, nullptr,
                                             false, buildNow);
        // One with a parent goes with it.
        if (!parent) editors.emplace_back(editor);
        return *editor;
    }
    // Delivers the manager's posted update at once, without running an event loop. A property
    // changed from outside reaches the widgets only then, so tests call this between the change
    // and the check. Other pending events stay queued.
    void flush() {
        QCoreApplication::sendPostedEvents(host.manager.get(), PropertyUILinksManager::kUpdateEvent);
    }
    static nebx::Property* prop(LightEx& light, const char* name) {
        return light.properties().findProperty(name);
    }

    // Declared first, so it is built before and destroyed after the editors, which are constructed
    // with a reference to it.
    Host host;
    std::vector<std::unique_ptr<LightEx>> lights;
    std::vector<std::unique_ptr<TamiroLightWidget>> editors;
};

// Reads the name through the link's binding, and gives "?" for a null link or one without
// bindings, so an unexpected row shows up in the comparison instead of crashing it.
QString nameOf(const PropertyUILink* link) {
    return link && link->bindings ? QString::fromUtf8(link->bindings->property->description().name.c_str())
                                  : QStringLiteral("?");
}

// One grid in row order: a row reads "name" for a row-wide editor or a label with its editor,
// "left | right" for editors placed in the columns on their own ("_" for an empty column), "-" for
// a separator. An enable check box embedded in a value's row reads "enable+value".
QStringList gridRows(QGridLayout* grid, const TamiroLightWidget& editor) {
    // Two ways back from a widget in the grid to its link: through the editor it holds or through
    // the label beside it. A link without a label is found by its editor only.
    std::map<const QObject*, const PropertyUILink*> byEditor, byLabel;
    for (const PropertyUILink* link : editor.rowLinks) {
        byEditor[link->editor] = link;
        if (link->label) byLabel[link->label] = link;
    }
    // Tries the widget as an editor, then as a label, then as a plain button, which is written as
    // its text in angle brackets. Whatever is left becomes "?".
    auto describe = [&](QWidget* w) -> QString {
        auto found = byEditor.find(w);
        if (found == byEditor.end()) {
            auto label = byLabel.find(w);
            if (label != byLabel.end()) return nameOf(label->second);
            if (auto* button = qobject_cast<QPushButton*>(w)) return "<" + button->text() + ">";
            return QStringLiteral("?");
        }
        // The value's own name comes last. If the link of "use" has its check box inside the
        // editor of "size", the row reads "use+size".
        QString name = nameOf(found->second);
        // An enable check box carried inside the value's editor.
        for (const auto& [object, link] : byEditor)
            if (object != w && object && w->isAncestorOf(qobject_cast<const QWidget*>(object)))
                name = nameOf(link) + "+" + name;
        return name;
    };
    // Keyed by row, then by column, so the walk below follows the grid's order whatever order the
    // items were added in. Each cell keeps its widget and the number of columns it spans.
    std::map<int, std::map<int, std::pair<QWidget*, int>>> cells;
    for (int i = 0; i < grid->count(); ++i) {
        QWidget* w = grid->itemAt(i)->widget();
        // Spacers and nested layouts are grid items without a widget, and say nothing about the
        // rows.
        if (!w) continue;
        int row, column, rowSpan, columnSpan;
        grid->getItemPosition(i, &row, &column, &rowSpan, &columnSpan);
        cells[row][column] = {w, columnSpan};
    }
    QStringList rows;
    for (const auto& [row, columns] : cells) {
        const auto first = columns.begin();
        // A row is judged by its leftmost widget, so a separator there stands for the whole row.
        if (dynamic_cast<TamiroHSeparator*>(first->second.first)) {
            rows << QStringLiteral("-");
            continue;
        }
        // These labels are left out of the rows altogether, so the table must not list them.
        if (first->second.first->objectName() == QLatin1String("tabLabel")) continue;
        // A widget spanning both columns is the whole row, so it is described alone, with no "|"
        // in the text.
        if (first->second.second == 2) {
            rows << describe(first->second.first);
            continue;
        }
        const QWidget* left = columns.count(0) ? columns.at(0).first : nullptr;
        const QWidget* right = columns.count(1) ? columns.at(1).first : nullptr;
        // A label and an editor make one named row only when they belong to the same link. A label
        // next to some other link's editor falls through to the later cases.
        if (left && right && byLabel.count(left) && byEditor.count(right) &&
            byLabel.at(left) == byEditor.at(right)) {
            rows << nameOf(byEditor.at(right));
            continue;
        }
        auto cell = [&](const QWidget* w) {
            return w ? describe(const_cast<QWidget*>(w)) : QStringLiteral("_");
        };
        // A file row: its name label in column 0 and the browse button in column 1.
        if (left && byLabel.count(left) && !byEditor.count(right)) {
            rows << nameOf(byLabel.at(left));
            continue;
        }
        // What remains are cells that stand on their own: an editor "a" in column 0 with nothing
        // beside it gives "a | _".
        rows << cell(left) + " | " + cell(right);
    }
    return rows;
}

// A page may be a scroll area, in which case the grid belongs to the widget inside it. The result
// is null for a null page or another kind of layout, and describeEditor then skips the section.
QGridLayout* pageGrid(QWidget* page) {
    if (auto* scroll = qobject_cast<QScrollArea*>(page)) page = scroll->widget();
    return page ? qobject_cast<QGridLayout*>(page->layout()) : nullptr;
}

// The editor's rows as the table holds them: a heading per section or tab, then its rows.
QStringList describeEditor(const TamiroLightWidget& editor) {
    QStringList out;
    // Compact mode has no sections, only one line of cells in the order of its grid. The widgets
    // are recognised by identity, since they are shown here without the rows' labels.
    if (editor.currentMode == kLightUICompact) {
        QStringList cells;
        for (int i = 0; i < editor.compactGrid->count(); ++i) {
            const QWidget* w = editor.compactGrid->itemAt(i)->widget();
            cells << (w == editor.enabledCheckBox    ? "enabled"
                      : w == editor.colorButton      ? "color"
                      : w == editor.intensitySpinner ? "intensity"
                                                     : "?");
        }
        out << "compact: " + cells.join(QStringLiteral(" | "));
        return out;
    }
    // A section without rows leaves no heading either. The two spaces before each row are part of
    // the compared text, because readTable keeps its lines untrimmed.
    auto section = [&](const QString& title, QGridLayout* grid) {
        if (!grid) return;
        const QStringList rows = gridRows(grid, editor);
        if (rows.isEmpty()) return;
        out << title + ":";
        for (const QString& row : rows) out << "  " + row;
    };
    // The editors described here are never shown, so isVisible() would be false for every section.
    // isVisibleTo() asks whether the section would appear once the group does, which is what
    // depends on the mode.
    if (editor.detailsSection->isVisibleTo(editor.rolloutGroup))
        section(QStringLiteral("details"), editor.detailsGrid);
    if (editor.pagesSection->isVisibleTo(editor.rolloutGroup))
        section(QStringLiteral("pages"), editor.pagesGrid);
    // Counting starts at 1, so the first tab gets no heading of its own. The titles are taken from
    // the tool tips, as the tabs themselves carry no text.
    if (editor.tabs)
        for (int i = 1; i < editor.tabs->count(); ++i)
            section(QStringLiteral("tab ") + editor.tabs->tabToolTip(i), pageGrid(editor.tabs->widget(i)));
    return out;
}

// The table: blocks headed "type T mode M", each followed by its lines.
std::map<std::pair<int, int>, QStringList> readTable() {
    // Stays empty when the file can't be opened, which the test reports with the path it tried.
    std::map<std::pair<int, int>, QStringList> table;
    QFile file(QStringLiteral(KESTRIX_LIGHT_EDITOR_ROWS));
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text)) return table;
    QTextStream in(&file);
    std::pair<int, int> key{-1, -1};
    while (!in.atEnd()) {
        const QString line = in.readLine();
        // Only the test for a blank line trims; the line itself is stored as it stands, indent
        // included.
        if (line.trimmed().isEmpty() || line.startsWith('#')) continue;
        const QStringList words = line.split(' ');
        // "type 1 mode 3" starts the block with key {1, 3}. Rows are indented, so splitting them
        // at single spaces puts an empty word first and they can't be taken for a heading.
        if (words.size() == 4 && words[0] == "type" && words[2] == "mode") {
            key = {words[1].toInt(), words[3].toInt()};
            // Indexing creates the entry, so a heading without lines still counts as a block: an
            // editor expected to show nothing differs from a combination the table lacks.
            table[key];
            continue;
        }
        // Lines ahead of the first heading collect under {-1, -1}, a key that the test never looks
        // up.
        table[key] << line;
    }
    return table;
}

// Builds an editor for each pair of type and mode, turns its layout into text and compares that
// with the block of the table. Widgets are never shown, so only what was built and what is marked
// hidden matters.
TEST_F(LightEditorTest, RowsOfEveryLightTypeAndModeMatchTheTable) {
    const auto table = readTable();
    // Stops here when the table is empty; going on would report every combination as missing.
    ASSERT_FALSE(table.empty()) << "no table at " << KESTRIX_LIGHT_EDITOR_ROWS;
    QString dump;
    // The last type is the first code outside the light-type table.
    for (int type = 0; type <= nebx::kLightTypeCount; ++type) {
        // Runs through the modes by number, so the enumerators between compact and tabbed have to
        // stay consecutive.
        for (int mode = kLightUICompact; mode <= kLightUITabbed; ++mode) {
            LightEx& light = newLight(type);
            TamiroLightWidget& editor = newEditor(light, LightUIMode(mode));
            const QStringList rows = describeEditor(editor);
            dump += QStringLiteral("type %1 mode %2\n").arg(type).arg(mode);
            for (const QString& r : rows) dump += r + "\n";
            // A missing block and a differing one are reported separately, and neither ends the
            // loop, so the dump below covers every combination even when some fail.
            const auto found = table.find({type, mode});
            EXPECT_NE(found, table.end()) << "type " << type << " mode " << mode;
            const QStringList expected = found == table.end() ? QStringList() : found->second;
            EXPECT_EQ(rows.join('\n').toStdString(), expected.join('\n').toStdString())
                << "type " << type << " mode " << mode;
        }
    }
    // The variable's value is the path to write to. The dump has the headings and indents that
    // readTable expects, so its output can serve as the table.
    if (qEnvironmentVariableIsSet("KESTRIX_DUMP_LIGHT_ROWS")) {
        // Asked for the rows to keep: a dump that did not land must not pass unnoticed.
        QFile out(qEnvironmentVariable("KESTRIX_DUMP_LIGHT_ROWS"));
        const QByteArray bytes = dump.toUtf8();
        // The three steps run in order and stop at the first that fails. The flush belongs to the
        // check because a buffered write can report success before the data reaches the file.
        EXPECT_TRUE(out.open(QIODevice::WriteOnly | QIODevice::Text) && out.write(bytes) == bytes.size() &&
                    out.flush())
            << "cannot write the rows to " << out.fileName().toStdString() << ": "
            << out.errorString().toStdString();
    }
}

// Finds the first row bound to the named property, whether or not the row is visible. Null means
// that the editor built no such row.
const PropertyUILink* rowOf(const TamiroLightWidget& editor, const char* name) {
    for (const PropertyUILink* link : editor.rowLinks)
        if (nameOf(link) == QLatin1String(name)) return link;
    return nullptr;
}

TEST_F(LightEditorTest, SpotLightInTabbedModeHasFourTabs) {
    TamiroLightWidget& editor = newEditor(newLight(1), kLightUITabbed);
    ASSERT_NE(editor.tabWidget(), nullptr);
    QStringList tips;
    for (int i = 0; i < editor.tabs->count(); ++i) tips << editor.tabs->tabToolTip(i);
    EXPECT_EQ(tips, QStringList({"Basic settings", "Barn door settings", "Decay regions settings",
                                 "Advanced settings"}));
    // The tabs are told apart by their tool tips, so the text has to stay empty.
    EXPECT_TRUE(editor.tabs->tabText(1).isEmpty());
    // The main window finds the tabs through the interface.
    EXPECT_EQ(qobject_cast<TamiroTabbedInterface*>(&editor), static_cast<TamiroTabbedInterface*>(&editor));
    // Other modes have none.
    EXPECT_EQ(newEditor(newLight(1), kLightUIAdvanced).tabWidget(), nullptr);
}

// Follows an edit from key presses to the property. Three characters and Return must end up as a
// single entry in the history, not one for each key.
TEST_F(LightEditorTest, IntensityTypedIntoTheEditorReachesTheLightAsOneStep) {
    LightEx& light = newLight(0);
    TamiroLightWidget& editor = newEditor(light, kLightUIBasic);
    editor.show();
    flush();
    TamiroDoubleSpinBox* box = editor.intensitySpinner->spinBox;
    EXPECT_NEAR(box->value(), 1.0, 1e-6);
    // Selects the old number, so that the typed one replaces it instead of being inserted into it.
    box->selectAll();
    QTest::keyClicks(box, QStringLiteral("2.5"));
    QTest::keyClick(box, Qt::Key_Return);
    EXPECT_NEAR(prop(light, "intensity")->value().asFloat(), 2.5f, 1e-5f);
    EXPECT_EQ(host.stack.index(), 1);
    // The slider follows the typed value.
    EXPECT_NEAR(editor.intensitySpinner->slider->value(), 2.5, 1e-6);
}

TEST_F(LightEditorTest, ALightChangedElsewhereShowsAfterTheDeferredUpdate) {
    LightEx& light = newLight(1);
    TamiroLightWidget& editor = newEditor(light, kLightUITabbed);
    // Delivers whatever building the editor left pending, so that the next flush carries only the
    // changes made below.
    flush();
    prop(light, "intensity")->setValue(Variant(4.0f));
    prop(light, "enabled")->setValue(Variant(false));
    // The property already holds 4 here while the box still shows 1: changes from outside are
    // collected and shown with the next update.
    EXPECT_NEAR(editor.intensitySpinner->spinBox->value(), 1.0, 1e-6);  // not before the update
    flush();
    EXPECT_NEAR(editor.intensitySpinner->spinBox->value(), 4.0, 1e-6);
    EXPECT_EQ(editor.enabledCheckBox->checkState(), Qt::Unchecked);
    // A row of the details follows too.
    // Kept in radians, shown in degrees.
    prop(light, "coneAngle")->setValue(Variant(0.5f));
    flush();
    auto* cone = dynamic_cast<TamiroDoubleSliderSpinner*>(rowOf(editor, "coneAngle")->editor);
    ASSERT_NE(cone, nullptr);
    // 0.5 radians is about 28.648 degrees.
    EXPECT_NEAR(cone->spinBox->value(), 0.5 * 180 / M_PI, 1e-3);
}

TEST_F(LightEditorTest, AHiddenRowAppearsWhenItsPropertyIsEnabledAgain) {
    LightEx& light = newLight(3);
    TamiroLightWidget& editor = newEditor(light, kLightUIBasic);
    editor.show();
    // The link exists from the time the editor is built, visible or not. The test keeps its widget
    // and expects the same one to be hidden and shown again, so the row must not be rebuilt in
    // between.
    const PropertyUILink* start = rowOf(editor, "decay_start");
    ASSERT_NE(start, nullptr);
    auto* startEditor = qobject_cast<QWidget*>(start->editor);
    // The light's handler hides the start while there is no decay.
    prop(light, "decay_type")->setValue(Variant(int32_t(0)));
    // Visibility follows the same deferred update as the values, so the check has to wait for it.
    flush();
    EXPECT_FALSE(startEditor->isVisible());
    prop(light, "decay_type")->setValue(Variant(int32_t(1)));
    flush();
    EXPECT_TRUE(startEditor->isVisible());
}

// The header and the rollout's tool tip name every type by its row of the light-type table.
TEST_F(LightEditorTest, EveryLightTypeShowsTheLabelOfItsTableRow) {
    // The texts are written out here so that the table's labels and the editor's header are each
    // held against something independent of both.
    const struct {
        int type;
        const char* shown;
    } expected[] = {
        {nebx::kLightOmni, "[Point Light]"},       {nebx::kLightSpot, "[Spot Light]"},
        {nebx::kLightDirect, "[Direct Light]"},    {nebx::kLightMaxOmni, "[Max Point Light]"},
        {nebx::kLightMaxSpot, "[Max Spot Light]"}, {nebx::kLightMaxDirect, "[Max Direct Light]"},
        {nebx::kLightIes, "[IES Light]"},          {nebx::kLightRectangle, "[Rect Light]"},
        {nebx::kLightSphere, "[Sphere Light]"},    {nebx::kLightDome, "[Dome Light]"},
        {nebx::kLightSun, "[Sun Light]"},          {nebx::kLightMesh, "[Mesh Light]"},
    };
    // A type added to the table without an entry here fails at this point instead of going
    // untested.
    ASSERT_EQ(int(std::size(expected)), nebx::kLightTypeCount) << "a row for every type of the table";
    for (const auto& e : expected) {
        const nebx::LightTypeName* row = nebx::lightTypeName(e.type);
        ASSERT_NE(row, nullptr) << e.type;
        EXPECT_EQ("[" + std::string(row->label) + "]", e.shown);
        for (LightUIMode mode : {kLightUIBasic, kLightUITabbed}) {
            // The editor is named "Lamp" while the light keeps the name "Light", which shows that
            // the tool tip uses the name passed to the editor.
            TamiroLightWidget& editor = newEditor(newLight(e.type), mode, true, nullptr, "Lamp");
            EXPECT_EQ(editor.typeLabel->text().toStdString(), e.shown) << e.type << " mode " << mode;
            EXPECT_EQ(editor.rolloutButton->toolTip().toStdString(), "Lamp " + std::string(e.shown))
                << e.type;
        }
    }
}

TEST_F(LightEditorTest, ALightTypeOutsideTheKnownOnesShowsAnUnknownLabel) {
    // One past the last type, a negative one and one far outside: the type must not be used as an
    // index unchecked.
    for (int type : {nebx::kLightTypeCount, -1, 1000}) {
        LightEx& light = newLight(type);
        TamiroLightWidget& editor = newEditor(light, kLightUITabbed, true, nullptr, "Odd");
        EXPECT_EQ(editor.typeLabel->text(), QStringLiteral("[? Light]")) << type;
        EXPECT_EQ(editor.rolloutButton->toolTip(), QStringLiteral("Odd [? Light]")) << type;
        // The grid for the details exists for an unknown type too, but holds no rows.
        EXPECT_TRUE(gridRows(editor.detailsGrid, editor).isEmpty()) << type;
        EXPECT_EQ(editor.tabs->count(), 2) << type;  // basic and advanced
    }
}

TEST_F(LightEditorTest, TextsOfTheHeaderAndTheGroup) {
    TamiroLightWidget& leader = newEditor(newLight(1), kLightUIBasic, true, nullptr, "Key");
    EXPECT_EQ(leader.rolloutButton->toolTip(), QStringLiteral("Key [Spot Light]"));
    EXPECT_EQ(leader.rolloutButton->text(), QStringLiteral("Key"));
    // Followers are made without controls, so the texts have to come from the names they were
    // given, not from any widget of theirs.
    TamiroLightWidget& one = newEditor(newLight(1), kLightUICompact, false, nullptr, "Fill");
    leader.addToGroup(&one, false);
    EXPECT_EQ(leader.groupCheckBox->text(), QStringLiteral("Grouped with 1 other light"));
    TamiroLightWidget& two = newEditor(newLight(1), kLightUICompact, false, nullptr, "Rim");
    leader.addToGroup(&two, false);
    EXPECT_TRUE(leader.rolloutButton->text().startsWith(QStringLiteral("[G] ")));
    EXPECT_EQ(leader.groupCheckBox->text(), QStringLiteral("Grouped with 2 other lights"));
    EXPECT_EQ(leader.groupCheckBox->toolTip(), QStringLiteral("Click to ungroup:\n  Fill\n  Rim"));
    // Nine more followers join the two above, which makes eleven and takes the list past what the
    // tool tip shows.
    for (int i = 0; i < 9; ++i) leader.addToGroup(&newEditor(newLight(1), kLightUICompact, false), false);
    EXPECT_EQ(leader.followers.size(), 11);
    EXPECT_EQ(leader.groupCheckBox->text(), QStringLiteral("Grouped with 11 other lights"));
    // Each listed line begins with a line break and two spaces, and the closing "..." is one of
    // the ten. So nine of the eleven names appear, then the dots.
    EXPECT_EQ(leader.groupCheckBox->toolTip().count(QStringLiteral("\n  ")), 10);
    EXPECT_TRUE(leader.groupCheckBox->toolTip().endsWith(QStringLiteral("\n  ...")));
}

// One edit in the leader has to write all grouped lights in a single undo step, although the
// followers have no widgets bound to their lights. Ungrouping must end that link.
TEST_F(LightEditorTest, ALeadersEditWritesFollowersThatNeverBuiltTheirControls) {
    LightEx& first = newLight(0);
    LightEx& second = newLight(0);
    LightEx& third = newLight(0);
    TamiroLightWidget& leader = newEditor(first, kLightUIBasic);
    TamiroLightWidget& follower = newEditor(second, kLightUICompact, false);
    TamiroLightWidget& other = newEditor(third, kLightUICompact, false);
    leader.addToGroup(&follower, false);
    leader.addToGroup(&other, false);
    EXPECT_EQ(follower.enabledCheckBox, nullptr);  // hidden followers build nothing
    // Joining a group hides the follower, as the leader now edits for it.
    EXPECT_TRUE(follower.isHidden());
    leader.show();
    flush();
    leader.intensitySpinner->spinBox->selectAll();
    QTest::keyClicks(leader.intensitySpinner->spinBox, QStringLiteral("3"));
    QTest::keyClick(leader.intensitySpinner->spinBox, Qt::Key_Return);
    for (LightEx* light : {&first, &second, &third})
        EXPECT_NEAR(prop(*light, "intensity")->value().asFloat(), 3.0f, 1e-5f);
    // Three lights were written, but one undo has to take all three back together.
    EXPECT_EQ(host.stack.index(), 1);

    // Ungrouped, each edits its own light only.
    leader.groupCheckBox->click();
    EXPECT_TRUE(leader.followers.isEmpty());
    EXPECT_FALSE(follower.isHidden());
    EXPECT_EQ(follower.leader, nullptr);
    leader.intensitySpinner->spinBox->selectAll();
    QTest::keyClicks(leader.intensitySpinner->spinBox, QStringLiteral("5"));
    QTest::keyClick(leader.intensitySpinner->spinBox, Qt::Key_Return);
    EXPECT_NEAR(prop(first, "intensity")->value().asFloat(), 5.0f, 1e-5f);
    // Still the 3 from the time of the group; only the leader's own light took the 5.
    EXPECT_NEAR(prop(second, "intensity")->value().asFloat(), 3.0f, 1e-5f);
}

// Guards the cost of ungrouping: the followers must reappear together, with a number of layout
// passes that does not grow with their count.
TEST_F(LightEditorTest, UngroupingLaysTheListerOutOnceForAllItsFollowers) {
    // A lister of a leader and its followers, each in a row of the shown parent's grid.
    QWidget lister;
    auto* grid = new QGridLayout(&lister);
    TamiroLightWidget& leader = newEditor(newLight(0), kLightUIBasic, true, &lister);
    grid->addWidget(&leader, 0, 0);
    constexpr int kFollowers = 24;
    std::vector<TamiroLightWidget*> members;
    for (int i = 0; i < kFollowers; ++i) {
        TamiroLightWidget& follower = newEditor(newLight(0), kLightUICompact, false, &lister);
        // Row 0 is the leader's, so follower i goes to row i + 1.
        grid->addWidget(&follower, i + 1, 0);
        leader.addToGroup(&follower, false);
        members.push_back(&follower);
    }
    // An item of the lister's own grid, so it takes part in each layout of that grid and can count
    // them. The grid owns it once it is added.
    auto* counter = new testing::LayoutPassCounter(&lister);
    grid->addItem(counter, kFollowers + 1, 0);
    lister.show();
    // Lets the layouts caused by showing the lister finish before the count is reset, so that only
    // those of the ungrouping remain.
    QCoreApplication::processEvents();
    counter->passes = 0;

    leader.groupCheckBox->click();
    EXPECT_TRUE(leader.followers.isEmpty());
    for (TamiroLightWidget* follower : members) {
        EXPECT_TRUE(follower->isVisible());
        EXPECT_EQ(follower->leader, nullptr);
    }
    EXPECT_TRUE(leader.isVisible());
    // Each follower shown on its own laid out every row of the lister again.
    EXPECT_LE(counter->passes, 2);
}

// A grouped follower is hidden, so its selection has to show on the leader, and deselecting the
// follower has to clear it there.
TEST_F(LightEditorTest, SelectingAFollowerHighlightsItsLeader) {
    TamiroLightWidget& leader = newEditor(newLight(0), kLightUIBasic);
    TamiroLightWidget& follower = newEditor(newLight(0), kLightUICompact, false);
    leader.addToGroup(&follower, false);
    follower.setSelected(true);
    EXPECT_TRUE(leader.highlighted);
    EXPECT_TRUE(leader.stack->styleSheet().contains(QStringLiteral("border: 1px solid")));
    follower.setSelected(false);
    EXPECT_FALSE(leader.highlighted);
}

TEST_F(LightEditorTest, AnimatedGeolocationShowsTheSunsKeyButtons) {
    LightEx& sun = newLight(10, "Sun");
    TamiroLightWidget& editor = newEditor(sun, kLightUITabbed);
    editor.show();
    flush();
    // The key buttons exist from the start for a sun in tabbed mode and are only hidden, so the
    // later checks can rely on the same pointers.
    ASSERT_NE(editor.startKeyButton, nullptr);
    EXPECT_FALSE(editor.startKeyButton->isVisible());
    auto* mode = qobject_cast<QComboBox*>(rowOf(editor, "sun_position_mode")->editor);
    ASSERT_NE(mode, nullptr);
    // Looks the entry up by its stored value, not its position, so the order of the list may
    // change. findData gives -1 when no entry carries the value.
    const int animated = mode->findData(3, Qt::UserRole);
    ASSERT_GE(animated, 0);
    // Choosing the entry is an edit in the panel itself: the buttons, label colours and host call
    // are checked at once, with no flush in between.
    mode->setCurrentIndex(animated);
    EXPECT_TRUE(editor.startKeyButton->isVisible());
    EXPECT_TRUE(editor.endKeyButton->isVisible());
    EXPECT_EQ(editor.dateLabel->styleSheet(), QStringLiteral("color: #e3bb4c"));
    EXPECT_EQ(editor.timeLabel->styleSheet(), QStringLiteral("color: #e3bb4c"));
    ASSERT_FALSE(host.calls.empty());
    EXPECT_EQ(host.calls.back().which, 0);
    EXPECT_EQ(host.calls.back().uid, sun.objectIndex);
    EXPECT_TRUE(host.calls.back().flag);
    editor.startKeyButton->click();
    editor.endKeyButton->click();
    // At least the toggle and the two clicks. The last two entries are then the start key, with
    // flag true, and the end key, with flag false.
    ASSERT_GE(host.calls.size(), 3u);
    EXPECT_EQ(host.calls[host.calls.size() - 2].which, 1);
    EXPECT_TRUE(host.calls[host.calls.size() - 2].flag);
    EXPECT_FALSE(host.calls.back().flag);

    // Leaving the animated mode takes back both the buttons and the highlight of the date label.
    mode->setCurrentIndex(mode->findData(0, Qt::UserRole));
    EXPECT_FALSE(editor.startKeyButton->isVisible());
    EXPECT_NE(editor.dateLabel->styleSheet(), QStringLiteral("color: #e3bb4c"));
}

// Switching the sun to its animated position mode is one entry; its undo and redo switch the
// sun's key off and on again through the panel, and leave the entry to redo.
TEST_F(LightEditorTest, UndoAndRedoOfTheAnimatedSunModeFollowWithTheSunsKey) {
    LightEx& sun = newLight(10, "Sun");
    TamiroLightWidget& editor = newEditor(sun, kLightUITabbed);
    editor.show();
    flush();
    auto* mode = qobject_cast<QComboBox*>(rowOf(editor, "sun_position_mode")->editor);
    ASSERT_NE(mode, nullptr);
    // The mode a new sun starts with is read, not assumed, so the undo below is compared with the
    // real starting value.
    const int before = prop(sun, "sun_position_mode")->value().asInt();
    mode->setCurrentIndex(mode->findData(3, Qt::UserRole));
    flush();
    ASSERT_EQ(host.stack.count(), 1);
    ASSERT_FALSE(host.calls.empty());
    EXPECT_TRUE(host.calls.back().which == 0 && host.calls.back().uid == sun.objectIndex &&
                host.calls.back().flag);

    // Emptied before the undo and again before the redo, so that exactly one call can be demanded
    // from each.
    host.calls.clear();
    host.stack.undo();
    // The undo changes the property; the panel learns of it through this update and then tells the
    // host to switch the key off.
    flush();
    EXPECT_EQ(prop(sun, "sun_position_mode")->value().asInt(), before);
    ASSERT_EQ(host.calls.size(), 1u);
    EXPECT_TRUE(host.calls[0].which == 0 && host.calls[0].uid == sun.objectIndex && !host.calls[0].flag);
    EXPECT_FALSE(editor.startKeyButton->isVisible());
    // Recording an entry at this point would cut off everything after the current index, and the
    // redo below would have nothing left to do.
    EXPECT_EQ(host.stack.count(), 1) << "the panel's refresh records nothing";
    EXPECT_EQ(host.stack.index(), 0);

    host.calls.clear();
    host.stack.redo();
    flush();
    EXPECT_EQ(prop(sun, "sun_position_mode")->value().asInt(), 3);
    ASSERT_EQ(host.calls.size(), 1u);
    EXPECT_TRUE(host.calls[0].flag);
    EXPECT_TRUE(editor.startKeyButton->isVisible());
    EXPECT_EQ(host.stack.count(), 1);
    EXPECT_EQ(host.stack.index(), 1);
}

// Clearing the box hides the last tab, the details and the rest of the header, while the box
// itself has to stay usable to bring them back.
TEST_F(LightEditorTest, ClearingTheSunsEnabledBoxHidesItsSettings) {
    TamiroLightWidget& editor = newEditor(newLight(10, "Sun"), kLightUITabbed);
    editor.show();
    flush();
    const int last = editor.tabs->count() - 1;
    editor.enabledCheckBox->click();
    EXPECT_FALSE(editor.tabs->isTabVisible(last));
    // The casts give every element the type QWidget*, without which the braced list has no common
    // type to loop over.
    for (QWidget* w :
         {editor.detailsSection, static_cast<QWidget*>(editor.colorButton),
          static_cast<QWidget*>(editor.intensitySpinner), static_cast<QWidget*>(editor.typeLabel)})
        EXPECT_FALSE(w->isVisible());
    editor.enabledCheckBox->click();
    EXPECT_TRUE(editor.tabs->isTabVisible(last));
    EXPECT_TRUE(editor.detailsSection->isVisible());
}

// Switching modes builds a section when it is first needed and afterwards only shows or hides it,
// so widgets and links are neither lost nor made twice.
TEST_F(LightEditorTest, ModesBuildTheirSectionsOnceAndOnDemand) {
    QWidget lister;
    LightEx& light = newLight(1);
    TamiroLightWidget& editor = newEditor(light, kLightUICompact, false, &lister);
    // The editor's constructor names its parent, which was created here without a name.
    EXPECT_EQ(lister.objectName(), QStringLiteral("lister"));
    EXPECT_EQ(editor.enabledCheckBox, nullptr);
    EXPECT_EQ(editor.rolloutButton->text(), QStringLiteral("Light"));
    // The first mode with rows builds the controls and the details; the pages wait until advanced
    // mode asks for them.
    editor.onMode(kLightUIBasic);
    EXPECT_TRUE(editor.detailsBuilt);
    EXPECT_FALSE(editor.pagesBuilt);
    editor.onMode(kLightUIAdvanced);
    // The count with everything built. Returning to advanced mode below must leave it the same, as
    // a second build would add its links again.
    const int rows = editor.rowLinks.size();
    editor.onMode(kLightUIBasic);
    EXPECT_TRUE(editor.pagesSection->isHidden());
    editor.onMode(kLightUIAdvanced);
    EXPECT_EQ(editor.rowLinks.size(), rows);
    editor.onMode(kLightUICompact);
    // Page 0 of the stack is the compact layout and page 1 holds the sections. The same check box
    // serves both: in compact mode it carries the light's name, elsewhere the word "Enabled".
    EXPECT_EQ(editor.stack->currentIndex(), 0);
    EXPECT_EQ(editor.enabledCheckBox->text(), QStringLiteral("Light"));
    editor.onMode(kLightUIAdvanced);
    EXPECT_EQ(editor.enabledCheckBox->text(), QStringLiteral("Enabled"));
    EXPECT_EQ(editor.stack->currentIndex(), 1);
}

// Qt splits the whole window's focus chain for each widget that leaves it: building a lister's
// controls may move widgets between the panel's parts, never out of the lister's window (with
// a thousand lights, each panel's controls took the time of a walk over every other panel).
class WindowLeaves : public QObject {
public:
    // Watches the widgets in the window now (Qt sends no event before a widget's parent changes).
    explicit WindowLeaves(QWidget* window) : m_window(window) {
        // Taken once, at construction: widgets created later are not in the set, so building new
        // ones outside the window and moving them in is not counted.
        for (QWidget* w : window->findChildren<QWidget*>()) m_inside.insert(w);
        // The filter sits on the application, so it sees the events of every widget without being
        // installed on each.
        qApp->installEventFilter(this);
    }
    ~WindowLeaves() override { qApp->removeEventFilter(this); }
    // Class names of the widgets that left, kept for the failure message.
    QStringList left;

protected:
    // Qt sends ParentChange after the move, so window() already gives the new one. A move between
    // parents within the same window leaves it equal to m_window and is not recorded. Returning
    // false lets the event go on to its widget.
    bool eventFilter(QObject* o, QEvent* e) override {
        auto* w = qobject_cast<QWidget*>(o);
        if (w && e->type() == QEvent::ParentChange && m_inside.contains(w) && w->window() != m_window)
            left << QString::fromLatin1(w->metaObject()->className());
        return false;
    }

private:
    QWidget* m_window;
    QSet<QWidget*> m_inside;
};

TEST_F(LightEditorTest, BuildingTheControlsMovesNoWidgetOutOfTheListersWindow) {
    for (LightUIMode mode : {kLightUICompact, kLightUIBasic, kLightUIAdvanced}) {
        QWidget lister;
        auto* grid = new QGridLayout(&lister);
        // Starts in basic mode without controls, so the loop also covers onMode being given the
        // mode the editor already has: it must build then too.
        TamiroLightWidget& editor = newEditor(newLight(1), kLightUIBasic, false, &lister);
        grid->addWidget(&editor, 0, 0);
        ASSERT_EQ(editor.enabledCheckBox, nullptr) << mode;
        {
            // Begins to watch only once the editor sits in the lister, so that nothing but the
            // work of onMode is measured.
            const WindowLeaves leaves(&lister);
            editor.onMode(mode);
            EXPECT_TRUE(leaves.left.isEmpty()) << mode << ": " << leaves.left.join(", ").toStdString();
        }
        ASSERT_TRUE(editor.enabledCheckBox) << mode;
        EXPECT_EQ(editor.currentMode, mode);
        // One group check box serves all modes and ends up in the top section in each of them.
        EXPECT_EQ(editor.groupCheckBox->parentWidget(), editor.topSection) << mode;
        const QWidget* built[] = {editor.enabledCheckBox, editor.groupCheckBox, editor.intensitySpinner,
                                  editor.colorButton, editor.topSection};
        for (const QWidget* w : built) EXPECT_EQ(w->window(), &lister) << mode;
    }
}

// The compact editor shows the intensity at two decimals, the others at three: a change of mode
// changes what the box shows, never the light, and leaves nothing to undo.
TEST_F(LightEditorTest, AChangeOfModeLeavesTheIntensityAsItIs) {
    LightEx& light = newLight(0);
    prop(light, "intensity")->setValue(Variant(1.2345f));
    TamiroLightWidget& editor = newEditor(light, kLightUIBasic);
    editor.show();
    flush();
    TamiroDoubleSpinBox* box = editor.intensitySpinner->spinBox;
    // 1.2345 shows as 1.235 at three decimals. The light keeps the full value, and the two are
    // compared separately below.
    EXPECT_NEAR(box->value(), 1.235, 1e-9);
    // Enters compact mode from two different modes and leaves it for two, as each change of
    // decimals makes the box round again. Written back, the rounded value would leave 1.23 in the
    // light.
    for (LightUIMode mode : {kLightUICompact, kLightUIAdvanced, kLightUICompact, kLightUIBasic}) {
        editor.onMode(mode);
        flush();
        EXPECT_FLOAT_EQ(prop(light, "intensity")->value().asFloat(), 1.2345f) << mode;
        EXPECT_NEAR(box->value(), mode == kLightUICompact ? 1.23 : 1.235, 1e-9) << mode;
        EXPECT_EQ(host.stack.index(), 0) << mode;
    }
    // A value typed into the compact box is still an edit.
    editor.onMode(kLightUICompact);
    box->selectAll();
    // A comma works as the decimal separator, so this is read as 2.5.
    QTest::keyClicks(box, QStringLiteral("2,5"));
    QTest::keyClick(box, Qt::Key_Return);
    EXPECT_FLOAT_EQ(prop(light, "intensity")->value().asFloat(), 2.5f);
    // The four changes of mode left the index at 0, so the typed value is the first and only
    // entry.
    EXPECT_EQ(host.stack.index(), 1);
}

TEST_F(LightEditorTest, FileRowsWorkWithoutRecentFileLists) {
    LightEx& light = newLight(6);
    TamiroLightWidget& editor = newEditor(light, kLightUIBasic);
    const PropertyUILink* file = rowOf(editor, "ies_file");
    ASSERT_NE(file, nullptr);
    // newEditor passes null for the lists, so the row has to do without one.
    EXPECT_EQ(file->recentFiles, nullptr);
    // The path is only displayed here. The row shows it in its label widget, which is why the
    // label is read below and not the editor.
    prop(light, "ies_file")->setValue(Variant::string("/nowhere/lamp.ies"));
    flush();
    auto* label = qobject_cast<QLabel*>(file->label);
    ASSERT_NE(label, nullptr);
    EXPECT_TRUE(label->text().contains(QStringLiteral("lamp.ies"))) << label->text().toStdString();
}

// What an IES light takes from its file is shown, named, as text: an editor there would take a
// value that nothing renders with.
TEST_F(LightEditorTest, TheValuesOfAnIesFileShowAsNamedText) {
    LightEx& light = newLight(6);
    // The numbers expect two decimals and a unit, so 1000 reads "1000.00 lumens", and the shape's
    // code 1 is shown by its name.
    const struct {
        const char* name;
        Variant value;
        const char* label;
        const char* text;
    } cases[] = {
        {"ies_prescribed_power", Variant(1000.0f), "Prescribed power", "1000.00 lumens"},
        {"ies_integrated_power", Variant(3553.63f), "Integrated power", "3553.63 lumens"},
        {"ies_max_intensity", Variant(900.0f), "Max intensity", "900.00 candelas"},
        {"ies_light_shape_file", Variant(int32_t(1)), "Shape", "Rectangle"},
    };
    // Set before the editor is built, so the rows have to pick up values that are already there.
    for (const auto& c : cases) prop(light, c.name)->setValue(c.value);
    TamiroLightWidget& editor = newEditor(light, kLightUIAdvanced);
    flush();
    for (const auto& c : cases) {
        const PropertyUILink* row = rowOf(editor, c.name);
        ASSERT_NE(row, nullptr) << c.name;
        // The cast gives null for a spin box or any other input, which is how an editable row is
        // told from plain text.
        auto* text = qobject_cast<QLabel*>(row->editor);
        ASSERT_NE(text, nullptr) << c.name << ": an editor, not text";
        EXPECT_EQ(text->text().toStdString(), c.text) << c.name;
        auto* label = qobject_cast<QLabel*>(row->label);
        ASSERT_NE(label, nullptr) << c.name << ": no name beside it";
        EXPECT_EQ(label->text().toStdString(), c.label) << c.name;
    }
}

TEST_F(LightEditorTest, AnEditorWithoutUndoWritesTheLightOnly) {
    LightEx& light = newLight(0);
    // Built by hand because newEditor passes false for the argument before the last. With true the
    // edit reaches the light, but the history stays at index 0.
    editors.push_back(std::make_unique<TamiroLightWidget>(nullptr, host, &light, QByteArray("Preview"),
                                                          kLightUICompact, nullptr, nullptr, true, true));
    TamiroLightWidget& editor = *editors.back();
    editor.show();
    flush();
    EXPECT_EQ(editor.stack->currentIndex(), 0);
    editor.intensitySpinner->spinBox->selectAll();
    QTest::keyClicks(editor.intensitySpinner->spinBox, QStringLiteral("2"));
    QTest::keyClick(editor.intensitySpinner->spinBox, Qt::Key_Return);
    EXPECT_NEAR(prop(light, "intensity")->value().asFloat(), 2.0f, 1e-5f);
    EXPECT_EQ(host.stack.index(), 0);
}

TEST_F(LightEditorTest, TheIntensitySlidersRangeAndStepFollowTheValue) {
    const struct {
        float intensity;
        // The top of the slider is five times the value, so 100 gives 500, and the step of the box
        // grows with the value from 0.01 to 100. At zero the range is empty but the step stays at
        // 0.01.
        double top, step;
    } cases[] = {{0, 0, 0.01}, {1, 5, 0.01}, {100, 500, 0.1}, {1000, 5000, 1}, {5000, 25000, 100}};
    for (const auto& c : cases) {
        LightEx& light = newLight(0);
        prop(light, "intensity")->setValue(Variant(c.intensity));
        TamiroLightWidget& editor = newEditor(light, kLightUIBasic);
        // Read right after construction, without a flush or show: the range is set while the
        // editor is built.
        EXPECT_NEAR(editor.intensitySpinner->slider->maximum(), c.top, 1e-6) << c.intensity;
        EXPECT_NEAR(editor.intensitySpinner->spinBox->singleStep(), c.step, 1e-9) << c.intensity;
    }
}

TEST_F(LightEditorTest, DestroyingGroupMembersLeavesTheOthersWhole) {
    LightEx& first = newLight(0);
    LightEx& second = newLight(0);
    LightEx& third = newLight(0);
    // These two are held by the test and not by the fixture, so that each can be destroyed at a
    // chosen moment while the group still exists.
    auto leader = std::make_unique<TamiroLightWidget>(nullptr, host, &first, "A", kLightUIBasic, nullptr,
                                                      nullptr, false, true);
    auto follower = std::make_unique<TamiroLightWidget>(nullptr, host, &second, "B", kLightUICompact, nullptr,
                                                        nullptr, false, false);
    TamiroLightWidget& kept = newEditor(third, kLightUICompact, false);
    leader->addToGroup(follower.get(), false);
    leader->addToGroup(&kept, false);
    // A follower has to take itself off its leader's list as it goes, and the leader's text has to
    // follow: two followers become one.
    follower.reset();
    EXPECT_EQ(leader->followers.size(), 1);
    EXPECT_EQ(leader->groupCheckBox->text(), QStringLiteral("Grouped with 1 other light"));
    // The leader goes while it still has a follower, which must be released and shown again, with
    // no pointer to the leader left behind.
    leader.reset();
    EXPECT_EQ(kept.leader, nullptr);
    EXPECT_FALSE(kept.isHidden());
    // The survivor still edits its own light.
    kept.onMode(kLightUIBasic);
    kept.show();
    flush();
    kept.intensitySpinner->spinBox->selectAll();
    QTest::keyClicks(kept.intensitySpinner->spinBox, QStringLiteral("6"));
    QTest::keyClick(kept.intensitySpinner->spinBox, Qt::Key_Return);
    EXPECT_NEAR(prop(third, "intensity")->value().asFloat(), 6.0f, 1e-5f);
    // The first light outlives its editor and keeps the 1 it started with, so no link of the old
    // group is still writing to it.
    EXPECT_NEAR(prop(first, "intensity")->value().asFloat(), 1.0f, 1e-5f);
}

}  // namespace
}  // namespace kestrix
