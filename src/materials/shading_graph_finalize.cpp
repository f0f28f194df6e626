// Finalisation of a built graph: pass-through nodes bypassed, dependencies collected, cycles
// found, an evaluation order that keeps few results alive at once, local result slots, the
// preparation callbacks, the sub-graphs, and one log line for large or broken graphs.
#include <algorithm>
#include <string>
#include <utility>

#include "sdkutils/log/log.h"
#include "src/materials/graph_ordering.h"
#include "src/materials/graph_upload.h"
#include "src/materials/shading_graph.h"

namespace nebx {

namespace {

// Added to a sub-graph's own total when its parent reserves room for it: a sub-graph of 2 slots
// asks for 2 + 12 = 14.
constexpr int32_t kSubGraphSurcharge = 12;
// The least that is reserved once containsUvwSelect is set. It is a floor and not a further sum,
// so a sub-graph that asks for 14 already covers it.
constexpr int32_t kUvwSelectReserve = 14;
constexpr int32_t kLogThreshold = 20;
// Ranges of 10 pairs or fewer skip partitioning and go to the selection sort at the end of
// sortByKeyDescending.
constexpr int32_t kSelectionSortBelow = 11;

void swapPairs(IdKeyPair* a, int32_t i, int32_t j) { std::swap(a[i], a[j]); }

// A node may read one producer through several parameters. assignSlots counts consumers[p] down
// once for each entry of p among the producers, so a duplicate on one side would free the slots of
// p too early or not at all.
void addUnique(TsUtils::Table<int32_t>& list, int32_t value) {
    for (int32_t v : list)
        if (v == value) return;
    list.add(value);
}

// The working state of one finalisation.
struct GraphOrdering {
    // Sizes the tables only. finalize fills the producer and consumer lists and sets visited to 0
    // and need to -1 before computeNeed may run.
    explicit GraphOrdering(ShadingGraph& g) : graph(g), n(g.nodes.count()) {
        consumers.setCount(n);
        producers.setCount(n);
        need.setCount(n);
        visited.setCount(n);
    }

    // Works out the peak of slots held while the inputs of node i are produced. Each producer's
    // own peak comes on top of the widths of the results already held, and at the end the widths
    // of all of them are held together. The node's own width is not counted, so a node without
    // producers needs 0.
    void computeNeed(int32_t i) {
        if (visited[i]) {
            // As long as no cycle is known, a visited node whose need is still -1 is on the
            // current recursion path, so this link closes a loop. Needs left at -1 do no harm:
            // buildOrder and assignSlots return on cycle before using them.
            if (need[i] == -1) cycle = 1;
            return;
        }
        visited[i] = 1;
        for (int32_t p : producers[i]) computeNeed(p);
        if (cycle) return;
        need[i] = 0;
        TsUtils::Table<IdKeyPair> pairs{-1};
        sortedProducers(i, pairs);
        int32_t s = 0;
        for (const IdKeyPair& pair : pairs) {
            need[i] = std::max(need[i], s + need[pair.id]);
            s += graph.nodes[pair.id]->outputWidth;
        }
        need[i] = std::max(need[i], s);
    }

    // Largest need first, while few results are held. With needs 6 and 2 and widths 1 and 4 the
    // peak is max(6, 1 + 2, 1 + 4) = 6; the reverse order would reach 4 + 6 = 10. computeNeed and
    // emit share this order, so the need is worked out for the order that is emitted.
    void sortedProducers(int32_t i, TsUtils::Table<IdKeyPair>& pairs) {
        for (int32_t p : producers[i]) pairs.add(IdKeyPair{p, need[p]});
        if (pairs.count() > 0) sortByKeyDescending(pairs.begin(), 0, pairs.count() - 1);
    }

    // Appends node i after everything it reads. The recursion ends because buildOrder has already
    // returned if there is a cycle, and visited keeps a shared producer from being added twice.
    void emit(int32_t i) {
        if (visited[i]) return;
        visited[i] = 1;
        TsUtils::Table<IdKeyPair> pairs{-1};
        sortedProducers(i, pairs);
        for (const IdKeyPair& pair : pairs) emit(pair.id);
        order.add(i);
    }

