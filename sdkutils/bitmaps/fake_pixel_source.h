// A pixel source for the writer tests: channels of float RGBA pixels, delivered to writer
// callbacks as render region data delivers them, with optional failures.
#pragma once

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "sdkutils/base/plugin_base.h"
#include "sdkutils/bitmaps/pixel_buffer_interface.h"
#include "sdkutils/bitmaps/writers/writer_callbacks.h"
#include "sdkutils/texbuf/acolor.h"
#include "sdkutils/texbuf/half_float.h"

namespace kxtest {

using namespace TsUtils;

class FakePixelSource : public PixelBufferInterface {
public:
    struct Channel {
        std::string name;
        int32_t id;
        int32_t flags;
        std::vector<float> rgba;  // width x height x 4
        int32_t dataType = 0;     // 4: integers, delivered from the red values
    };

    FakePixelSource(int32_t w, int32_t h) : width(w), height(h) {}

    // A channel whose pixel (x, y) is f(x, y) as RGBA.
    template <class F>
    int32_t addChannel(const char* name, int32_t id, F f, int32_t flags = 0) {
        Channel c{name, id, flags, std::vector<float>(size_t(width) * height * 4)};
        for (int32_t y = 0; y < height; ++y)
            for (int32_t x = 0; x < width; ++x) {
                const AColor v = f(x, y);
                float* p = &c.rgba[(size_t(y) * width + x) * 4];
                p[0] = v.r, p[1] = v.g, p[2] = v.b, p[3] = v.a;
            }
        channels.push_back(std::move(c));
        return int32_t(channels.size()) - 1;
    }

    PluginBase* getOwningPlugin() override { return &plugin; }
    int32_t getWidth() override { return width; }
    int32_t getHeight() override { return height; }
    int32_t getNumChannels() override { return int32_t(channels.size()); }
    bool getChannelInfo(int32_t index, ChannelInfo* info) override {
        if (index < 0 || index >= getNumChannels() || !info) return false;
        info->dataType = channels[index].dataType;
        info->name = channels[index].name.c_str();
        info->channelId = channels[index].id;
        return true;
    }
    int32_t getChannelFlags(int32_t index) override {
        return index >= 0 && index < getNumChannels() ? channels[index].flags : 0;
    }
    int32_t getSelectedChannel() override { return selected; }
    int32_t findChannelByType(int32_t type) override {
        for (int32_t i = getNumChannels() - 1; i >= 0; --i)
            if (channels[i].id == type) return i;
        return -1;
    }
    bool readChannel(int32_t index, int32_t, const PixelRect& rect, const PixelDestination& dest) override {
        if (index < 0 || index >= getNumChannels() || dest.pixelFormat != kPixelMonoFloat) return false;
        if (failReads) return false;
        auto* out = static_cast<float*>(dest.buffer);
        for (int32_t y = rect.y0; y < rect.y1; ++y)
            for (int32_t x = rect.x0; x < rect.x1; ++x)
                *out++ = channels[index].rgba[(size_t(y) * width + x) * 4];
        return true;
    }

    void getChannelPixels(ErrorCode& error, GetChannelPixelsCb* cb) override {
        ++requests;
        optionsSeen = plugin.newInterface(2021101401) != nullptr;
        lastFormat = cb->pixelFormat;
        lastOrder = cb->componentOrder;
        lastColorCorrectionMode = cb->colorCorrectionMode;
        lastFlags = cb->getFlags();
        lastAlpha = cb->alphaChannel;
        ChannelPixelsErrorSink sink(cb);
        cb->addInterface(&sink, 0);
        const int32_t x0 = cb->region[0], x1 = cb->region[2], y0 = cb->region[1], y1 = cb->region[3];
        ErrorCode allocation = cb->allocateBuffers(x1 - x0, 1);
        if (allocation.isOk()) {
            const bool lastFirst = (lastFlags & kDeliverInOrder) && (lastFlags & kDeliverLastFirst);
            for (int32_t i = 0; i < y1 - y0; ++i) {
                const int32_t y = lastFirst ? y1 - 1 - i : y0 + i;
                if (failAfterLines >= 0 && delivered >= failAfterLines) {
                    sink.setError(makeError("FakePixelSource", 2, "source failed at line %d", y));
                    break;
                }
                rowsInOrder.push_back(y);
                convertLine(cb, y, x0, x1, cb->getBuffer(0));
                cb->bufferReady(x0, x1, y, cb->getBuffer(0), nullptr, 0, 0);
                ++delivered;
            }
        }
        cb->freeBuffers();
        cb->removeInterface(&sink);
        error = allocation.isError() ? allocation : sink.error();
    }

    int32_t width, height;
    std::vector<Channel> channels;
    PluginBase plugin;
    int32_t selected = -1;
    int32_t failAfterLines = -1;  // >= 0: the delivery fails after that many lines
    bool failReads = false;
    int requests = 0, delivered = 0;
    bool optionsSeen = false;
    int32_t lastFormat = 0, lastOrder = -1, lastColorCorrectionMode = -1, lastFlags = 0, lastAlpha = -2;
    std::vector<int32_t> rowsInOrder;

private:
    void convertLine(GetChannelPixelsCb* cb, int32_t y, int32_t x0, int32_t x1, void* out) {
        const int32_t format = cb->pixelFormat;
        const int32_t components = format / 100 == 3 ? 4 : format / 100 == 2 ? 3 : 1;
        const int32_t sample = format % 100;
        const bool blueFirst = cb->componentOrder == 1 && sample <= 1;
        if (format == kPixelMonoInt32) {
            for (int32_t x = x0; x < x1; ++x)
                static_cast<uint32_t*>(out)[x - x0] =
                    uint32_t(channels[cb->colorChannel].rgba[(size_t(y) * width + x) * 4]);
            return;
        }
        for (int32_t x = x0; x < x1; ++x) {
            float v[4];
            const float* c = &channels[cb->colorChannel].rgba[(size_t(y) * width + x) * 4];
            v[0] = c[0], v[1] = c[1], v[2] = c[2];
            v[3] =
                cb->alphaChannel >= 0 ? channels[cb->alphaChannel].rgba[(size_t(y) * width + x) * 4] : 1.0f;
            if (blueFirst) std::swap(v[0], v[2]);
            for (int32_t k = 0; k < components; ++k) {
                const size_t at = size_t(x - x0) * components + k;
                const float clamped = std::fmin(std::fmax(v[k], 0.0f), 1.0f);
                switch (sample) {
                    case 0:
                        static_cast<uint8_t*>(out)[at] = uint8_t(clamped * 255.0f + 0.5f);
                        break;
                    case 1:
                        static_cast<uint16_t*>(out)[at] = uint16_t(clamped * 65535.0f + 0.5f);
                        break;
                    case 2:
                        static_cast<uint16_t*>(out)[at] = floatToHalf(v[k]);
                        break;
                    default:
                        static_cast<float*>(out)[at] = v[k];
                        break;
                }
            }
        }
    }
};

}  // namespace kxtest
