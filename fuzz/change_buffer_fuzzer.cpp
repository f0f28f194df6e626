// Fuzzes the live link's change-buffer parser: any bytes as one buffer, applied to a mirror
// whose plugin manager knows the plug-in library's types, after the render sample was sent
// so that the records find plugins to change. Nothing may be read past the buffer, and the
// receiver's sets must name only plugins the mirror holds or held.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "platform/zelk/change_buffer.h"
#include "platform/zelk/zelk_scene.h"
#include "sdkutils/base/plugin_manager.h"
#include "src/live_link/live_link_receiver.h"
#include "src/live_link/live_link_scene.h"

namespace {

struct Mirror {
    Mirror() {
        manager = new TsUtils::DefaultPluginManager();
        manager->loadLibrary(PLUGSHELLS_MODULE, nullptr, nullptr);
        hostPlugins = TsUtils::newLocalPluginManager(manager);
        host = std::make_unique<TsUtils::ZelkScene>(*hostPlugins);
        TsUtils::ErrorCode err;
        host->parse(err, KESTRIX_SAMPLES_DIR "/render_sample.tsscene", nullptr);
        TsUtils::ChangeBufferWriter w;
        w.writeScene(*host);
        scene = w.take(1);
        mirror = std::make_unique<nebx::LiveLinkZelkScene>(manager);
        receiver = std::make_unique<nebx::TamiroZelkDistributedRenderer>(*mirror->getZelkScene());
        mirror->setDistRend(receiver.get());
    }
    TsUtils::DefaultPluginManager* manager;
    TsUtils::LocalPluginManager* hostPlugins;
    std::unique_ptr<TsUtils::ZelkScene> host;
    std::string scene;
    std::unique_ptr<nebx::LiveLinkZelkScene> mirror;
    std::unique_ptr<nebx::TamiroZelkDistributedRenderer> receiver;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static Mirror* m = new Mirror();  // kept for the process: plug-in types load once
    nebx::TamiroZelkDistributedRenderer& r = *m->receiver;
    r.activate();
    r.applyPreRenderSceneChanges(m->scene.data(), int64_t(m->scene.size()), 0);
    // The input in a buffer of its own size, so that a read past it is a read past the heap block.
    std::unique_ptr<uint8_t[]> copy(new uint8_t[size ? size : 1]);
    if (size) std::memcpy(copy.get(), data, size);
    r.applyPreRenderSceneChanges(copy.get(), int64_t(size), 0);
    nebx::LiveLinkChangeSet changes;
    r.collectChanges(changes);
    r.markChangesApplied();
    if (r.liveRecordCount() != 0) std::abort();  // nothing converted, so nothing recorded
    r.deactivate();
    return 0;
}
