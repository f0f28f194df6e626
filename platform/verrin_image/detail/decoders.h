// The built-in decoders and what they share. Each reads from the stream only, reports every
// failure of the data (and of the stream) as an error text, and lets no exception out.
#pragma once

#include <cstdint>

#include "platform/verrin_image/image.h"

namespace Verrin {

namespace Io {
class SeekableBinaryInputStream;
}

namespace Detail {

Expected<Image, String> decodePng(Io::SeekableBinaryInputStream& stream);
Expected<Image, String> decodeJpeg(Io::SeekableBinaryInputStream& stream);
Expected<Image, String> decodeTiff(Io::SeekableBinaryInputStream& stream);
Expected<Image, String> decodeExr(Io::SeekableBinaryInputStream& stream);
Expected<Image, String> decodeRadiance(Io::SeekableBinaryInputStream& stream);

// printf-style text, for error messages.
String formatText(const char* format, ...) __attribute__((format(printf, 1, 2)));
// "<codec>: <detail>".
Unexpected<String> decodeError(const char* codec, const char* detail);
Unexpected<String> decodeError(const char* codec, const String& detail);

// Bytes left from the current position to the end; the position is kept.
int64_t bytesLeft(Io::SeekableBinaryInputStream& stream);

}  // namespace Detail

}  // namespace Verrin
