#include "sources/VerrinLib/platform/linux/detail/window_classes.h"

#include <cwctype>
#include <mutex>
#include <string>
#include <vector>

#include "sources/VerrinLib/platform/linux/detail/system_errors.h"

namespace Verrin::Linux {

namespace {

constexpr uint32_t kClassAlreadyExists = 1410;
constexpr uint32_t kClassDoesNotExist = 1411;

std::mutex g_classesMutex;

struct WindowClass {
    const void* module;
    std::u16string name;
    WindowProcedure procedure;
};

std::vector<WindowClass>& classes() {
    static std::vector<WindowClass> list;
    return list;
}

std::u16string folded(const String& name) {
    std::u16string text;
    for (int32_t i = 0; i < name.length(); ++i)
        text.push_back(static_cast<char16_t>(std::towupper(static_cast<wint_t>(name[i]))));
    return text;
}

// The entry's place, or the list's end.
auto place(const void* module, const std::u16string& name) {
    auto& list = classes();
    auto it = list.begin();
    while (it != list.end() && !(it->module == module && it->name == name)) ++it;
    return it;
}

}  // namespace

bool registerWindowClass(const void* module, const String& name, WindowProcedure procedure) {
    std::lock_guard<std::mutex> lock(g_classesMutex);
    const std::u16string key = folded(name);
    if (place(module, key) != classes().end()) {
        setLastError(kClassAlreadyExists);
        return false;
    }
    classes().push_back({module, key, procedure});
    setLastError(0);
    return true;
}

bool findWindowClass(const void* module, const String& name, WindowProcedure* procedure) {
    std::lock_guard<std::mutex> lock(g_classesMutex);
    const auto it = place(module, folded(name));
    const bool found = it != classes().end();
    if (found && procedure) *procedure = it->procedure;
    setLastError(found ? 0 : kClassDoesNotExist);
    return found;
}

bool unregisterWindowClass(const void* module, const String& name) {
    std::lock_guard<std::mutex> lock(g_classesMutex);
    const auto it = place(module, folded(name));
    if (it == classes().end()) {
        setLastError(kClassDoesNotExist);
        return false;
    }
    classes().erase(it);
    setLastError(0);
    return true;
}

}  // namespace Verrin::Linux
