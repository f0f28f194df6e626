#include "sources/VerrinLib/utility/task_progress.h"

#include <immintrin.h>

#include <atomic>
#include <utility>

namespace Verrin {

namespace Detail {

struct ProgressState {
    std::atomic<int32_t> lock{0};
    ProgressNode* current = nullptr;
    bool cancelled = false;
    ProgressNode* root = nullptr;
};

struct ProgressNode {
    ProgressState* state;
    String name;
    int64_t taskSize = 0;
    int64_t doneUnits = 0;
    ProgressNode* parent = nullptr;
    int64_t parentUnits = 0;
};

}  // namespace Detail

namespace {

using Detail::ProgressNode;
using Detail::ProgressState;

// Held for one operation at a time, so waiting spins.
class SpinGuard {
public:
    explicit SpinGuard(ProgressState& state) noexcept : m_lock(state.lock) {
        while (m_lock.exchange(1, std::memory_order_acquire) == 1) _mm_pause();
    }
    ~SpinGuard() { m_lock.store(0, std::memory_order_release); }
    SpinGuard(const SpinGuard&) = delete;
    SpinGuard& operator=(const SpinGuard&) = delete;

private:
    std::atomic<int32_t>& m_lock;
};

// Under the lock: the cancellation test of every reporting call.
void throwIfCancelled(const ProgressState& state) {
    if (state.cancelled) throw CancelException();
}

// The completed fraction of a node, carry being that of the child below it in parent units.
Optional<float> fractionOf(const ProgressNode& node, float carry) {
    if (node.taskSize <= 0) return nullOptional;
    float f = (static_cast<float>(node.doneUnits) + carry) / static_cast<float>(node.taskSize);
    if (f > 1.0f) f = 1.0f;
    if (f < 0.0f) f = 0.0f;
    return f;
}

float carryOf(const ProgressNode& node, const Optional<float>& fraction) {
    return static_cast<float>(node.parentUnits) * fraction.valueOr(0.0f);
}

// Credits the parent with the node's units, finished or not, and frees the node.
void releaseNode(ProgressNode* node) noexcept {
    {
        SpinGuard guard(*node->state);
        node->state->current = node->parent;
        if (node->parent) node->parent->doneUnits += node->parentUnits;
    }
    delete node;
}

// A node below parent; made before taking the lock, linked in under it unless cancelled. A new
// top task starts its parent, the root, again at 0 of 1.
ProgressNode* linkNode(ProgressNode& parent, String name, int64_t parentUnits, bool restartParent) {
    ProgressState& state = *parent.state;
    auto* node = new ProgressNode{&state, std::move(name), 0, 0, &parent, parentUnits};
    try {
        SpinGuard guard(state);
        throwIfCancelled(state);
        if (restartParent) {
            parent.taskSize = 1;
            parent.doneUnits = 0;
        }
        state.current = node;
    } catch (...) {
        delete node;
        throw;
    }
    return node;
}

// One reporting call on a task: nothing on an empty one; under the lock after the cancellation
// test otherwise.
template <class F>
void reportToTask(ProgressNode* node, F&& change) {
    if (!node) return;
    SpinGuard guard(*node->state);
    throwIfCancelled(*node->state);
    change(*node);
}

}  // namespace

CancelException::CancelException() : Exception(u"Task cancelled.") {}
CancelException::~CancelException() = default;
const char* CancelException::what() const noexcept { return Exception::what(); }

TaskProgress& TaskProgress::operator=(TaskProgress&& o) noexcept {
    if (this != &o) {
        release();
        m_node = std::exchange(o.m_node, nullptr);
    }
    return *this;
}

TaskProgress::~TaskProgress() { release(); }

void TaskProgress::release() noexcept {
    if (ProgressNode* node = std::exchange(m_node, nullptr)) releaseNode(node);
}

void TaskProgress::setTaskSize(int64_t units) {
    reportToTask(m_node, [units](ProgressNode& node) { node.taskSize = units; });
}

void TaskProgress::advance(int64_t units) {
    reportToTask(m_node, [units](ProgressNode& node) { node.doneUnits += units; });
}

void TaskProgress::update(int64_t units) {
    reportToTask(m_node, [units](ProgressNode& node) { node.doneUnits = units; });
}

TaskProgress TaskProgress::makeSubTask(int64_t parentUnits) {
    if (!m_node) return {};
    return TaskProgress(linkNode(*m_node, m_node->name, parentUnits, false));
}

TaskProgress TaskProgress::makeSubTask(StringView name, int64_t parentUnits) {
    if (!m_node) return {};
    return TaskProgress(linkNode(*m_node, String(name), parentUnits, false));
}

void TaskProgress::finish() {
    // A throw leaves the node owned, to be released by the destructor.
    reportToTask(m_node, [](ProgressNode& node) { node.doneUnits = node.taskSize; });
    release();
}

ProgressHandler::ProgressHandler(StringView name) : m_state(new ProgressState) {
    try {
        m_state->root = new ProgressNode{m_state, String(name)};
    } catch (...) {
        delete m_state;
        throw;
    }
    m_state->current = m_state->root;
}

ProgressHandler& ProgressHandler::operator=(ProgressHandler&& o) noexcept {
    if (this != &o) {
        destroy();
        m_state = std::exchange(o.m_state, nullptr);
    }
    return *this;
}

ProgressHandler::~ProgressHandler() { destroy(); }

void ProgressHandler::destroy() noexcept {
    ProgressState* state = std::exchange(m_state, nullptr);
    if (!state) return;
    releaseNode(state->root);
    delete state;
}

TaskProgress ProgressHandler::makeTask() {
    if (!m_state) return {};
    return TaskProgress(linkNode(*m_state->root, m_state->root->name, 1, true));
}

void ProgressHandler::cancel() {
    if (!m_state) return;
    SpinGuard guard(*m_state);
    m_state->cancelled = true;
}

bool ProgressHandler::isCancelled() const {
    if (!m_state) return false;
    SpinGuard guard(*m_state);
    return m_state->cancelled;
}

ProgressHandler::Progress ProgressHandler::getProgress() const {
    Progress result;
    if (!m_state) return result;
    SpinGuard guard(*m_state);
    float carry = 0.0f;
    for (const ProgressNode* node = m_state->current; node; node = node->parent) {
        // A root with nothing done keeps the fraction of the task below it.
        if (node->parent || node->doneUnits > 0) result.totalProgress = fractionOf(*node, carry);
        carry = carryOf(*node, result.totalProgress);
        if (node == m_state->current) {
            result.name = node->name;
            result.taskProgress = result.totalProgress;
        }
    }
    return result;
}

Stack<ProgressHandler::DetailedProgress> ProgressHandler::getDetailedProgress() const {
    Stack<DetailedProgress> result;
    if (!m_state) return result;
    {
        SpinGuard guard(*m_state);
        float carry = 0.0f;
        // The root is never listed.
        for (const ProgressNode* node = m_state->current; node && node->parent; node = node->parent) {
            const Optional<float> fraction = fractionOf(*node, carry);
            result.add(DetailedProgress{node->name, node->taskSize, node->doneUnits, fraction});
            carry = carryOf(*node, fraction);
        }
    }
    for (int32_t i = 0, j = result.size() - 1; i < j; ++i, --j) std::swap(result[i], result[j]);
    return result;
}

}  // namespace Verrin
