// Figures of the property binding at the size of a scene with many lights: the handler that
// changes every bound property, the one deferred update pass that follows, the edit path with
// its undo records, and the memory the links and bindings hold.
#include <QApplication>
#include <QCoreApplication>
#include <QGridLayout>
#include <QWidget>
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "bench/common/bench_args.h"
#include "bench/common/bench_stats.h"
#include "src/editing/action.h"
#include "src/editing/undo_stack.h"
#include "src/properties/property.h"
#include "src/properties/property_description.h"
#include "src/properties/property_descriptions_manager.h"
#include "src/properties/property_list.h"
#include "src/properties/property_owner.h"
#include "src/ui/binding/property_editors.h"
#include "src/ui/widgets/tab_pages.h"

namespace {

using nebx::Property;
using nebx::PropertyOwner;
using nebx::Variant;
using nebx::VariantType;

// The defaults put 500 / 50 = 10 lights behind each editor, so 50 x 20 = 1000 links stand for
// 10000 bindings.
struct Options {
    int32_t owners = 500;
    int32_t editors = 50;  // each shows the selection of owners / editors lights
    int32_t repeats = 10;
};

constexpr int kProperties = 20;

using kxbench::millisecondsSince;

using kxbench::median;

class History : public kestrix::PropertyBindingHost {
public:
    // Tries to fold the action into the newest record first and pushes it only when that fails, so
    // an edit that merges adds no entry to the stack.
    void pushOrMergeUndoAction(nebx::Action* action) override {
        if (!stack.mergeIntoNewest(action)) stack.push(action);
    }
    nebx::UndoStack stack{50};
};

// The value of property k in round r: every round changes every value.
Variant valueFor(VariantType type, int k, int r) {
    // The Int case stays within 1 to 3, the values main registers for the two mode properties: r =
    // 4, k = 17 gives 1 + 21 % 3 = 1. In the default case the quarter step tells the properties of
    // one round apart: r = 0, k = 3 gives 1.75.
    switch (type) {
        case VariantType::Bool:
            return Variant(r % 2 == 0);
        case VariantType::Int:
            return Variant(int32_t(1 + (r + k) % 3));
        case VariantType::Color:
            return Variant::color(0.1f * float(r % 10), 0.5f, 1.0f);
        default:
            return Variant(float(r + 1) + 0.25f * float(k));
    }
}

}  // namespace

