/*
 * Makes the hub, then the core from it, in one try block. Each handler records its failure through
 * one helper and falls through to a shared cleanup, so success returns early and failure leaves
 * both pointers null.
 */
#include "src/renderer/hub_startup.h"

#include <exception>
#include <new>

#include "platform/softgpu/object.h"
#include "sdkutils/log/log.h"
#include "src/renderer/tamiro_core.h"
#include "src/renderer/tamiro_hub.h"

namespace nebx {

namespace {

void fail(HubStartup& out, const char* text, int32_t result) {
    out.failure = text;
    out.result = result;
    // The text goes in as an argument, so a percent sign in an exception's message is not read as
    // a format.
    logError("%s", text);
}

}  // namespace

bool startRenderer(PropertyDescriptionsManager* descriptions,
                   const TsUtils::Table<softgpu::Ref<softgpu::Device>>& deviceList,
                   softgpu::Ref<softgpu::CommandQueue> queue, int32_t width, int32_t height,
                   bool postProcessing, HubStartup& out) {
    out = HubStartup();
    try {
        out.hub = new TamiroHub(descriptions, deviceList, std::move(queue));
        out.core = out.hub->createCore(width, height, postProcessing);
        return true;
    } catch (const HubConstructionError& e) {
        fail(out, e.what(), e.result());
    } catch (const softgpu::ResultError& e) {
        fail(out, e.what(), e.result());
    } catch (const std::bad_alloc&) {
        fail(out, "Not enough memory to start the renderer", softgpu::kErrorOutOfMemory);
    } catch (const std::exception& e) {
        fail(out, e.what(), 0);
    }
    // The core is still null when the hub's constructor or createCore threw; deleting null does
    // nothing.
    delete out.core;
    out.core = nullptr;
    delete out.hub;
    out.hub = nullptr;
    return false;
}

}  // namespace nebx
