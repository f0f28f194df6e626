// material_browser_rebuild: the material browser with 5,000 materials, sorted by name, as a user
// types a search text one keystroke at a time (each keystroke rebuilds the list with reset).
// Prints the milliseconds of the first rebuild (items made) and the median of a keystroke's
// rebuild; the browser logs rebuilds slower than 10 ms, the target.
#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "bench/common/bench_args.h"
#include "bench/common/bench_process.h"
#include "bench/common/bench_stats.h"
#include "bench/material_browser/bench_browser_app.h"
#include "src/materials/material_ex.h"
#include "src/properties/property_descriptions_manager.h"
// Qt's keyword macros after the materials' containers.
#include "src/ui/browser/material_browser.h"
#include "src/ui/browser/material_browser_app.h"
#include "src/ui/browser/material_list_widget.h"

#include <QAction>
#include <QApplication>
#include <QLineEdit>
#include <QResizeEvent>

using Clock = std::chrono::steady_clock;
using kxbench::millisecondsSince;

int main(int argc, char** argv) {
    int32_t count = 5000, repeat = 20;
    if (!kxbench::readQuickBenchArgs(argc, argv,
                                     "usage: material_browser_rebuild [--quick] [--materials N] [--repeat N]",
                                     [&] { repeat = 3; }, {{"--materials", count}, {"--repeat", repeat}}))
        return 2;
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication qt(argc, argv);
    registerWindowResources();
    kxbench::quietLog();

    // Names such as "Brushed Metal 0412" over 12 words and the kinds 1 to 15.
    const char* words[] = {"Brushed", "Metal",  "Oak",     "Glass",  "Car Paint", "Concrete",
                           "Leather", "Marble", "Plastic", "Rubber", "Velvet",    "Wood"};
    std::vector<std::unique_ptr<nebx::MaterialEx>> materials;
    for (int32_t i = 0; i < count; ++i) {
        auto m = std::make_unique<nebx::MaterialEx>();
        const std::string name =
            std::string(words[i % 12]) + " " + words[(i / 12) % 12] + " " + std::to_string(i);
        m->identity.name = TsUtils::CharString(name.c_str());
        m->kind = nebx::MaterialKind(1 + i % 15);
        m->serial = i;
        materials.push_back(std::move(m));
    }
    kestrix::BenchBrowserApp app;
    nebx::PropertyDescriptionsManager descriptions;
    kestrix::TamiroMaterialBrowserWidget browser(&app, nullptr, nullptr, nullptr, descriptions);
    browser.resize(300, 700);
    QResizeEvent resize(QSize(280, 600), QSize(0, 0));
    QApplication::sendEvent(browser.listWidget()->viewport(), &resize);
    for (auto& m : materials) browser.addMaterial(m.get());
    browser.rebuildFilterMenu();
    browser.sortByNameAction()->setChecked(true);
    Clock::time_point start = Clock::now();
    browser.rebuildList(true);
    const double first = millisecondsSince(start);
    const int listed = browser.listWidget()->count();

    // Keystrokes of "metal 1", then deleting them: each one a rebuild with reset.
    const QString typed = QStringLiteral("metal 1");
    std::vector<double> times;
    int fewest = listed;
    for (int r = 0; r < repeat; ++r) {
        for (int k = 1; k <= typed.size(); ++k) {
            start = Clock::now();
            browser.searchField()->setText(typed.left(k));
            times.push_back(millisecondsSince(start));
            fewest = std::min(fewest, browser.listWidget()->count());
        }
        for (int k = typed.size() - 1; k >= 0; --k) {
            start = Clock::now();
            browser.searchField()->setText(typed.left(k));
            times.push_back(millisecondsSince(start));
        }
    }
    if (listed != count || fewest <= 0 || fewest >= count) {
        std::fprintf(stderr, "material_browser_rebuild: %d listed, %d after the search\n", listed, fewest);
        return 1;
    }
    std::printf("material browser rebuild, %d materials sorted by name\n", count);
    std::printf("  first rebuild (items made): %.2f ms\n", first);
    std::printf("  search keystroke: %.2f ms (median of %zu)  [target: under 10 ms]\n",
                kxbench::median(times), times.size());
    browser.clearMaterialList();
    return 0;
}