int main(int argc, char** argv) {
    Options o;
    // The switch is looked for before the table below is built, because that table takes the
    // fields of o as they stand. An explicit --owners next to --quick can then still replace the
    // 50.
    if (kxbench::hasBenchSwitch(argc, argv, "--quick")) o = Options{50, 5, 2};
    bool quick = false;
    if (!kxbench::readBenchArgs(
            argc, argv,
            {{"--owners", o.owners}, {"--editors", o.editors}, {"--repeats", o.repeats}, {"--quick", quick}}))
        return 2;
    // With no more editors than owners, the integer split further down gives every editor at least
    // one light, which it needs as the source of its rows.
    o.editors = std::clamp(o.editors, 1, std::max(1, o.owners));
    // Qt picks its platform plugin while QApplication is constructed, so the variable has to be
    // set before that. A value already in the environment is kept.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);

    // Twenty light-like properties: intensities and sizes, counts, switches, modes, colours.
    nebx::PropertyDescriptionsManager descriptions;
    nebx::PropertyDescriptionsManager::NewPropertyContext ctx;
    ctx.group = descriptions.getGroupHandle("BenchLight");
    std::vector<VariantType> types;
    // The split is 8 floats, 4 ints, 4 switches, 2 modes and 2 colours. A property's index k is
    // also its place in types and is used as its place in each owner's list, so the order of
    // creation matters.
    for (int k = 0; k < kProperties; ++k) {
        const std::string name = "p" + std::to_string(k);
        nebx::PropertyDescription* d = nullptr;
        if (k < 8) {
            d = descriptions.addDescription(ctx, -1, name.c_str(), Variant(1.0f), nullptr);
        } else if (k < 12) {
            d = descriptions.addDescription(ctx, -1, name.c_str(), Variant(int32_t(1)), nullptr);
        } else if (k < 16) {
            d = descriptions.addDescription(ctx, -1, name.c_str(), Variant(true), nullptr);
        } else if (k < 18) {
            d = descriptions.addDescription(ctx, -1, name.c_str(), Variant(int32_t(1)), nullptr);
            for (int i = 1; i <= 3; ++i) d->addEnumValue(("Mode " + std::to_string(i)).c_str(), i);
        } else {
            d = descriptions.addDescription(ctx, -1, name.c_str(), Variant::color(1, 1, 1), nullptr);
        }
        // The type is read back from the description, so valueFor builds its variants from what
        // was really registered.
        types.push_back(d->type);
    }
    std::vector<std::unique_ptr<PropertyOwner>> owners;
    for (int i = 0; i < o.owners; ++i) {
        owners.push_back(std::make_unique<PropertyOwner>(ctx.group));
        descriptions.createProperties(ctx.group, owners.back()->properties(), nullptr);
    }

    History history;
    // Declared after history and owners, so it is destroyed before them; it works on the host it
    // is given here and on the owners' property lists.
    auto links = std::make_unique<kestrix::PropertyUILinksManager>(history);
    // No event loop runs in this program, so the deferred update happens only when it is delivered
    // by hand. Naming the receiver and the event type keeps layout and paint events out of the
    // timing.
    auto flush = [&] {
        QCoreApplication::sendPostedEvents(links.get(), kestrix::PropertyUILinksManager::kUpdateEvent);
    };

    // One editor per group of selected lights: its rows made once for the first light, the
    // others' lists attached to its link group.
    QWidget panel;
    // Qt parentage frees the widgets: the layout belongs to panel, and addWidget makes each editor
    // a child of panel. That is why the plain new expressions have no matching delete.
    auto* column = new QGridLayout(&panel);
    std::vector<kestrix::PropertyUILinkGroup*> groups;
    std::vector<kestrix::PropertyUILink*> allLinks;
    const auto buildStart = std::chrono::steady_clock::now();
    for (int e = 0; e < o.editors; ++e) {
        auto* editor = new QWidget;
        column->addWidget(editor, e, 0);
        kestrix::PropertyLayoutContext context(new QGridLayout(editor));
        context.group = links->createLinkGroup();
        groups.push_back(context.group);
        // Neighbouring ranges share their bound, so no light is skipped or shown twice even when
        // the division is uneven: 7 owners in 3 editors give 0 to 2, 2 to 4 and 4 to 7, upper
        // bounds excluded.
        const int first = e * o.owners / o.editors;
        const int last = (e + 1) * o.owners / o.editors;
        // Links are appended editor by editor in property order, so allLinks consists of blocks of
        // kProperties. The edit path below finds a link's property from its index by relying on
        // this.
        for (Property* p : owners[size_t(first)]->properties())
            allLinks.push_back(links->addLink(context, p));
        for (int i = first + 1; i < last; ++i)
            links->attachList(&owners[size_t(i)]->properties(), context.group);
    }
    // Runs the update left over from building inside the build time, so that it is not counted in
    // the first round.
    flush();
    const double buildMs = millisecondsSince(buildStart);

    std::vector<double> writes, passes, edits;
    bool oneEvent = true, eachOnce = true;
    for (int r = 0; r < o.repeats; ++r) {
        // Both counters run on from round to round, so the checks compare differences against
        // these two readings.
        const int64_t events = links->updateEventCount();
        const int64_t updates = links->linkUpdateCount();
        auto start = std::chrono::steady_clock::now();
        for (auto& owner : owners) {
            nebx::PropertyList& list = owner->properties();
            for (int k = 0; k < kProperties; ++k) list.at(k)->setValue(valueFor(types[size_t(k)], k, r));
        }
        writes.push_back(millisecondsSince(start));
        start = std::chrono::steady_clock::now();
        flush();
        passes.push_back(millisecondsSince(start));
        // One bad round makes the flag false for good. The expected number of link updates is that
        // of the links, not of the bindings: 1000 for the defaults, although 10000 properties were
        // written.
        oneEvent = oneEvent && links->updateEventCount() == events + 1;
        eachOnce = eachOnce && links->linkUpdateCount() == updates + int64_t(allLinks.size());

        // The edit path: each link written as its widget would, every write recorded.
        start = std::chrono::steady_clock::now();
        // l % kProperties recovers the property: link 45 belongs to the third editor and shows
        // property 5. Using r + 7 gives a value other than the one written for r above, for
        // instance by flipping the parity a switch depends on.
        for (size_t l = 0; l < allLinks.size(); ++l)
            links->applyValue(allLinks[l], valueFor(types[l % kProperties], int(l % kProperties), r + 7));
        edits.push_back(millisecondsSince(start));
        // Left out of the edit time, but needed: an event still pending here would blur the event
        // count of the next round.
        flush();
    }

    const int bindings = links->liveBindingCount();
    std::printf(
        "ui_binding: %d owners x %d properties = %d bindings on %zu links in %d editors (built in %.0f ms)\n",
        o.owners, kProperties, bindings, allLinks.size(), o.editors, buildMs);
    // Milliseconds times 1e6 are nanoseconds, so a median of 1 ms over 500 x 20 properties prints
    // as 100 ns.
    std::printf(
        "  write path, every property set from outside in one handler: %.2f ms (%.0f ns per property)\n",
        median(writes), median(writes) * 1e6 / double(o.owners * kProperties));
    std::printf(
        "  update pass (one event: %s, each link once: %s): %.2f ms (target 16.7 ms, one 60 Hz frame)\n",
        oneEvent ? "yes" : "NO", eachOnce ? "yes" : "NO", median(passes));
    std::printf("  edit path, %zu links written with their undo records: %.2f ms\n", allLinks.size(),
                median(edits));
    std::printf("  memory: links %.1f KiB, bindings %.1f KiB\n", double(links->linkMemoryBytes()) / 1024.0,
                double(links->bindingMemoryBytes()) / 1024.0);
    std::fflush(stdout);
    for (auto* g : groups) links->destroyLinkGroup(g);
    // The exit code reports the two counting checks and ignores the timings; 2 is kept for
    // arguments that were not accepted.
    return oneEvent && eachOnce ? 0 : 1;
}
