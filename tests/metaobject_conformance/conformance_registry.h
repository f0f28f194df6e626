// Which C++ class stands behind each golden table. Every group of classes adds its entries in a
// source file of its own (registry_<group>_test.cpp) through a static ConformanceRegistrar, so
// that no shared list needs editing when a group is added.
#pragma once

#include <QObject>
#include <functional>
#include <memory>
#include <string>
#include <vector>

struct QMetaObject;

namespace kestrix::conformance {

struct ConformanceEntry {
    // The name on the golden table's "class" line (without the kestrix:: qualifier).
    std::string className;
    // The class's own meta-object.
    const QMetaObject* metaObject = nullptr;
    // Optional: a live object of the class, asked for the names qt_metacast answers. Making it
    // also runs the start-up registrations the table's meta-types rely on. The object may carry
    // its peers through the shared pointer's owner; it goes when the test ends.
    std::function<std::shared_ptr<QObject>()> instance;
    // Optional: run before the meta-types are looked up when there is no instance (or in
    // addition to it), e.g. a start-up registration function.
    std::function<void()> prepare;
};

// Adds an entry at static initialisation; a second entry for the same class name is refused
// (reported by the test as a failure). One line per class in a registry file:
//   const ConformanceRegistrar kMyClass("MyClass", &MyClass::staticMetaObject);
class ConformanceRegistrar {
public:
    ConformanceRegistrar(std::string className, const QMetaObject* metaObject,
                         std::function<std::shared_ptr<QObject>()> instance = {},
                         std::function<void()> prepare = {});
};

// Null when no source file of the build registers the class.
const ConformanceEntry* findConformanceEntry(const std::string& className);
// The names of every registered class, in order.
std::vector<std::string> conformanceClassNames();
// Class names registered more than once.
const std::vector<std::string>& duplicateConformanceEntries();

}  // namespace kestrix::conformance
