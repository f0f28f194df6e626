// TamiroZelkPluginRenderer: the plugin renderer the first protocol's server renders through. It
// answers two interfaces besides the base's: one that leads back to it, and the live-link one,
// whose polling check tells the server to keep asking a client for changes it has not got yet
// (the check answers 1 once the renderer is initialised, 0 before).
#pragma once

#include <atomic>
#include <cstdint>

#include "platform/zelk/distributed_renderer.h"

namespace nebx {

inline constexpr uint64_t kPluginRendererInterfaceID = 2009100802;
inline constexpr uint64_t kLiveLinkInterfaceID = TsUtils::kRendererPollingInterfaceID;  // 0x2019112001

class TamiroZelkPluginRenderer final : public TsUtils::ZelkPluginRenderer {
public:
    TamiroZelkPluginRenderer();
    ~TamiroZelkPluginRenderer() override;
    // The base's, then the live-link value becomes 1 when it succeeded.
    bool init(TsUtils::PluginManager* pluginManager) override;
    // The live-link interface for its id; every other id is the base's.
    TsUtils::PluginInterface* newInterface(uint64_t id) override;
    int32_t liveLinkValue() const { return m_liveLink.load(); }

private:
    class LiveLink final : public TsUtils::RendererPollingInterface {
    public:
        explicit LiveLink(TamiroZelkPluginRenderer& owner) : m_owner(owner) {}
        TsUtils::PluginBase* getPlugin() override { return &m_owner; }
        const char* getInterfaceName() override { return "EXT_LIVE_LINK_INTERFACE"; }
        int keepPolling() override { return m_owner.liveLinkValue(); }

    private:
        TamiroZelkPluginRenderer& m_owner;
    };

    // Read by the server's thread.
    std::atomic<int32_t> m_liveLink{0};
    LiveLink m_liveLinkInterface{*this};
};

}  // namespace nebx
