#include "sdkutils/base/progress_callback.h"

#include <cstdio>
#include <mutex>
#include <string>

#include "platform/os/text_format.h"
#include "sdkutils/base/error_code.h"
#include "sdkutils/base/hash_containers.h"

namespace TsUtils {

ProgressCallback::~ProgressCallback() { m_listeners.freeMem(); }

int ProgressCallback::resetProgress() {
    m_total.store(0);
    if (newInterface(kProgressCallbackOnceID)) return 1;
    addInterface(new DefaultProgressCallbackOnce(this), 1);
    return 1;
}

int ProgressCallback::setTotal(int total) { return m_total.exchange(total > 0 ? total : 1); }

int ProgressCallback::getTotal() { return m_total.load(); }

void ProgressCallback::addTotal(int amount) { m_total.fetch_add(amount); }

void ProgressCallback::onStage(const char*, int, int) {}

void ProgressCallback::notifyListeners(int value) {
    for (int32_t i = 0; i < m_listeners.count(); ++i) m_listeners[i]->onProgressNotify(value);
}

int ProgressCallback::addListener(ProgressListener* listener) {
    if (hasListener(listener)) return 0;
    m_listeners.add(listener);
    return 1;
}

int ProgressCallback::removeListener(ProgressListener* listener) {
    for (int32_t i = 0; i < m_listeners.count(); ++i) {
        if (m_listeners[i] == listener) {
            m_listeners[i] = m_listeners[m_listeners.count() - 1];
            m_listeners.setCount(m_listeners.count() - 1);
            return 1;
        }
    }
    return 0;
}

int ProgressCallback::hasListener(ProgressListener* listener) {
    for (int32_t i = 0; i < m_listeners.count(); ++i)
        if (m_listeners[i] == listener) return 1;
    return 0;
}

void ProgressCallback::messageV(int level, const char* format, va_list args) {
    va_list copy;
    va_copy(copy, args);
    vmessage(level, format, copy);
    va_end(copy);
    auto* extension = static_cast<ProgressMessageExtension*>(newInterface(kProgressMessageExtensionID));
    if (extension && extension->enabled) {
        va_copy(copy, args);
        extension->message(level, format, copy, nullptr);
        va_end(copy);
    }
}

#define KESTRIX_PROGRESS_MESSAGE(level) \
    va_list args;                       \
    va_start(args, format);             \
    messageV(level, format, args);      \
    va_end(args)

void ProgressCallback::report(int level, const char* format, ...) { KESTRIX_PROGRESS_MESSAGE(level); }
void ProgressCallback::info(const char* format, ...) { KESTRIX_PROGRESS_MESSAGE(kProgressInfo); }
void ProgressCallback::warning(const char* format, ...) { KESTRIX_PROGRESS_MESSAGE(kProgressWarning); }
void ProgressCallback::error(const char* format, ...) { KESTRIX_PROGRESS_MESSAGE(kProgressError); }
void ProgressCallback::summary(const char* format, ...) { KESTRIX_PROGRESS_MESSAGE(kProgressSummary); }
void ProgressCallback::debug(const char* format, ...) { KESTRIX_PROGRESS_MESSAGE(kProgressDebug); }
void ProgressCallback::message(int level, const char* format, ...) { KESTRIX_PROGRESS_MESSAGE(level); }

#undef KESTRIX_PROGRESS_MESSAGE

void ProgressCallback::beginGroup() {}
void ProgressCallback::endGroup() {}
void ProgressCallback::onStageStarted() {}
void ProgressCallback::endSummary() {}

void ProgressCallback::startStage(const char* stage, int total, int current) {
    onStage(stage, total, current);
    setTotal(total);
    setProgress(current);
    onStageStarted();
}

void ProgressCallback::printError(const ErrorCode& error) {
    if (!error.isError()) {
        report(kProgressErrorLine, "%s", "No error");
        return;
    }
    std::string line;
    line.reserve(500);
    char code[16];
    for (const ErrorRecord* r = error.first(); r; r = r->cause) {
        line.clear();
        if (r != error.first()) line += "  ";
        if (r->location) {
            line += '[';
            line += r->location;
            line += "] ";
        }
        std::snprintf(code, sizeof code, "%d", r->code);
        line += code;
        if (r->message[0]) {
            line += ": ";
            line += r->message;
        }
        report(kProgressErrorLine, "%s", line.c_str());
    }
}

void MessageTextCallback::vmessage(int level, const char* format, va_list args) {
    // Short texts on the stack; a longer one (a path list) is formatted again, whole.
    char text[2048];
    std::string longText;
    onMessage(level, kxos::formatWholeV(text, sizeof text, longText, format, args).data());
}

namespace {
struct PairKey {
    const void* object;
    uint64_t value;
};
using PairKeySet = HashSet<FixedKey<PairKey>>;
}  // namespace

struct DefaultProgressCallbackOnce::PairSet {
    std::mutex lock;
    PairKeySet pairs{10, 0.8f, 0.25f};
};

DefaultProgressCallbackOnce::DefaultProgressCallbackOnce(ProgressCallback* owner)
    : m_owner(owner), m_pairs(new PairSet) {}

DefaultProgressCallbackOnce::~DefaultProgressCallbackOnce() { delete m_pairs; }

void DefaultProgressCallbackOnce::clearPairs() {
    std::lock_guard<std::mutex> lock(m_pairs->lock);
    m_pairs->pairs.clear();
}

bool DefaultProgressCallbackOnce::remove(const void* object, uint64_t value) {
    std::lock_guard<std::mutex> lock(m_pairs->lock);
    return m_pairs->pairs.erase(PairKey{object, value});
}

bool DefaultProgressCallbackOnce::isNew(const void* object, uint64_t value) {
    std::lock_guard<std::mutex> lock(m_pairs->lock);
    return m_pairs->pairs.find(PairKey{object, value}) == m_pairs->pairs.capacity();
}

bool DefaultProgressCallbackOnce::once(const void* object, uint64_t value) {
    std::lock_guard<std::mutex> lock(m_pairs->lock);
    PairKey key{object, value};
    if (m_pairs->pairs.find(key) != m_pairs->pairs.capacity()) return false;
    m_pairs->pairs.insert(key);
    return true;
}

}  // namespace TsUtils
