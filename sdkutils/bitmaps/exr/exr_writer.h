// The writer callback of per-element EXR files: every delivered row goes through the
// frame buffer into the output file. Only the EXR sources include this header.
#pragma once

#include <ImfFrameBuffer.h>
#include <ImfOutputFile.h>

#include "sdkutils/bitmaps/writers/writer_callbacks.h"

namespace TsUtils {

class EXRWriter : public ImageWriteCb {
public:
    using ImageWriteCb::ImageWriteCb;
    // Puts the row's samples where the frame buffer's slices read them (half slices
    // converted), writes one scan line and moves every slice back by its y stride, so
    // that the next row lands in the same memory.
    void bufferReady(int32_t x0, int32_t x1, int32_t y, void* buffer, void*, int32_t, int32_t) override;

    Imf::FrameBuffer* frameBuffer = nullptr;
    Imf::OutputFile* outputFile = nullptr;
    const int32_t* area = nullptr;              // the written area: x0, y0, x1, y1, width, height
    const int32_t* dataWindowOffset = nullptr;  // x, y
    float* floatLine = nullptr;                 // the RGBA float row
    uint32_t* uintLine = nullptr;               // the integer row
};

}  // namespace TsUtils
