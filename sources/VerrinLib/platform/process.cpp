#include "sources/VerrinLib/platform/process.h"

#include <utility>
#include <vector>

#include "sources/VerrinLib/io/path.h"
#include "sources/VerrinLib/platform/linux/detail/process_calls.h"
#include "sources/VerrinLib/platform/windows/win_utils.h"
#include "sources/VerrinLib/string/string_view.h"

namespace Verrin {

using Unit = Expected<std::true_type, String>;
using PathResult = Expected<Io::Path, String>;

class ProcessImpl::EmptyHandle : public IHandle {
public:
    Unit kill() override { return makeUnexpected(String(u"No process to kill")); }
    bool isRunning() override { return false; }
    uint32_t pid() override { return 0; }
    PathResult getExecutable() override { return makeUnexpected(String(u"No process")); }
    void* getNativeHandle() override { return nullptr; }
};

class ProcessImpl::Handle : public IHandle {
public:
    explicit Handle(Linux::ProcessRecord* record) : m_record(record) {}
    ~Handle() override { Linux::closeProcess(m_record); }

    Unit kill() override {
        if (!m_record) return invalid();
        if (!Linux::terminateProcess(m_record)) return makeUnexpected(WinApi::getLastErrorMessage());
        Linux::closeProcess(m_record);
        m_record = nullptr;
        return std::true_type();
    }
    bool isRunning() override { return m_record && Linux::processRunning(m_record); }
    uint32_t pid() override { return m_record ? Linux::processId(m_record) : 0; }
    PathResult getExecutable() override {
        if (!m_record) return invalid();
        String path;
        if (!Linux::processExecutable(m_record, path)) return makeUnexpected(WinApi::getLastErrorMessage());
        return Io::Path(std::move(path));
    }
    void* getNativeHandle() override { return m_record; }

private:
    static Unexpected<String> invalid() { return makeUnexpected(String(u"Handle is not valid")); }
    Linux::ProcessRecord* m_record;
};

class ProcessImpl::PidHandle : public IHandle {
public:
    PidHandle(uint32_t pid, String executable) : m_pid(pid), m_executable(std::move(executable)) {}
    Unit kill() override { return makeUnexpected(String(u"Access denied")); }
    bool isRunning() override { return false; }
    uint32_t pid() override { return m_pid; }
    PathResult getExecutable() override {
        if (m_pid == 0) return makeUnexpected(String(u"Pid is not valid"));
        return Io::Path(m_executable);
    }
    void* getNativeHandle() override { return nullptr; }

private:
    uint32_t m_pid;
    String m_executable;
};

ProcessImpl::ProcessImpl(IHandle* handle) : m_handle(handle) {}
ProcessImpl::~ProcessImpl() = default;

namespace {

Expected<Process, String> openProcess(uint32_t pid, const String& executable) {
    if (pid == 0) return makeUnexpected(String(u"Invalid processId"));
    Linux::ProcessRecord* record = nullptr;
    const int32_t error = Linux::openProcess(pid, record);
    if (error == 0) return Process(new ProcessImpl(new ProcessImpl::Handle(record)));
    if (error == Linux::kAccessDenied)
        return Process(new ProcessImpl(new ProcessImpl::PidHandle(pid, executable)));
    return makeUnexpected(WinApi::getLastErrorMessage());
}

// Both listings pass over the snapshot's first entry, which names no process.
std::vector<Linux::ProcessEntry> listedEntries() {
    std::vector<Linux::ProcessEntry> entries = Linux::processSnapshot();
    if (!entries.empty()) entries.erase(entries.begin());
    return entries;
}

}  // namespace

Process::Process(ProcessImpl* impl) : m_impl(impl) {}
Process::Process(Process&& o) noexcept = default;
Process& Process::operator=(Process&& o) noexcept = default;
Process::~Process() = default;

Expected<Process, String> Process::getProcessFromHandle(ProcessHandle handle) {
    return Process(
        new ProcessImpl(new ProcessImpl::Handle(static_cast<Linux::ProcessRecord*>(handle.native))));
}

Expected<Process, String> Process::getProcessFromId(uint32_t processId) {
    return openProcess(processId, String());
}

Stack<Process> Process::listRunningProcesses() {
    Stack<Process> processes;
    for (const Linux::ProcessEntry& entry : listedEntries()) {
        Expected<Process, String> process = openProcess(entry.pid, entry.name);
        if (process) processes.add(std::move(process.value()));
    }
    return processes;
}

Expected<std::true_type, String> Process::kill() { return m_impl->handle().kill(); }
bool Process::isRunning() const { return m_impl->handle().isRunning(); }
uint32_t Process::pid() const { return m_impl->handle().pid(); }
Expected<Io::Path, String> Process::getExecutable() const { return m_impl->handle().getExecutable(); }

Stack<String> listRunningProcesses() {
    Stack<String> names;
    for (Linux::ProcessEntry& entry : listedEntries()) names.add(std::move(entry.name));
    return names;
}

bool isProcessRunning(const String& executableName) {
    // Callers name the programs as Windows does; the names here have no ".exe".
    StringView name = executableName.view();
    if (name.length() > 4 && StringView::equalsCi(name.sub(name.length() - 4), u".exe"))
        name = name.sub(0, name.length() - 4);
    if (name.empty() || name.findFirstOf(u"/\\", 0)) return false;
    for (const String& running : listRunningProcesses())
        if (StringView::equalsCi(running.view(), name)) return true;
    return false;
}

uint32_t getThisProcessPid() {
    static const uint32_t pid = Linux::currentProcessId();
    return pid;
}

void exitProcess() { Linux::exitProcess(0); }

}  // namespace Verrin
