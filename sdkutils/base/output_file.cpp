#include "sdkutils/base/output_file.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "platform/os/safe_open.h"
#include "platform/os/win_errors.h"
#include "sdkutils/base/files.h"
#include "sdkutils/base/system_reason.h"

namespace TsUtils {

namespace {

constexpr char kWriteErrorText[] = "error writing file";

bool refuse(ErrorCode& result, const char* location, const char* name, const char* reason,
            const char* detail = "") {
    result = makeError(location, kOutputCannotOpen, "Cannot write \"%s\": %s%s", name, reason, detail);
    return false;
}

}  // namespace

void makeOpenFileError(ErrorCode& result, const char* location, int err, const char* path) {
    if (kxos::isNotRegularFileError(err)) {
        result = makeError(location, kOutputCannotOpen, "Failed to open file: %s", kxos::kNotRegularFileText);
        return;
    }
    const int32_t system = path ? kxos::winErrorForPath(err, path) : kxos::winErrorFromErrno(err);
    ErrorCode reason = makeSystemReason(err);
    result = wrapError(reason, location, kOutputCannotOpen, "Failed to open file: %i (%i)", err, system);
}

bool OutputFile::create(ErrorCode& result, const char* location, const char* finalName, bool hidden) {
    if (m_core.create(finalName, hidden)) return true;
    const char* name = m_core.finalName();
    switch (m_core.refusal()) {
        case kxos::ReplaceRefusal::LinkToNothing:
            return refuse(result, location, name, "it is a link to nothing");
        case kxos::ReplaceRefusal::Folder:
            return refuse(result, location, name, "it is a folder");
        case kxos::ReplaceRefusal::NotRegularFile:
            return refuse(result, location, name, "it is not a regular file");
        case kxos::ReplaceRefusal::SystemFolder:
            return refuse(result, location, name, "it is in the system folder ",
                          m_core.systemFolder().c_str());
        case kxos::ReplaceRefusal::None:
            break;
    }
    const std::string& path = m_core.errorPath();
    makeOpenFileError(result, location, m_core.errorNumber(), path.empty() ? nullptr : path.c_str());
    return false;
}

ErrorCode OutputFile::commit(const char* location) {
    if (!m_core.isCreated()) return makeError(location, kOutputWriteError, "%s", kWriteErrorText);
    int err = 0;
    const char* what = nullptr;
    ErrorCode result;
    if (!m_core.finish(err, what)) {
        // The system's words for why, where it gave them, are the cause.
        ErrorCode reason = what ? ErrorCode() : makeSystemReason(err ? err : EIO);
        ErrorCode cause = what ? makeError("OutputFile::commit", kOutputWriteError,
                                           "Writing \"%s\" failed: %s", m_core.finalName(), what)
                               : wrapError(reason, "OutputFile::commit", kOutputWriteError,
                                           "Writing \"%s\" failed", m_core.finalName());
        result = wrapError(cause, location, kOutputWriteError, "%s", kWriteErrorText);
    } else {
        ErrorCode moved = moveFile(m_core.temporaryName(), m_core.finalName());
        if (moved.isError())
            result = wrapError(moved, location, kOutputWriteError, "%s", kWriteErrorText);
        else
            m_core.renamed();
    }
    m_core.abandon();
    return result;
}

}  // namespace TsUtils
