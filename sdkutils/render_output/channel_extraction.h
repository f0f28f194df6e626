// Reading one channel of a region as the pixels of an output format: argument checks, the
// dispatch by channel data type, colour callbacks (colour corrections applied on the way) and
// the scheduling of rows over threads for the row receivers of the image writers.
#pragma once

#include <cstdint>

#include "sdkutils/base/multithreaded.h"
#include "sdkutils/base/plugin_base.h"

namespace TsUtils {

class ThreadManager;

// A colour correction applied while pixels are extracted. Begin and end bracket one
// conversion; process changes n colours (three floats each) in place, with n alphas (three
// floats each, the alpha being their mean) or none; x, y is the first pixel's position.
class ChannelColorCallback : public PluginBase {
public:
    virtual void process(float* colors, const float* alphas, int32_t n, int32_t x, int32_t y,
                         int32_t mode) = 0;
    virtual void begin(int32_t mode, bool parallel, int32_t userValue) = 0;
    virtual void end(int32_t mode) = 0;
};

inline constexpr uint64_t kChannelSourceModeInterfaceID = 2020102918;

// Optional on a region: 0 when a colour channel's stored pixels are what the callbacks
// correct, 1 when they start from black.
class ChannelSourceModeInterface : public PluginInterface {
public:
    uint64_t getInterfaceID() override { return kChannelSourceModeInterfaceID; }
    virtual int32_t getSourceMode(int32_t channel) = 0;
};

// The mode code colour callbacks get for a conversion mode: 0 for 0, 2 for 4, 3 for 5, else 1.
int32_t colorCallbackMode(int32_t mode);

// Removes an attached interface from its plugin when it goes out of scope.
class PluginInterfaceAttachment {
public:
    PluginInterfaceAttachment(PluginBase* plugin, PluginInterface* interface)
        : m_plugin(plugin), m_interface(interface) {}
    ~PluginInterfaceAttachment() {
        if (m_plugin && m_interface) m_plugin->removeInterface(m_interface);
    }
    PluginInterfaceAttachment(const PluginInterfaceAttachment&) = delete;
    PluginInterfaceAttachment& operator=(const PluginInterfaceAttachment&) = delete;

private:
    PluginBase* m_plugin;
    PluginInterface* m_interface;
};

// A job over the rows y0 .. y1 - 1 of a rectangle, split into slices of whole rows.
class MTCreateCCPreviewBase : public MultiThreaded {
public:
    virtual int32_t getX0() = 0;
    virtual int32_t getX1() = 0;
    // Enough threads that each gets about 4096 pixels and at least two rows, at most
    // the process default.
    int32_t threadCount();
    // Thread i of n: rows from .. to - 1; the last thread takes the remainder.
    void rowRange(int32_t i, int32_t n, int32_t& from, int32_t& to) const;
    // On threadCount threads of the manager, or inline as thread 0 of 1.
    void run(ThreadManager* threads);

    int32_t x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    void* spare = nullptr;
    const float* const* ditherTable = nullptr;
};

}  // namespace TsUtils
