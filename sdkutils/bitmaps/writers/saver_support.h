// What the per-format savers share: the request set-up from the source and the options.
#pragma once

#include <cstdint>

#include "sdkutils/bitmaps/pixel_buffer_interface.h"
#include "sdkutils/bitmaps/writers/image_writer_options.h"
#include "sdkutils/bitmaps/writers/writer_callbacks.h"

namespace TsUtils {

struct SaveRequest {
    int32_t width = 0;
    int32_t height = 0;
    int32_t region[8] = {};
    int32_t colorCorrectionMode = 3;  // 4 with colour corrections
    const ImageWriterOptionsInterface* options = nullptr;
};

// The whole image as the region, the colour-correction mode of the flags, and the options
// hung on the source (the defaults when there are none).
SaveRequest makeSaveRequest(PixelBufferInterface* source, int32_t flags);

// Runs the source's delivery into the callback; its error, if any.
ErrorCode deliverChannel(PixelBufferInterface* source, GetChannelPixelsCb* callback);

// Error 7 at the location with the code's text.
ErrorCode writeError(const char* location);
// As writeError, for a write the system refused: its reason (errno err) follows the text and
// is the error's cause.
ErrorCode writeError(const char* location, int err);

}  // namespace TsUtils
