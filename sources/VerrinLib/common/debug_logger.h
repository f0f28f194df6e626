// Developer diagnostics: a record names its source place and an optional channel, takes any
// serializable values (joined by one blank) and goes, when it is destroyed, to the one
// process-wide handler. The default handler writes a line to the debugger's output while a
// debugger is attached, and nothing otherwise.
#pragma once

#include <cstdint>

#include "sources/VerrinLib/common/function.h"
#include "sources/VerrinLib/io/simple_text.h"
#include "sources/VerrinLib/string/string.h"
#include "sources/VerrinLib/verrin_api.h"

namespace Verrin {

class VERRIN_API DebugLogger {
public:
    struct Message {
        String file;
        int32_t line = 0;
        String function;
        String channel;
        String text;
    };
    using Handler = Function<void(const Message&)>;

    DebugLogger(const String& file, int32_t line, const String& function, const String& channel);
    ~DebugLogger();
    DebugLogger(const DebugLogger&) = delete;
    DebugLogger& operator=(const DebugLogger&) = delete;

    template <class T>
    DebugLogger& operator<<(const T& value) {
        m_serializer.serialize(nullptr, value);
        return *this;
    }
    DebugLogger& operator<<(const char16_t* text) { return *this << String(text); }

    // Installs the handler and returns the one installed before. Meant for moments when no
    // other thread completes a record.
    static Handler setHandler(Handler handler);
    static void resetHandler();

private:
    Message m_message;
    SimpleTextSerializer m_serializer;
};

namespace Detail {

// The default handler's line: "[VERRIN(channel) HH:MM:SS file(line) THREAD id] text\n", the
// channel part only with a channel, the thread part only off the main thread.
VERRIN_API String debugLogLine(const DebugLogger::Message& message);

}  // namespace Detail

}  // namespace Verrin
