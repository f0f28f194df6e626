// Test helper: a numeric locale whose decimal separator is a comma, for tests that prove a
// routine ignores the locale. Takes an installed one, else builds one from the system's
// locale sources into a scratch folder. Null when neither is possible.
#pragma once

#include <gtest/gtest.h>
#include <locale.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#endif

namespace kestrix::testing {

inline locale_t newCommaLocale() {
    locale_t comma = nullptr;
    for (const char* name : {"de_DE.UTF-8", "de_DE.utf8", "fr_FR.UTF-8", "nl_NL.UTF-8"})
        if ((comma = newlocale(LC_NUMERIC_MASK, name, nullptr))) return comma;
    const std::string dir = ::testing::TempDir() + "kestrix_locales_" + std::to_string(getpid());
    const std::string command =
        "mkdir -p '" + dir + "' && localedef -i de_DE -f UTF-8 '" + dir + "/de_DE.UTF-8' >/dev/null 2>&1";
    if (std::system(command.c_str()) == 0) {
        setenv("LOCPATH", dir.c_str(), 1);
        {
#if defined(__SANITIZE_ADDRESS__)
            // The C library keeps the search path of a LOCPATH look-up for good.
            __lsan::ScopedDisabler keptByTheCLibrary;
#endif
            comma = newlocale(LC_NUMERIC_MASK, "de_DE.UTF-8", nullptr);
        }
        unsetenv("LOCPATH");
    }
    std::system(("rm -rf '" + dir + "'").c_str());
    return comma;
}

}  // namespace kestrix::testing
