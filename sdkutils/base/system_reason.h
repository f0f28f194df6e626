// The system's own words for why a file operation failed (strerror: "No space left on device"),
// kept as a record of an error's chain: writers put one under the error they report, so that a
// caller can show the reason without the chain's detail.
#pragma once

#include "sdkutils/base/error_code.h"

namespace TsUtils {

// The location of the record; its code is errno.
inline constexpr char kSystemReasonLocation[] = "system";

ErrorCode makeSystemReason(int err);
// The words of the chain's first system reason; empty when it holds none.
CharString systemReasonOf(const ErrorCode& error);
// Its errno; 0 when the chain holds none.
int systemReasonNumber(const ErrorCode& error);

}  // namespace TsUtils