    // The roots in order of need, after the leading node's closure (lead -1 for none); leading
    // gets the count of the closure's records.
    void buildOrder(const TsUtils::Table<uint32_t>& bypass, int32_t lead, int32_t& leading) {
        leading = 0;
        order.setCount(0);
        if (cycle) return;
        // computeNeed left these set; emit uses them afresh to mark the nodes already placed in
        // the order.
        for (int32_t i = 0; i < n; ++i) visited[i] = 0;
        if (lead >= 0) {
            emit(lead);
            leading = order.count();
        }
        TsUtils::Table<IdKeyPair> roots{-1};
        // Nodes that neither the lead nor an output reaches get no place in the order. A bypassed
        // output is no root, because finalize has marked the node it passes through as an output
        // instead.
        for (int32_t i = 0; i < n; ++i)
            if (graph.nodes[i]->isOutput && bypass[i] == kNotBypassed) roots.add(IdKeyPair{i, need[i]});
        if (roots.count() > 0) sortByKeyDescending(roots.begin(), 0, roots.count() - 1);
        for (const IdKeyPair& root : roots) emit(root.id);
    }

    // Gives each node in order the lowest run of adjacent free slots as wide as its result. It may
    // run again after another buildOrder: the counts and slotsUsed start afresh, but cannotFit is
    // only ever raised here, so the caller has to clear it.
    void assignSlots(const TsUtils::Table<uint32_t>& bypass) {
        if (cycle) return;
        TsUtils::Table<uint8_t> used{-1};
        used.setCount(kLocalResultSlots);
        TsUtils::Table<int32_t> remaining{-1};
        remaining.setCount(n);
        for (int32_t i = 0; i < n; ++i) remaining[i] = consumers[i].count();
        slotsUsed = 0;
        for (int32_t i : order) {
            // Inputs read for the last time are released before a place is sought for the node, so
            // its result may overwrite theirs. The slots of an output stay taken to the end.
            for (int32_t p : producers[i]) {
                ShadingNode* producer = graph.nodes[p];
                if (--remaining[p] == 0 && !producer->isOutput && producer->slot >= 0)
                    for (int32_t s = producer->slot;
                         s < producer->slot + producer->outputWidth && s < kLocalResultSlots; ++s)
                        used[s] = 0;
            }
            ShadingNode* node = graph.nodes[i];
            const int32_t w = node->outputWidth;
            int32_t found = -1;
            if (w <= 0) {
                found = 0;
            } else {
                // The run must be adjacent: with slot 0 free, 1 taken and the rest free, a width
                // of 2 goes to slot 2.
                for (int32_t j = 0; j + w <= kLocalResultSlots && found < 0; ++j) {
                    bool free = true;
                    for (int32_t s = j; s < j + w && free; ++s) free = !used[s];
                    if (free) found = j;
                }
            }
            if (found < 0) {
                cannotFit = 1;
                break;
            }
            for (int32_t s = found; s < found + w; ++s) used[s] = 1;
            node->slot = found;
            slotsUsed = std::max(slotsUsed, found + std::max(w, 0));
        }
        if (slotsUsed > kLocalResultSlots) cannotFit = 1;
        // A bypassed node reports the slot of the node at the end of its chain. The walk is needed
        // because an entry is not updated when its target is bypassed later: with 0 passing 1 and
        // 1 passing 2, bypass[0] stays 1. A chain that ends in a constant leaves the slot as it
        // was.
        for (int32_t i = 0; i < n; ++i) {
            if (bypass[i] == kNotBypassed) continue;
            // A loop of pass-through nodes through their inputs ends after n steps.
            int32_t k = i;
            for (int32_t steps = 0; steps <= n && k >= 0 && k < n && bypass[k] != kNotBypassed; ++steps)
                k = int32_t(bypass[k]);
            if (k >= 0 && k < n && bypass[k] == kNotBypassed) graph.nodes[i]->slot = graph.nodes[k]->slot;
        }
    }

