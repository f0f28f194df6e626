// What a process holds that a finished render session must give back: its threads, its open
// descriptors and the machine's shared-memory channel objects. Read by the two-process tests on
// both sides (tools/dr_host reports its own).
#pragma once

#include <dirent.h>

#include <cstdint>
#include <cstdio>
#include <string>

namespace zdr {

struct ProcessResources {
    int threads = 0;
    int descriptors = 0;
    int sharedObjects = 0;
    // Open TCP connections of a server (not a resource of its own: they hold descriptors).
    int connections = 0;

    bool operator==(const ProcessResources& other) const {
        return threads == other.threads && descriptors == other.descriptors &&
               sharedObjects == other.sharedObjects && connections == other.connections;
    }
    std::string text() const {
        return "threads " + std::to_string(threads) + " descriptors " + std::to_string(descriptors) +
               " shared " + std::to_string(sharedObjects) + " connections " + std::to_string(connections);
    }
    // The counts from text(); all zero when the text is not one.
    static ProcessResources parse(const std::string& text) {
        ProcessResources read;
        if (std::sscanf(text.c_str(), "threads %d descriptors %d shared %d connections %d", &read.threads,
                        &read.descriptors, &read.sharedObjects, &read.connections) != 4)
            return {};
        return read;
    }
};

// Entries of the folder whose names hold part and end with ending, without "." and ".."; the
// descriptor reading the folder is not counted.
inline int countEntries(const char* folder, const std::string& part = "", const std::string& ending = "") {
    DIR* dir = opendir(folder);
    if (dir == nullptr) return -1;
    int count = 0;
    while (const dirent* entry = readdir(dir)) {
        const std::string name = entry->d_name;
        if (name == "." || name == "..") continue;
        if (name.find(part) == std::string::npos || name.size() < ending.size()) continue;
        if (name.compare(name.size() - ending.size(), ending.size(), ending) == 0) ++count;
    }
    closedir(dir);
    return count;
}

// The shared objects counted are those of the channel on the given port: other tests may use
// channels of other ports at the same time.
inline ProcessResources processResources(int32_t ipcPort) {
    ProcessResources now;
    now.threads = countEntries("/proc/self/task");
    now.descriptors = countEntries("/proc/self/fd") - 1;
    now.sharedObjects = countEntries("/dev/shm", "TNet", "_" + std::to_string(ipcPort));
    return now;
}

}  // namespace zdr
