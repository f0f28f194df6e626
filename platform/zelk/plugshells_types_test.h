// Test support: the plug-in library's plugin types in a plugin manager, loaded once for a test
// suite, and a local plugin manager over it for each test.
#pragma once

#include <gtest/gtest.h>

#include "sdkutils/base/plugin_manager.h"

namespace TsUtils::testing {

class PlugshellsTypesTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        manager = new DefaultPluginManager();
        library = manager->loadLibrary(PLUGSHELLS_MODULE, nullptr, nullptr);
    }
    static void TearDownTestSuite() {
        if (library) manager->unloadLibrary(library, nullptr);
        delete manager;
        manager = nullptr;
        library = nullptr;
    }
    void SetUp() override {
        ASSERT_NE(library, nullptr);
        local = newLocalPluginManager(manager);
    }
    void TearDown() override {
        local->deleteAllPlugins();
        deletePluginManager(local);
    }

    static inline DefaultPluginManager* manager = nullptr;
    static inline PluginLibDesc* library = nullptr;
    LocalPluginManager* local = nullptr;
};

}  // namespace TsUtils::testing
