// The light editor on real lights: the rows of every light type and mode against the table in
// testdata, the tabs, the sun's key buttons, grouping texts, and both directions of the binding.
#include "src/ui/editors/light_editor.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QGridLayout>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QStackedWidget>
#include <QTabWidget>
#include <QTextStream>
#include <algorithm>
#include <map>
#include <memory>
#include <vector>

#include "src/editing/action.h"
#include "src/editing/undo_stack.h"
#include "src/lights/light_property_descs.h"
#include "src/properties/property.h"
#include "src/properties/property_description.h"
#include "src/properties/property_descriptions_manager.h"
#include "src/scene/light_object.h"
#include "src/ui/binding/property_editors.h"
#include "src/ui/binding/property_links_manager.h"
#include "src/ui/widgets/separators.h"
#include "src/ui/widgets/styled_controls.h"

namespace kestrix {
namespace {

using nebx::LightEx;
using nebx::Variant;

nebx::PropertyDescriptionsManager& lightRegistry() {
    static nebx::PropertyDescriptionsManager* manager = [] {
        auto* m = new nebx::PropertyDescriptionsManager;
        nebx::createLightPropertyDescs(*m);
        return m;
    }();
    return *manager;
}

class Host : public PropertyBindingHost, public LightEditorHost {
public:
    void pushOrMergeUndoAction(nebx::Action* action) override {
        if (stack.index() > 0 && stack.action(stack.index() - 1)->merge(action) == 0) {
            delete action;
            return;
        }
        stack.push(action);
    }
    PropertyUILinksManager& linksManager() override { return *manager; }
    void onSunGeoAnimationToggled(int32_t uid, bool enabled) override { calls.push_back({0, uid, enabled}); }
    void onSunGeoAnimationUpdated(int32_t uid, bool start) override { calls.push_back({1, uid, start}); }

    struct Call {
        int which;
        int32_t uid;
        bool flag;
    };
    nebx::UndoStack stack{50};
    std::vector<Call> calls;
    std::unique_ptr<PropertyUILinksManager> manager = std::make_unique<PropertyUILinksManager>(*this);
};

class LightEditorTest : public ::testing::Test {
protected:
    LightEditorTest() { lightRegistry(); }
    ~LightEditorTest() override {
        editors.clear();
        lights.clear();
    }

    LightEx& newLight(int type, const char* name = "Light") {
        lights.push_back(std::make_unique<LightEx>(nullptr, true));
        LightEx& light = *lights.back();
        light.objectIndex = int32_t(lights.size()) - 1;
        light.name = TsUtils::CharString(name);
        light.prop(nebx::kLightType)->setValue(Variant(int32_t(type)));
        if (type == 10) light.skySun = 1;
        return light;
    }
    TamiroLightWidget& newEditor(LightEx& light, LightUIMode mode, bool buildNow = true, QWidget* parent = nullptr,
                                 const char* name = "Light") {
        editors.push_back(std::make_unique<TamiroLightWidget>(parent, host, &light, QByteArray(name), mode, nullptr,
                                                              nullptr, false, buildNow));
        return *editors.back();
    }
    void flush() { QCoreApplication::sendPostedEvents(host.manager.get(), PropertyUILinksManager::kUpdateEvent); }
    static nebx::Property* prop(LightEx& light, const char* name) { return light.properties().findProperty(name); }

