// Test support: scratch archive paths and opening what the tests wrote.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "platform/alembic/factory.h"

inline std::string scratchPath(const std::string& name) { return testing::TempDir() + name; }

inline kxabc::IArchive openArchive(const std::string& path) {
    kxabc::IFactory::CoreType type;
    kxabc::IArchive archive = kxabc::IFactory().getArchive(path, type);
    EXPECT_TRUE(archive.valid()) << path;
    return archive;
}