    ShadingGraph& graph;
    int32_t n;
    TsUtils::Table<TsUtils::Table<int32_t>> consumers{-1};
    TsUtils::Table<TsUtils::Table<int32_t>> producers{-1};
    // A ranking, not an exact count: a producer shared by several nodes weighs in the need of
    // each. The real use of slots comes from assignSlots.
    TsUtils::Table<int32_t> need{-1};
    TsUtils::Table<uint8_t> visited{-1};
    uint8_t cycle = 0;
    TsUtils::Table<int32_t> order{-1};
    int32_t slotsUsed = 0;
    uint8_t cannotFit = 0;
};

// A link outside 0 to n - 1, such as one to a constant, names no node.
bool isNodeLink(int32_t link, int32_t n) { return link >= 0 && link < n; }

}  // namespace

// Both ends belong to the range, and equal keys may change their relative order. Recursion takes
// the smaller side while the loop goes on with the larger, so the depth grows with the logarithm
// of the length even when the pivots are poor.
void sortByKeyDescending(IdKeyPair* a, int32_t first, int32_t last) {
    while (last - first + 1 >= kSelectionSortBelow) {
        swapPairs(a, (first + last) / 2, last);
        const int32_t pivot = a[last].key;
        int32_t i = first, j = last - 1;
        // Both scans stop on keys equal to the pivot, which splits equal keys evenly: 13 equal
        // pairs meet at index 6 and leave 6 on either side.
        for (;;) {
            while (a[i].key > pivot) ++i;  // stops at the pivot at the latest
            // Bounded by the up index: with the pivot holding the largest key nothing
            // would stop it above first.
            while (j > i && a[j].key < pivot) --j;
            if (i >= j) break;
            swapPairs(a, i, j);
            ++i;
            --j;
        }
        // Keys before i are now at least the pivot and those from i on at most, so the pivot lands
        // in its final place and neither side includes it.
        swapPairs(a, i, last);
        if (i - first < last - i) {
            sortByKeyDescending(a, first, i - 1);
            first = i + 1;
        } else {
            sortByKeyDescending(a, i + 1, last);
            last = i - 1;
        }
    }
    for (int32_t p = first; p < last; ++p) {
        int32_t best = p;
        for (int32_t q = p + 1; q <= last; ++q)
            if (a[q].key > a[best].key) best = q;
        if (best != p) swapPairs(a, p, best);
    }
}

// The node evaluated for the leading output: the output itself or what it passes through; -1
// without one.
int32_t ShadingGraph::leadingNode() const {
    const int32_t n = nodes.count();
    int32_t k = leadingOutput ? int32_t(leadingOutput->index) : -1;
    // Also -1 before finalize has sized bypass, or when this graph does not hold leadingOutput at
    // its index.
    if (k < 0 || k >= n || nodes[k] != leadingOutput || bypass.count() != n) return -1;
    for (int32_t steps = 0; steps <= n && k >= 0 && k < n && bypass[k] != kNotBypassed; ++steps)
        k = int32_t(bypass[k]);
    return k >= 0 && k < n && bypass[k] == kNotBypassed ? k : -1;
}

void ShadingGraph::finalize(const char* graphName, bool subGraph) {
    if (finalized) return;
    // Set before anything else, so a second call does nothing. An empty graph counts as finalised
    // too, but returns below without touching its sub-graphs or the log.
    finalized = 1;
    isSubGraph = subGraph ? 1 : 0;
    name = graphName ? TsUtils::CharString(graphName) : TsUtils::CharString();
    if (manager) manager->graphListChanged2 = 1;
    const int32_t n = nodes.count();
    if (n == 0) return;

    // Bypass pass-through nodes.
    bypass.setCount(n);
    for (int32_t j = 0; j < n; ++j) bypass[j] = kNotBypassed;
    for (int32_t j = 0; j < n; ++j) {
        ShadingNode* node = nodes[j];
        if (!node->type->isPassThrough) continue;
        int32_t through = -1;
        if (!node->type->isPassThrough(this, node, node->params, node->outputId, &through)) continue;
        if (through < 0 || through >= node->paramCount) continue;
        const int32_t link = node->params[through].link;
        // An output that passes a constant stays, as no node would be left to hold its result. For
        // other nodes the readers simply take over the constant's link.
        if (node->isOutput && !isNodeLink(link, n)) continue;
        bypass[j] = uint32_t(link);
        // If the target is itself a pass-through node with a higher index, its own turn hands the
        // mark on.
        if (node->isOutput) nodes[link]->isOutput = 1;
        // Pass-through readers are redirected as well, so one handled later already looks past
        // node j.
        for (int32_t k = 0; k < n; ++k) {
            if (k == j) continue;
            ShadingNode* other = nodes[k];
            for (int32_t p = 0; p < other->paramCount; ++p) {
                if (other->type->params[p].subGraph) continue;
                ShadingNodeParam& value = other->params[p];
                if (value.isTexture() && value.link == j) value.link = link;
                if (value.isTextureList())
                    for (int32_t e = 0; e < value.count; ++e)
                        if (value.elements()[e].link == j) value.elements()[e].link = link;
            }
        }
    }

    // Dependencies.
    GraphOrdering ordering(*this);
    for (int32_t i = 0; i < n; ++i) {
        if (bypass[i] != kNotBypassed) continue;
        ShadingNode* node = nodes[i];
        auto depend = [&](int32_t link) {
            if (!isNodeLink(link, n)) return;
            addUnique(ordering.consumers[link], i);
            addUnique(ordering.producers[i], link);
        };
        for (int32_t p = 0; p < node->paramCount; ++p) {
            if (node->type->params[p].subGraph) continue;
            const ShadingNodeParam& value = node->params[p];
            if (value.isTexture()) depend(value.link);
            if (value.isTextureList())
                for (int32_t e = 0; e < value.count; ++e) depend(value.elements()[e].link);
        }
        if (node->usesFrameTime) timeDependent = 1;
    }

    // Needs, order, slots.
    for (int32_t i = 0; i < n; ++i) {
        ordering.visited[i] = 0;
        ordering.need[i] = -1;
    }
    // Starts from each remaining node and not just from the outputs, so a loop that no output
    // reaches also sets cycle.
    for (int32_t i = 0; i < n; ++i)
        if (bypass[i] == kNotBypassed) ordering.computeNeed(i);
    ordering.buildOrder(bypass, leadingNode(), leadingRecords);
    ordering.assignSlots(bypass);
    if (ordering.cannotFit && leadingRecords > 0) {
        // The lead's result is held while the other outputs evaluate, which can take a graph
        // at the edge of the local slots past them: it then keeps the order that fits, and
        // candidate hits run it whole.
        ordering.cannotFit = 0;
        ordering.buildOrder(bypass, -1, leadingRecords);
        ordering.assignSlots(bypass);
    }
    order.setCount(0);
    for (int32_t i : ordering.order) order.add(i);

    prepareFlags = 0;
    // Follows the evaluation order, so a node's producers are prepared before it. A graph that
    // cannot fit is still prepared.
    if (!ordering.cycle)
        for (int32_t i : order) {
            ShadingNode* node = nodes[i];
            if (!node->type->prepare) continue;
            uint32_t flags = 0;
            node->type->prepare(this, node, node->params, node->outputId, &flags);
            prepareFlags |= flags;
        }
    cycle = ordering.cycle;
    slotsUsed = ordering.slotsUsed;
    cannotFit = ordering.cannotFit;

    singleResultAtSlot0 = 0;
    int32_t outputs = 0;
    bool atZero = true;
    // The first output away from slot 0 settles the answer, so the count may stop short there.
    for (int32_t i = 0; i < n && atZero; ++i) {
        if (!nodes[i]->isOutput || bypass[i] != kNotBypassed) continue;
        ++outputs;
        if (nodes[i]->slot != 0) atZero = false;
    }
    singleResultAtSlot0 = atZero && outputs == 1;

    // Sub-graphs.
    int32_t maxSub = 0;
    const std::string prefix = std::string(graphName ? graphName : "") + " - ";
    for (SubGraphEntry& entry : subGraphs) {
        ShadingGraph* sub = entry.graph;
        sub->finalize((prefix + entry.key.c_str()).c_str(), true);
        prepareFlags |= sub->prepareFlags;
        // One reserve, as large as the greediest sub-graph asks, serves them all. Nested ones are
        // already in totalSlots: 2 slots inside 1 inside 3 give 1 + 14 = 15, then 3 + 27 = 30.
        maxSub = std::max(maxSub, sub->totalSlots + kSubGraphSurcharge);
        if (sub->timeDependent) timeDependent = 1;
    }
    if (containsUvwSelect) maxSub = std::max(maxSub, kUvwSelectReserve);
    totalSlots = slotsUsed + maxSub;

    // The log line.
    std::string unsupportedText;
    // Zero means that no line is written.
    int level = 0;
    if (unsupported.count() > 0) {
        unsupportedText = "Unsupported : ";
        for (int32_t i = 0; i < unsupported.count(); ++i) {
            if (i) unsupportedText += ", ";
            unsupportedText += unsupported[i].c_str();
        }
        unsupportedText += ". ";
        // For developers: the load names each map without a node of its own to the user once.
        level = cycle || cannotFit ? kestrix::kLogWarning : kestrix::kLogDev;
    } else if (cycle || cannotFit) {
        level = kestrix::kLogWarning;
    } else if (order.count() >= kLogThreshold || slotsUsed >= kLogThreshold) {
        level = kestrix::kLogDev;
    }
    if (level)
        kestrix::LogHandler::log(
            kestrix::globalLogHandler(), level,
            "Shading graph finalize : %2d nodes (%2d to eval), %2d slots. %s%s%sName: %s.", n, order.count(),
            slotsUsed, unsupportedText.c_str(), cycle ? "Cycle detected. " : "",
            cannotFit ? "Can't fit in local results, won't use. " : "", graphName ? graphName : "unknown");
}

}  // namespace nebx
