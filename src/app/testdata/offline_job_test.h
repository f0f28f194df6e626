// Tests: offline jobs of the real program, run through the console wrapper in a job folder of
// a scratch home that holds the job's data, settings, runtime and temporary folders.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <initializer_list>
#include <string>
#include <vector>

#include "platform/os/child_process_for_tests.h"
#include "platform/os/scratch_home_for_tests.h"
#include "src/app/testdata/app_test_support.h"
#include "src/app/testdata/process_runs.h"

namespace kestrix::testing {

// A job home's data, settings, runtime and temporary folders (offlineJobEnvironment's), under
// folder.
inline void makeJobFolders(const std::string& folder) {
    for (const char* sub : {"data", "config/Kestrix", "run", "tmp"})
        std::filesystem::create_directories(folder + "/" + sub);
}

class OfflineJobTest : public ::testing::Test {
protected:
    std::string dir() const { return home.root() + "/job"; }
    // The names of the job folder's entries that start with prefix, in the folder's own order.
    std::vector<std::string> jobFilesStartingWith(const std::string& prefix) const {
        std::vector<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(dir()))
            if (entry.path().filename().string().rfind(prefix, 0) == 0)
                names.push_back(entry.path().filename().string());
        return names;
    }
    // The job's folders and the further ones given; a sample (a file of samples/) named becomes
    // the job's scene.tsscene.
    void makeJob(const char* sample = nullptr, std::initializer_list<const char*> more = {}) const {
        makeJobFolders(dir());
        for (const char* sub : more) std::filesystem::create_directories(dir() + "/" + sub);
        if (sample) std::filesystem::copy_file(kSamples + "/" + sample, dir() + "/scene.tsscene");
    }
    // The command line of a job of an image of width x height at that many samples, without a
    // window, then the rest (scene, output, frames).
    static std::vector<std::string> jobCommand(int width, int height, int samples,
                                               std::initializer_list<std::string> rest) {
        std::vector<std::string> args = {"kestrix_console", "-ow=" + std::to_string(width),
                                         "-oh=" + std::to_string(height),
                                         "-samples=" + std::to_string(samples), "-headless"};
        args.insert(args.end(), rest);
        return args;
    }
    // One job of that command line in the job's environment, with the extra entries.
    kxos::ChildResult runJob(const std::vector<std::string>& command,
                             const kxos::ChildProcess::EnvChanges& extra = {}) const {
        return kxos::runChild(kWrapper, command, offlineJobEnvironment(dir(), extra));
    }
    // One job of the job's scene to output (in the job folder) at width x height and that many
    // samples, the settings file holding settings.
    kxos::ChildResult renderScene(const std::string& settings, int width, int height, int samples,
                                  const std::string& output,
                                  const kxos::ChildProcess::EnvChanges& extra = {}) const {
        writeFile(dir() + "/config/Kestrix/kestrix.ini", settings);
        return runJob(
            jobCommand(width, height, samples, {dir() + "/scene.tsscene", "-o=" + dir() + "/" + output}),
            extra);
    }

    kxos::ScratchHome home;
};

}  // namespace kestrix::testing