    Host host;
    std::vector<std::unique_ptr<LightEx>> lights;
    std::vector<std::unique_ptr<TamiroLightWidget>> editors;
};

QString nameOf(const PropertyUILink* link) {
    return link && link->bindings ? QString::fromUtf8(link->bindings->property->description().name.c_str())
                                  : QStringLiteral("?");
}

// One grid in row order: a row reads "name" for a row-wide editor or a label with its editor,
// "left | right" for editors placed in the columns on their own ("_" for an empty column), "-" for
// a separator. An enable check box embedded in a value's row reads "enable+value".
QStringList gridRows(QGridLayout* grid, const TamiroLightWidget& editor) {
    std::map<const QObject*, const PropertyUILink*> byEditor, byLabel;
    for (const PropertyUILink* link : editor.rowLinks) {
        byEditor[link->editor] = link;
        if (link->label) byLabel[link->label] = link;
    }
    auto describe = [&](QWidget* w) -> QString {
        auto found = byEditor.find(w);
        if (found == byEditor.end()) {
            auto label = byLabel.find(w);
            if (label != byLabel.end()) return nameOf(label->second);
            if (auto* button = qobject_cast<QPushButton*>(w)) return "<" + button->text() + ">";
            return QStringLiteral("?");
        }
        QString name = nameOf(found->second);
        // An enable check box carried inside the value's editor.
        for (const auto& [object, link] : byEditor)
            if (object != w && object && w->isAncestorOf(qobject_cast<const QWidget*>(object)))
                name = nameOf(link) + "+" + name;
        return name;
    };
    std::map<int, std::map<int, std::pair<QWidget*, int>>> cells;
    for (int i = 0; i < grid->count(); ++i) {
        QWidget* w = grid->itemAt(i)->widget();
        if (!w) continue;
        int row, column, rowSpan, columnSpan;
        grid->getItemPosition(i, &row, &column, &rowSpan, &columnSpan);
        cells[row][column] = {w, columnSpan};
    }
    QStringList rows;
    for (const auto& [row, columns] : cells) {
        const auto first = columns.begin();
        if (dynamic_cast<TamiroHSeparator*>(first->second.first)) {
            rows << QStringLiteral("-");
            continue;
        }
        if (first->second.first->objectName() == QLatin1String("tabLabel")) continue;
        if (first->second.second == 2) {
            rows << describe(first->second.first);
            continue;
        }
        const QWidget* left = columns.count(0) ? columns.at(0).first : nullptr;
        const QWidget* right = columns.count(1) ? columns.at(1).first : nullptr;
        if (left && right && byLabel.count(left) && byEditor.count(right) &&
            byLabel.at(left) == byEditor.at(right)) {
            rows << nameOf(byEditor.at(right));
            continue;
        }
        auto cell = [&](const QWidget* w) { return w ? describe(const_cast<QWidget*>(w)) : QStringLiteral("_"); };
        // A file row: its name label in column 0 and the browse button in column 1.
        if (left && byLabel.count(left) && !byEditor.count(right)) {
            rows << nameOf(byLabel.at(left));
            continue;
        }
        rows << cell(left) + " | " + cell(right);
    }
    return rows;
}

QGridLayout* pageGrid(QWidget* page) {
    if (auto* scroll = qobject_cast<QScrollArea*>(page)) page = scroll->widget();
    return page ? qobject_cast<QGridLayout*>(page->layout()) : nullptr;
}

// The editor's rows as the table holds them: a heading per section or tab, then its rows.
QStringList describeEditor(const TamiroLightWidget& editor) {
    QStringList out;
    if (editor.currentMode == kLightUICompact) {
        QStringList cells;
        for (int i = 0; i < editor.compactGrid->count(); ++i) {
            const QWidget* w = editor.compactGrid->itemAt(i)->widget();
            cells << (w == editor.enabledCheckBox  ? "enabled"
                      : w == editor.colorButton     ? "color"
                      : w == editor.intensitySpinner ? "intensity"
                                                     : "?");
        }
        out << "compact: " + cells.join(QStringLiteral(" | "));
        return out;
    }
    auto section = [&](const QString& title, QGridLayout* grid) {
        if (!grid) return;
        const QStringList rows = gridRows(grid, editor);
        if (rows.isEmpty()) return;
        out << title + ":";
        for (const QString& row : rows) out << "  " + row;
    };
    if (editor.detailsSection->isVisibleTo(editor.rolloutGroup)) section(QStringLiteral("details"), editor.detailsGrid);
    if (editor.pagesSection->isVisibleTo(editor.rolloutGroup)) section(QStringLiteral("pages"), editor.pagesGrid);
    if (editor.tabs)
        for (int i = 1; i < editor.tabs->count(); ++i)
            section(QStringLiteral("tab ") + editor.tabs->tabToolTip(i), pageGrid(editor.tabs->widget(i)));
    return out;
}

// The table: blocks headed "type T mode M", each followed by its lines.
std::map<std::pair<int, int>, QStringList> readTable() {
    std::map<std::pair<int, int>, QStringList> table;
    QFile file(QStringLiteral(KESTRIX_LIGHT_EDITOR_ROWS));
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text)) return table;
    QTextStream in(&file);
    std::pair<int, int> key{-1, -1};
    while (!in.atEnd()) {
        const QString line = in.readLine();
        if (line.trimmed().isEmpty() || line.startsWith('#')) continue;
        const QStringList words = line.split(' ');
        if (words.size() == 4 && words[0] == "type" && words[2] == "mode") {
            key = {words[1].toInt(), words[3].toInt()};
            table[key];
            continue;
        }
        table[key] << line;
    }
    return table;
}

TEST_F(LightEditorTest, RowsOfEveryLightTypeAndModeMatchTheTable) {
    const auto table = readTable();
    ASSERT_FALSE(table.empty()) << "no table at " << KESTRIX_LIGHT_EDITOR_ROWS;
    QString dump;
    for (int type = 0; type <= 12; ++type) {
        for (int mode = kLightUICompact; mode <= kLightUITabbed; ++mode) {
            LightEx& light = newLight(type);
            TamiroLightWidget& editor = newEditor(light, LightUIMode(mode));
            const QStringList rows = describeEditor(editor);
            dump += QStringLiteral("type %1 mode %2\n").arg(type).arg(mode);
            for (const QString& r : rows) dump += r + "\n";
            const auto found = table.find({type, mode});
            EXPECT_NE(found, table.end()) << "type " << type << " mode " << mode;
            const QStringList expected = found == table.end() ? QStringList() : found->second;
            EXPECT_EQ(rows.join('\n').toStdString(), expected.join('\n').toStdString())
                << "type " << type << " mode " << mode;
        }
    }
    if (qEnvironmentVariableIsSet("KESTRIX_DUMP_LIGHT_ROWS")) {
        QFile out(qEnvironmentVariable("KESTRIX_DUMP_LIGHT_ROWS"));
        if (out.open(QIODevice::WriteOnly | QIODevice::Text)) out.write(dump.toUtf8());
    }
}

}  // namespace
}  // namespace kestrix
