// Progress reporting of long operations: messages at numeric levels (lower is more
// severe), a total and a current value, an abort query and a message-pump hook.
#pragma once

#include <atomic>
#include <cstdarg>
#include <cstdint>

#include "sdkutils/base/plugin_base.h"
#include "sdkutils/base/table.h"

namespace TsUtils {

class ErrorCode;

enum ProgressLevel : int {
    kProgressErrorLine = 0,  // lines of an ErrorCode report
    kProgressError = 9998,
    kProgressWarning = 19998,
    kProgressSummary = 20000,
    kProgressServerText = 29000,  // texts a render server sends its client
    kProgressThreads = 30000,     // thread set-up lines
    kProgressInfo = 39998,
    kProgressDebug = 49998,
};

// The state word a render polls: anything but kProgressRun asks it to stop, except
// kProgressRestartPass, which asks it to start the current pass again.
enum ProgressState : int32_t {
    kProgressRun = 0,
    kProgressStop = 1,
    kProgressState4 = 4,
    kProgressRestartPass = 5,
};

// Told by notifyListeners.
class ProgressListener : public PluginBase {
public:
    virtual void onProgressNotify(int value) = 0;
};

// The optional extension (kProgressMessageExtensionID) that also receives every message
// while it is enabled.
class ProgressMessageExtension : public PluginInterface {
public:
    uint64_t getInterfaceID() override { return kProgressMessageExtensionID; }
    virtual void message(int level, const char* format, va_list args, void* reserved) = 0;

    int32_t enabled = 0;
};

class ProgressCallback : public PluginBase {
public:
    ProgressCallback() = default;
    ~ProgressCallback() override;

    // Sets the total to 0 and makes sure a ProgressCallbackOnce is attached; returns 1.
    virtual int resetProgress();
    // Stores max(total, 1) and returns the previous total.
    virtual int setTotal(int total);
    virtual int getTotal();
    virtual void addTotal(int amount);
    virtual void setProgress(int current) = 0;
    virtual int getProgress() = 0;
    // Told the arguments of startStage before the total and progress are set.
    virtual void onStage(const char* stage, int total, int current);
    // Non-zero asks the caller to stop.
    virtual int checkAbort() = 0;
    // Asks the running render to stop (a failure that must end it); the base does nothing,
    // a render's own callback acts on it.
    virtual void setAbort(int flag) {}

    // Tells every listener, in the order they were added.
    virtual void notifyListeners(int value);
    // 0 when already listed, else appends and returns 1.
    virtual int addListener(ProgressListener* listener);
    // 0 when not listed; the last listener takes the removed one's place.
    virtual int removeListener(ProgressListener* listener);
    virtual int hasListener(ProgressListener* listener);

    // Non-zero makes waiting callers pump messages through pumpMessages.
    virtual int needsMessagePump() = 0;
    virtual void pumpMessages() = 0;

    virtual void report(int level, const char* format, ...) __attribute__((format(printf, 3, 4)));
    // Bracket a group of lines: after its heading line and after its last line.
    virtual void beginGroup();
    virtual void endGroup();
    // Called last by startStage.
    virtual void onStageStarted();
    virtual void startStage(const char* stage, int total, int current);
    virtual void info(const char* format, ...) __attribute__((format(printf, 2, 3)));
    virtual void warning(const char* format, ...) __attribute__((format(printf, 2, 3)));
    // One level-0 line per error of the chain, causes indented by two spaces.
    virtual void printError(const ErrorCode& error);
    virtual void error(const char* format, ...) __attribute__((format(printf, 2, 3)));
    virtual void summary(const char* format, ...) __attribute__((format(printf, 2, 3)));
    // Called right after a summary.
    virtual void endSummary();
    // The one sink every message reaches.
    virtual void vmessage(int level, const char* format, va_list args) = 0;

    // Added after the slots above so that their order stays as it was.
    virtual void debug(const char* format, ...) __attribute__((format(printf, 2, 3)));
    // A message at an explicit level (kProgressServerText for what a server sends).
    virtual void message(int level, const char* format, ...) __attribute__((format(printf, 3, 4)));
    // The error's chain, as printError writes it.
    virtual void report(const ErrorCode& error) { printError(error); }
    // Set from network and GUI threads while the render thread polls it.
    virtual int32_t getState() { return m_state.load(); }
    virtual void setState(int32_t state) { m_state.store(state); }

protected:
    void messageV(int level, const char* format, va_list args);

    std::atomic<int32_t> m_total{0};
    std::atomic<int32_t> m_state{kProgressRun};
    Table<ProgressListener*> m_listeners{-1};
};

// A callback that only listens: it keeps no progress, never asks to stop, needs no message
// pump, and hands every message on as its text, whole, formatted as printf does.
// Tools and tests that show or keep the messages override onMessage; the rest ignore them.
class MessageTextCallback : public ProgressCallback {
public:
    void setProgress(int) override {}
    int getProgress() override { return 0; }
    int checkAbort() override { return 0; }
    int needsMessagePump() override { return 0; }
    void pumpMessages() override {}
    void vmessage(int level, const char* format, va_list args) override;

protected:
    virtual void onMessage(int level, const char* text) {}
};

// Lets callers say something only once per (object, value) pair.
class ProgressCallbackOnce : public PluginInterface {
public:
    uint64_t getInterfaceID() override { return kProgressCallbackOnceID; }
    const char* getInterfaceName() override { return "EXT_PROGRESS_CALLBACK_ONCE"; }
    virtual void clearPairs() = 0;
    // True when the pair was recorded.
    virtual bool remove(const void* object, uint64_t value) = 0;
    // True when the pair is not recorded; records nothing.
    virtual bool isNew(const void* object, uint64_t value) = 0;
    // True the first time for a pair, which is then recorded.
    virtual bool once(const void* object, uint64_t value) = 0;
};

class DefaultProgressCallbackOnce : public ProgressCallbackOnce {
public:
    explicit DefaultProgressCallbackOnce(ProgressCallback* owner);
    ~DefaultProgressCallbackOnce() override;

    PluginBase* getPlugin() override { return m_owner; }
    void releaseThis() override { delete this; }
    void clearPairs() override;
    bool remove(const void* object, uint64_t value) override;
    bool isNew(const void* object, uint64_t value) override;
    bool once(const void* object, uint64_t value) override;

private:
    struct PairSet;
    ProgressCallback* m_owner;
    PairSet* m_pairs;  // the lock and the pairs seen
};

}  // namespace TsUtils
