// The error record of the C++ preprocessor and header parser.
#pragma once

#include "sources/VerrinLib/common/optional.h"
#include "sources/VerrinLib/string/string.h"
#include "sources/VerrinLib/verrin_api.h"

namespace Verrin {

struct VERRIN_API ParseError {
    // Zero-based index of the offending line of the text given; absent for errors of no line.
    Optional<int> line;
    String message;

    // "line N: message", or the message alone without a line.
    String toString() const;
};

}  // namespace Verrin
