// A render job started while another copy of the program runs: the copy's instance lock and
// live-link ports are held here, as a running window holds them. The job renders its file as it
// would alone, and tells of the live link only when its command line asked for it.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <regex>
#include <string>
#include <vector>

#include "platform/os/scoped_env_for_tests.h"
#include "platform/os/single_instance.h"
#include "src/app/testdata/loopback_ports.h"
#include "src/app/testdata/offline_job_test.h"

namespace kestrix {
namespace {

// A loopback port this process listens on while it lives, as a running copy's server does.
class HeldPort {
public:
    explicit HeldPort(int port) : m_socket(::socket(AF_INET, SOCK_STREAM, 0)) {
        const sockaddr_in address = testing::loopbackAddress(port);
        held = m_socket >= 0 &&
               ::bind(m_socket, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0 &&
               ::listen(m_socket, 4) == 0;
    }
    ~HeldPort() {
        if (m_socket >= 0) ::close(m_socket);
    }
    HeldPort(const HeldPort&) = delete;
    HeldPort& operator=(const HeldPort&) = delete;

    bool held = false;

private:
    int m_socket;
};

class JobBesideARunningCopy : public testing::OfflineJobTest {
protected:
    // The job's environment with the live-link servers on port (the job environment's own value
    // replaced: a second entry of a name would not be read).
    kxos::ChildProcess::EnvChanges environmentOnPort(int port) const {
        kxos::ChildProcess::EnvChanges env = testing::offlineJobEnvironment(dir());
        env.erase(std::remove_if(env.begin(), env.end(),
                                 [](const auto& change) { return change.first == "KESTRIX_LIVE_LINK_PORT"; }),
                  env.end());
        env.push_back({"KESTRIX_LIVE_LINK_PORT", std::to_string(port)});
        return env;
    }
    // The log of the job's own (the running copy keeps debug_log.txt).
    std::string ownLog() const {
        for (const auto& entry : std::filesystem::directory_iterator(dir() + "/data/Kestrix"))
            if (std::regex_match(entry.path().filename().string(), std::regex(R"(debug_log_pid\d+\.txt)")))
                return testing::readFile(entry.path().string());
        return std::string();
    }
};

TEST_F(JobBesideARunningCopy, RendersWithoutErrorsAndTellsOfTheLiveLinkOnlyWhenItAskedForIt) {
    makeJob("cube.tsscene");
    // The runtime folder is private, as the system makes it.
    std::filesystem::permissions(dir() + "/run", std::filesystem::perms::owner_all);
    const int port = testing::freeLoopbackPair();
    ASSERT_GT(port, 0);
    const HeldPort first(port), second(port + 1);
    ASSERT_TRUE(first.held && second.held);
    kxos::SingleInstanceBlock instance;
    {
        const kxos::ScopedEnv runtime("XDG_RUNTIME_DIR", (dir() + "/run").c_str());
        ASSERT_EQ(instance.create("kestrix_shmem", 1), kxos::SingleInstanceBlock::kCreated);
    }
    const std::string ports = "ports " + std::to_string(port) + " and " + std::to_string(port + 1) + " (";
    const std::string warning = "WARNING: The live link cannot listen on " + ports;
    const struct {
        const char* name;
        std::vector<std::string> options;
        bool told;  // the job asked for the live link, and hears it renders without it
    } cases[] = {
        {"the start's servers", {}, false},
        {"-linkPort", {"-linkPort=" + std::to_string(port)}, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove_all(dir() + "/data/Kestrix");
        const std::string image = dir() + "/out.png";
        std::filesystem::remove(image);
        std::vector<std::string> command = jobCommand(160, 128, 4, {dir() + "/scene.tsscene", "-o=" + image});
        command.insert(command.end(), c.options.begin(), c.options.end());
        const kxos::ChildResult r = kxos::runChild(testing::kWrapper, command, environmentOnPort(port));

        EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
        EXPECT_TRUE(std::filesystem::exists(image));
        EXPECT_EQ(r.out.rfind("Warning: Application is already running. Performance may be reduced.\n", 0),
                  0u)
            << r.out;
        EXPECT_EQ(r.err.find("rror"), std::string::npos) << r.err;
        const size_t at = r.err.find(warning);
        if (c.told) {
            ASSERT_NE(at, std::string::npos) << r.err;
            const size_t end = r.err.find('\n', at);
            ASSERT_NE(end, std::string::npos) << r.err;
            const std::string line = r.err.substr(at, end - at), tail = "): the job renders without it.";
            EXPECT_TRUE(line.size() > tail.size() &&
                        line.compare(line.size() - tail.size(), tail.size(), tail) == 0)
                << line;
            // Once: no other line of the live link.
            EXPECT_EQ(r.err.find("live link", end), std::string::npos) << r.err;
            EXPECT_EQ(r.err.rfind("live link", at), std::string::npos) << r.err;
        } else {
            EXPECT_EQ(r.err.find("live link"), std::string::npos) << r.err;
        }
        // The log keeps it either way.
        EXPECT_NE(ownLog().find("The live link cannot listen on " + ports), std::string::npos) << ownLog();
    }
}

}  // namespace
}  // namespace kestrix
