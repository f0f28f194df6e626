/*
 * Implements named locks and events shared by processes on top of the kxos objects, held as void
 * pointers so that the header needs none of their types. Both classes pass the caller's name
 * through interprocessKey, so processes meet by using the same name. The mutex tries for its lock
 * again and again in lock(), while the event hands its wait on with a clamped time-out. A
 * constructor that fails frees its object before it throws, since no destructor runs for it then.
 */
#include "sources/VerrinLib/platform/interprocess.h"

#include <chrono>
#include <cstdio>
#include <string>
#include <thread>

#include "platform/os/shared_objects.h"
#include "platform/os/single_instance.h"
#include "sources/VerrinLib/common/exception.h"
#include "sources/VerrinLib/string/string_view.h"

namespace Verrin {

namespace {

bool safeUnit(char16_t c) {
    return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9') || c == u'_' ||
           c == u'.' || c == u'-';
}

std::string keyOf(const String& name) {
    return std::string(Detail::interprocessKey(name).toUtf8('?').text());
}

// The system's waits take 32-bit counts where "infinite" is one value: longer waits stop just
// short of it instead of wrapping to no limit or to none.
uint32_t clampedWait(const Optional<int64_t>& timeoutMs) {
    if (!timeoutMs) return kxos::NamedEvent::kInfinite;
    if (*timeoutMs <= 0) return 0;
    return *timeoutMs >= int64_t(kxos::NamedEvent::kInfinite) ? kxos::NamedEvent::kInfinite - 1
                                                              : static_cast<uint32_t>(*timeoutMs);
}

String quotedName(const String& name) { return name.view().quoted(); }

}  // namespace

namespace Detail {

String interprocessKey(const String& name) {
    String key(u"verrin-");
    bool replaced = false;
    uint32_t hash = 2166136261u;
    for (int32_t i = 0; i < name.length(); ++i) {
        const char16_t c = name[i];
        // The hash takes the original character, before any replacement, so "a/b" and "a:b" get
        // different keys. All processes must compute it alike, or they would no longer meet.
        hash = (hash ^ c) * 16777619u;
        replaced |= !safeUnit(c);
        key << (safeUnit(c) ? c : u'_');
    }
    // A name of permitted characters is left readable: "a_b" gives "verrin-a_b", while "a/b" gives
    // "verrin-a_b-" and eight hexadecimal digits.
    if (replaced) {
        char digits[16];
        std::snprintf(digits, sizeof digits, "-%08x", hash);
        key << String::fromAscii(digits).view();
    }
    return key;
}

}  // namespace Detail

// ---- mutex

InterprocessMutex::InterprocessMutex(const String& name)
    : m_block(new kxos::SingleInstanceBlock), m_key(Detail::interprocessKey(name)) {
    if (name.length() == 0) {
        delete static_cast<kxos::SingleInstanceBlock*>(m_block);
        String message(u"Creating mutex ");
        message << name << u" failed!";
        throw Exception(message);
    }
}

InterprocessMutex::~InterprocessMutex() { delete static_cast<kxos::SingleInstanceBlock*>(m_block); }

bool InterprocessMutex::lock(Optional<int64_t> timeoutMs) {
    kxos::SingleInstanceBlock& block = *static_cast<kxos::SingleInstanceBlock*>(m_block);
    // This object already holds the lock, and waiting for itself without a limit would never end.
    if (block.holds()) return false;
    const std::string key(m_key.toUtf8('?').text());
    using Clock = std::chrono::steady_clock;
    const Clock::time_point start = Clock::now();
    std::chrono::milliseconds pause(1);
    for (;;) {
        // The try comes before the look at the clock, so a time-out of 0 or less still makes one
        // attempt. A result other than created or failed leads to another round.
        const kxos::SingleInstanceBlock::Result result = block.create(key.c_str(), 1);
        if (result == kxos::SingleInstanceBlock::kCreated) return true;
        if (result == kxos::SingleInstanceBlock::kFailed) return false;
        // A file lock cannot be waited for with a time-out: try again, backing off to 10 ms.
        if (timeoutMs) {
            const int64_t left =
                *timeoutMs -
                std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
            if (left <= 0) return false;
            // The last pause is cut to the time left: with 3 ms remaining and a pause of 8, it
            // sleeps 3 and tries once more.
            if (pause.count() > left) pause = std::chrono::milliseconds(left);
        }
        std::this_thread::sleep_for(pause);
        if (pause < std::chrono::milliseconds(10)) pause *= 2;
    }
}

void InterprocessMutex::unlock() { static_cast<kxos::SingleInstanceBlock*>(m_block)->release(); }

// ---- event

InterprocessEvent::InterprocessEvent(const String& name, Mode mode) : m_event(nullptr) {
    if (name.length() < 1 || name.length() > 30)
        throw Exception(u"Could not create InterprocessEvent (name is too short or long).");
    auto* event = new kxos::NamedEvent;
    const auto refuse = [&](const char16_t* before, const String& after) {
        delete event;
        String message(before);
        message << quotedName(name) << after;
        throw Exception(message);
    };
    if (!event->open("/" + keyOf(name), false)) {
        // The error text belongs to the event, which refuse deletes, so it is copied out first.
        String detail(u" (");
        detail << String::fromUtf8(event->errorText().c_str(), '?') << u")";
        refuse(u"Could not create InterprocessEvent ", detail);
    }
    // Opening creates a missing event in every mode, so the mode can be judged only afterwards, by
    // whether this call made it.
    if (mode == Mode::Create && !event->created()) refuse(u"InterprocessEvent ", String(u" already exists."));
    // Closing the event this call made removes it again: nothing is left behind.
    if (mode == Mode::Open && event->created()) refuse(u"InterprocessEvent ", String(u" does not exist."));
    m_event = event;
}

InterprocessEvent::~InterprocessEvent() { delete static_cast<kxos::NamedEvent*>(m_event); }

void InterprocessEvent::set() { static_cast<kxos::NamedEvent*>(m_event)->set(); }

bool InterprocessEvent::wait(const Optional<int64_t>& timeoutMs) {
    return static_cast<kxos::NamedEvent*>(m_event)->wait(clampedWait(timeoutMs));
}

}  // namespace Verrin
