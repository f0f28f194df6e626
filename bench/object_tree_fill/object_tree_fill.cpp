// Figures of the main window's object tree: the fill for a generated hierarchy (groups of a
// thousand objects), and the selection of many objects handed from the application to the tree
// and from the tree to the application. Each figure is the median of its repeats.
#include <QApplication>
#include <QItemSelectionModel>
#include <QTreeWidgetItem>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "bench/common/bench_args.h"
#include "bench/common/bench_stats.h"
#include "src/ui/window/object_tree_panel.h"
#include "src/ui/window/scene_panels.h"
#include "src/ui/window/tamiro_main_window.h"
#include "src/ui/window/window_companions.h"

#pragma push_macro("slots")
#undef slots
#include "src/scene/scene_object_tree.h"
#pragma pop_macro("slots")

namespace {

// main fills this by position for --quick as Options{10000, 1000, 2}, so the order of the fields
// matters.
struct Options {
    int32_t objects = 100000;
    int32_t selected = 10000;
    int32_t repeats = 5;
};

using kxbench::millisecondsSince;

// Groups of a thousand objects under the root, every tenth group nested in the one before.
void buildTree(nebx::SceneObjectTree& tree, int32_t objects) {
    // made counts groups and meshes alike, while instance numbers the meshes alone; groups are
    // added with -1.
    int32_t made = 0, group = -1, instance = 0;
    for (int32_t g = 0; made < objects; ++g) {
        // Read before group is reassigned, so it still holds the previous group's index: group 9
        // goes under group 8, and group 10 is back at the root, which keeps the nesting to one
        // level.
        const int32_t parent = g % 10 == 9 ? group : -1;
        group = tree.addObject(nebx::Transform::identity(), nullptr, ("Group" + std::to_string(g)).c_str(),
                               parent, false, -1, nebx::kSceneLink);
        ++made;
        // The total can cut the last group short: 1,500 objects give a group with 999 meshes and
        // one with 499.
        for (int32_t k = 0; k < 999 && made < objects; ++k, ++made)
            tree.addObject(nebx::Transform::identity(), nullptr, ("Mesh" + std::to_string(k)).c_str(), group,
                           false, instance++, nebx::kSceneLink);
    }
}

}  // namespace

int main(int argc, char** argv) {
    Options o;
    // Applied before the other options are read, so that a count given beside --quick still
    // replaces the small one.
    if (kxbench::hasBenchSwitch(argc, argv, "--quick")) o = Options{10000, 1000, 2};
    // Its value is not used again; the entry in the table lets the parser accept the switch
    // handled above.
    bool quick = false;
    if (!kxbench::readBenchArgs(argc, argv,
                                {{"--objects", o.objects},
                                 {"--selected", o.selected},
                                 {"--repeats", o.repeats},
                                 {"--quick", quick}}))
        return 2;
    // Qt gets an argument list of its own, holding just the name. QApplication keeps references to
    // it, so these variables must outlive the application object.
    int qtArgc = 1;
    char name[] = "object_tree_fill";
    char* qtArgv[] = {name, nullptr};
    QApplication application(qtArgc, qtArgv);
    kestrix::TamiroQMainWindow::downloadPresetsAtStart = false;

    nebx::SceneObjectTree objects;
    buildTree(objects, o.objects);
    kestrix::ObjectItemTraits traits;
    traits.isLight = [](int id) { return id % 97 == 0; };
    traits.shown = [](int id) { return id % 13 != 0; };

    std::vector<double> fills, intoTree, intoApp;
    int handed = 0;
    for (int32_t r = 0; r < o.repeats; ++r) {
        // A new window for each repeat, made outside the timed part, so every fill starts from a
        // fresh panel.
        kestrix::TamiroQMainWindow window(nullptr, nullptr, nullptr);
        kestrix::ObjectTreePanel& panel = *window.panels().objectTreePanel;
        panel.selectionHandedOver = [&handed](int selected, int) { handed += selected; };
        auto start = std::chrono::steady_clock::now();
        panel.fillFrom(objects, -1, o.objects, traits);
        fills.push_back(millisecondsSince(start));
        if (panel.items().size() != o.objects) {
            std::fprintf(stderr, "the tree holds %d items, not %d\n", int(panel.items().size()), o.objects);
            return 1;
        }

        // Every tenth object up to the count, from the application into the tree.
        QList<int> ids;
        // The step spreads the ids over the tree: 100,000 objects and 10,000 selected give 0, 10,
        // 20 and so on. With fewer objects than selected the division yields 0, and the step is
        // raised to 1 so that the loop advances.
        for (int32_t id = 0; id < o.objects && ids.size() < o.selected;
             id += std::max(1, o.objects / o.selected))
            ids.append(id);
        start = std::chrono::steady_clock::now();
        window.updateSelectedObjects({}, ids, {}, {});
        intoTree.push_back(millisecondsSince(start));
        // Untimed: takes the same ids out again, because rows still selected would not be reported
        // as newly selected below.
        window.updateSelectedObjects(ids, {}, {}, {});

        // Ranges of objects chosen in the tree (whole groups' children), handed to the application.
        kestrix::TamiroQTreeWidget* tree = panel.tree();
        QAbstractItemModel* model = tree->model();
        QItemSelection ranges;
        int count = 0;
        for (int g = 0; g < model->rowCount() && count < o.selected; ++g) {
            const QModelIndex group = model->index(g, 0);
            // The last range is cut to what is still needed: for 1,000 selected, a first group of
            // 999 children leaves one row for the next.
            const int rows = std::min(model->rowCount(group), o.selected - count);
            if (rows <= 0) continue;
            ranges.select(model->index(0, 0, group), model->index(rows - 1, 0, group));
            count += rows;
        }
        // Drops whatever the callback added during the steps above, so that the sum covers the
        // next call alone.
        handed = 0;
        start = std::chrono::steady_clock::now();
        // One call with all ranges, so the selection model reports one change instead of one per
        // group.
        tree->selectionModel()->select(ranges, QItemSelectionModel::Select);
        intoApp.push_back(millisecondsSince(start));
        // No event loop runs in between, so the handover has to happen within the select call to
        // be counted.
        if (handed < count) {
            std::fprintf(stderr, "the tree handed over %d of %d\n", handed, count);
            return 1;
        }
    }
    std::printf("object tree fill of %d objects: %.1f ms (median of %d; target < 3000 ms)\n", o.objects,
                kxbench::median(fills), o.repeats);
    std::printf("selection of %d objects into the tree: %.1f ms (median; target < 100 ms)\n", o.selected,
                kxbench::median(intoTree));
    std::printf("selection of %d objects from the tree: %.1f ms (median; target < 100 ms)\n", o.selected,
                kxbench::median(intoApp));
    return 0;
}
