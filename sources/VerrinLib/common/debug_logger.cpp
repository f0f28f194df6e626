/*
 * Collects a record's streamed values and hands the finished message to the process-wide handler
 * when the record is destroyed. The handler lives in a single slot that setHandler and
 * resetHandler replace without a lock.
 */
#include "sources/VerrinLib/common/debug_logger.h"

#include <mutex>
#include <string>
#include <utility>

#include "platform/os/debug_output.h"
#include "sources/VerrinLib/io/path.h"
#include "sources/VerrinLib/io/simple_text.h"
#include "sources/VerrinLib/process_utils.h"
#include "sources/VerrinLib/string/formatting.h"
#include "sources/VerrinLib/thread/thread_utils.h"

namespace Verrin {

namespace {

// Checks for the debugger first, so without one the line is not even composed.
void defaultHandler(const DebugLogger::Message& message) {
    if (!isDebuggerAttached()) return;
    kxos::outputDebugString(Detail::debugLogLine(message).toUtf8('?').text());
}

// A function-local static is built on first use, so a record made during static initialization
// already finds the default handler.
DebugLogger::Handler& handlerSlot() {
    static DebugLogger::Handler slot(defaultHandler);
    return slot;
}

}  // namespace

DebugLogger::DebugLogger(const String& file, int32_t line, const String& function, const String& channel)
    : m_message{file, line, function, channel, String()},
      m_serializer(u" ", SimpleTextSerializer::VariableNames::Omit) {}

// The text is complete only here, after the last operator<<. An empty handler is allowed and drops
// the record.
DebugLogger::~DebugLogger() {
    m_message.text = m_serializer.getResult();
    const Handler& handler = handlerSlot();
    if (handler) handler(m_message);
}

DebugLogger::Handler DebugLogger::setHandler(Handler handler) {
    Handler previous = handlerSlot();
    handlerSlot() = std::move(handler);
    return previous;
}

void DebugLogger::resetHandler() { handlerSlot() = Handler(defaultHandler); }

namespace Detail {

String debugLogLine(const DebugLogger::Message& message) {
    String line(u"[VERRIN");
    if (!message.channel.empty()) line = std::move(line) + u"(" + message.channel + u")";
    line = std::move(line) + u" " + Str::getCurrentTimestamp(TimestampFormat::Time) + u" " +
           String(Io::Path(message.file).fileName()) + u"(" + int32ToText(message.line) + u")";
    if (!isMainThread()) line = std::move(line) + u" THREAD " + Str::toDecimal(getThreadId());
    return std::move(line) + u"] " + message.text + u"\n";
}

}  // namespace Detail

}  // namespace Verrin
