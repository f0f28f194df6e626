// Test helpers: a numeric locale whose decimal separator is a comma, and the Turkish letter case,
// for tests that prove a routine ignores the locale. Each takes an installed locale, else builds
// one from the system's locale sources into a scratch folder. Null when neither is possible.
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

// The locale of that name for the categories of mask: the installed one, else one built with
// localedef from the system's sources into a scratch folder. Null when neither is possible.
inline locale_t newLocaleOrBuilt(int mask, const char* name) {
    locale_t made = newlocale(mask, name, nullptr);
    if (made) return made;
    const std::string source = std::string(name).substr(0, std::string(name).find('.'));
    const std::string dir = ::testing::TempDir() + "kestrix_locales_" + std::to_string(getpid());
    const std::string command = "mkdir -p '" + dir + "' && localedef -i " + source + " -f UTF-8 '" + dir +
                                "/" + name + "' >/dev/null 2>&1";
    if (std::system(command.c_str()) == 0) {
        setenv("LOCPATH", dir.c_str(), 1);
        {
#if defined(__SANITIZE_ADDRESS__)
            // The C library keeps the search path of a LOCPATH look-up for good.
            __lsan::ScopedDisabler keptByTheCLibrary;
#endif
            made = newlocale(mask, name, nullptr);
        }
        unsetenv("LOCPATH");
    }
    std::system(("rm -rf '" + dir + "'").c_str());
    return made;
}

inline locale_t newCommaLocale() {
    for (const char* name : {"de_DE.utf8", "fr_FR.UTF-8", "nl_NL.UTF-8"})
        if (locale_t comma = newlocale(LC_NUMERIC_MASK, name, nullptr)) return comma;
    return newLocaleOrBuilt(LC_NUMERIC_MASK, "de_DE.UTF-8");
}

// Turkish letter case: 'I' and 'i' are no pair there.
inline locale_t newTurkishLocale() { return newLocaleOrBuilt(LC_CTYPE_MASK, "tr_TR.UTF-8"); }

}  // namespace kestrix::testing
