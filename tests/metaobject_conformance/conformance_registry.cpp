/*
 * Keeps a process-wide map from class name to conformance entry, filled by registrar objects
 * during static initialisation and read by the tests afterwards. A repeated name leaves the first
 * entry in place and is noted in a separate list.
 */
#include "tests/metaobject_conformance/conformance_registry.h"

#include <map>
#include <vector>

namespace kestrix::conformance {
namespace {

// Function-local, so that registrars of any translation unit may run first.
std::map<std::string, ConformanceEntry>& entries() {
    static std::map<std::string, ConformanceEntry> map;
    return map;
}

std::vector<std::string>& duplicates() {
    static std::vector<std::string> list;
    return list;
}

}  // namespace

ConformanceRegistrar::ConformanceRegistrar(std::string className, const QMetaObject* metaObject,
                                           std::function<std::shared_ptr<QObject>()> instance,
                                           std::function<void()> prepare) {
    ConformanceEntry entry;
    entry.className = className;
    entry.metaObject = metaObject;
    entry.instance = std::move(instance);
    entry.prepare = std::move(prepare);
    // Copied first, because emplace may move the entry away even when it inserts nothing.
    const std::string name = entry.className;
    if (!entries().emplace(name, std::move(entry)).second) duplicates().push_back(name);
}

const ConformanceEntry* findConformanceEntry(const std::string& className) {
    const auto it = entries().find(className);
    // The pointer stays valid when more entries are added, since map nodes do not move.
    return it == entries().end() ? nullptr : &it->second;
}

std::vector<std::string> conformanceClassNames() {
    std::vector<std::string> names;
    for (const auto& [name, entry] : entries()) names.push_back(name);
    return names;
}

const std::vector<std::string>& duplicateConformanceEntries() { return duplicates(); }

}  // namespace kestrix::conformance
