// Tests: runs tests of this very program again in a child that may use only a few of the
// processors, the way taskset or a container limits it, to see what sizes itself from that.
#pragma once

#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/os/child_process_for_tests.h"
#include "platform/os/usable_processors.h"

namespace kxos {

// Runs this program's disabled tests that match filter (the bodies meant for the child:
// named DISABLED_..., so the normal run leaves them out) on the first `processors` processors
// of this process, with env added. False when this process has fewer processors or the child
// could not be started.
inline bool runTestsOnProcessors(int processors, const std::string& filter,
                                 const ChildProcess::EnvChanges& env, ChildResult& result) {
    std::vector<int> all;
    if (!readAffinityProcessors(all) || static_cast<int>(all.size()) < processors) return false;
    char self[4096];
    const ssize_t length = ::readlink("/proc/self/exe", self, sizeof self - 1);
    if (length <= 0) return false;
    self[length] = '\0';
    bool started = false;
    // A spawned child starts with the mask of the thread that spawns it: a thread of our own
    // takes the smaller mask, so this process keeps its own.
    std::thread spawner([&] {
        const bool bound = bindCallingThread(std::vector<int>(all.begin(), all.begin() + processors));
        if (!bound) return;
        ChildProcess child;
        if (!child.start(self, {self, "--gtest_also_run_disabled_tests", "--gtest_filter=" + filter}, env))
            return;
        started = true;
        result = child.finish();
    });
    spawner.join();
    return started;
}

// The folder of this process's group in the v1 cpu hierarchy, or in the unified one when its
// parent hands the cpu controller down; "" when neither is mounted so.
inline std::string cpuControlGroupFolder(bool& unified) {
    std::string v1Path, v2Path;
    bool haveV1 = false, haveV2 = false;
    std::ifstream groups("/proc/self/cgroup");
    for (std::string line; std::getline(groups, line);) {
        const size_t a = line.find(':'), b = a == std::string::npos ? a : line.find(':', a + 1);
        if (b == std::string::npos) continue;
        const std::string controllers = "," + line.substr(a + 1, b - a - 1) + ",";
        if (line.compare(0, a, "0") == 0 && controllers == ",,") {
            v2Path = line.substr(b + 1);
            haveV2 = true;
        } else if (controllers.find(",cpu,") != std::string::npos) {
            v1Path = line.substr(b + 1);
            haveV1 = true;
        }
    }
    std::ifstream mounts("/proc/self/mountinfo");
    std::string v2Folder;
    for (std::string line; std::getline(mounts, line);) {
        std::istringstream fields(line);
        std::string id, parent, dev, root, point, field, type, source, options;
        fields >> id >> parent >> dev >> root >> point;
        while (fields >> field && field != "-") {
        }
        fields >> type >> source >> options;
        if (root != "/") continue;
        if (type == "cgroup" && haveV1 && ("," + options + ",").find(",cpu,") != std::string::npos) {
            unified = false;
            return point + (v1Path == "/" ? "" : v1Path);
        }
        if (type == "cgroup2" && haveV2) v2Folder = point + (v2Path == "/" ? "" : v2Path);
    }
    if (v2Folder.empty()) return "";
    std::ifstream handed(v2Folder + "/cgroup.subtree_control");
    std::string controllers;
    std::getline(handed, controllers);
    if ((" " + controllers + " ").find(" cpu ") == std::string::npos) return "";
    unified = true;
    return v2Folder;
}

// Runs this program's disabled tests that match filter, as runTestsOnProcessors does, in a
// control group of its own whose CPU quota grants `processors` processors' time, the way a
// container's CPU limit (docker --cpus) does, its mask left whole. Only where this process may
// make a group under its own (as root on a writable cgroup file system); the group is removed
// again. False when it cannot be made, the child could not be started, or this process's own
// mask holds fewer processors (a quota cannot widen a mask).
inline bool runTestsUnderCpuQuota(int processors, const std::string& filter,
                                  const ChildProcess::EnvChanges& env, ChildResult& result) {
    std::vector<int> mask;
    if (!readAffinityProcessors(mask) || static_cast<int>(mask.size()) < processors) return false;
    bool unified = false;
    const std::string parent = cpuControlGroupFolder(unified);
    if (parent.empty()) return false;
    const std::string group = parent + "/kestrix-quota-test-" + std::to_string(::getpid());
    if (::mkdir(group.c_str(), 0755) != 0) return false;
    const auto write = [&](const char* file, const std::string& text) {
        std::ofstream out(group + "/" + file);
        out << text << "\n";
        out.close();
        return bool(out);
    };
    const std::string quota = std::to_string(processors * 100000);
    const bool limited = unified ? write("cpu.max", quota + " 100000")
                                 : write("cpu.cfs_period_us", "100000") && write("cpu.cfs_quota_us", quota);
    bool started = false;
    char self[4096];
    const ssize_t length = ::readlink("/proc/self/exe", self, sizeof self - 1);
    if (limited && length > 0) {
        self[length] = '\0';
        // The shell joins the group before it becomes the test program, so that the program
        // starts inside it as a container's would.
        ChildProcess child;
        started = child.start("/bin/sh",
                              {"sh", "-c", "echo $$ >\"$0/cgroup.procs\" || exit 97; exec \"$@\"", group,
                               self, "--gtest_also_run_disabled_tests", "--gtest_filter=" + filter},
                              env);
        if (started) result = child.finish();
        // 97: the system would not move the shell into the group.
        started = started && result.exitCode != 97;
    }
    ::rmdir(group.c_str());
    return started && limited;
}

}  // namespace kxos
