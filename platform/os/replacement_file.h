// A file that replaces its final name only when it is whole: the bytes go to a new temporary
// beside the final name, which the caller renames over it once finish succeeded. A failed save
// never leaves a partial file under the final name, and an older file keeps its content until
// then. The image savers, the mesh writer and the general-purpose library's file saving share it.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <cstdio>
#include <string>

namespace kxos {

// Whether the path lies on one of the kernel's own file systems (proc, sysfs, cgroup, debugfs
// and the like): their entries are devices, settings and views of the system, never files to save.
bool isKernelFileSystem(const char* path);

// What a file written for a name replaces there. A symbolic link is followed as an in-place
// write would follow it: its target is replaced and the link stays, and name becomes the
// target's real path. st describes what is there (the target for a link).
enum class ReplacedEntry { Nothing, LinkToNothing, Found };
// Nothing leaves errno as lstat set it.
ReplacedEntry findReplacedEntry(std::string& name, struct stat& st);
// Gives the new file open on fd the replaced file's owner (where allowed) and permission bits.
void keepOwnerAndMode(int fd, mode_t mode, uid_t uid, gid_t gid);

// Why create refused a final name.
enum class ReplaceRefusal { None, LinkToNothing, Folder, NotRegularFile, SystemFolder };

// The stdio and sync calls of finish; tests of the callers pass failing ones.
struct ReplacementCalls {
    int (*flush)(FILE* file);
    int (*error)(FILE* file);
    int (*sync)(int fd);
};
const ReplacementCalls& systemReplacementCalls();

// Creates, beside finalName, a new file of this process for what is written before it takes that
// name: "<name>.<pid>.<n><ending>" (with a leading dot when hidden), the name cut short where the
// whole would pass the name limit, the count taken on while a name is taken. Returns its descriptor
// (write-only, close-on-exec) and temporary its name, or -1 with errno set and temporary the last
// name tried. create ends it ".tmp"; a file whose extension chooses its writer's format ends
// ".tmp.<extension>" of its final name.
int createTemporaryBeside(const std::string& finalName, const std::string& ending, bool hidden,
                          std::string& temporary);

class ReplacementFile {
public:
    ReplacementFile() = default;
    ~ReplacementFile() { abandon(); }
    ReplacementFile(const ReplacementFile&) = delete;
    ReplacementFile& operator=(const ReplacementFile&) = delete;

    // Creates the temporary file. A final name that exists and is not a regular file (a
    // folder, a device, a pipe, a dangling link) or that lies in a system folder (/dev, /proc,
    // /sys and other kernel file systems) is refused (refusal()); so is one the caller may not
    // write, and a name that does not open, with errorNumber() and errorPath() (the path the
    // failed call concerned; empty for an empty name). A symbolic link to a regular file
    // writes that file and keeps the link. A hidden temporary name (a leading dot) suits files
    // that are written for a long time.
    bool create(const char* finalName, bool hidden = false);
    ReplaceRefusal refusal() const { return m_refusal; }
    // The system folder that refused the name.
    const std::string& systemFolder() const { return m_systemFolder; }
    int errorNumber() const { return m_error; }
    const std::string& errorPath() const { return m_errorPath; }

    // A stdio stream on the temporary file (binary writing); null before create.
    FILE* file();
    bool isCreated() const { return !m_temporary.empty(); }
    // The temporary file's name, for libraries that open files by name.
    const char* temporaryName() const { return m_temporary.c_str(); }
    // The name the file gets (a link's target once resolved).
    const char* finalName() const { return m_final.c_str(); }

    // Flushes and closes the stdio stream (when one was made), syncs the file and gives a
    // replaced file's owner and mode to it. False on a write, sync or close error (the stream's
    // error flag included; err is then 0 and what says so) or when the final name stopped
    // being a regular file; the temporary stays for the caller to rename or discard.
    bool finish(int& err, const char*& what, const ReplacementCalls& calls = systemReplacementCalls());
    // After the rename: the temporary is the final file now.
    void renamed() { m_temporary.clear(); }
    // Closes and removes the temporary file; the final name is left as it was.
    void abandon();

private:
    bool refuse(ReplaceRefusal why);
    bool fail(int err, const std::string& path);

    std::string m_final;
    std::string m_temporary;
    int m_fd = -1;
    FILE* m_file = nullptr;
    // The file that the final name held at create, whose owner and mode the new one takes.
    bool m_keepOwner = false;
    mode_t m_mode = 0;
    uid_t m_uid = 0;
    gid_t m_gid = 0;
    ReplaceRefusal m_refusal = ReplaceRefusal::None;
    std::string m_systemFolder;
    int m_error = 0;
    std::string m_errorPath;
};

// Removes, beside path, the temporary files that process pid left of its replacements
// ("<name>.<pid>.<n>.tmp" as create names them, hidden or not, or ".tmp.<extension>" of the
// path's own extension) whose name starts with the path's name up to its extension (frames and
// render elements of the same output included): what a process being interrupted leaves half
// written. Returns how many were removed.
int removeTemporariesOf(const std::string& path, pid_t pid);

}  // namespace kxos
