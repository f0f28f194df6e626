// The cryptomatte layers that the extra EXR attribute text of a write declares: one
// "cryptomatte/<key>/name=<layer>" attribute each. The per-element route collects them
// once per write, so that every element's EXR file keeps only its own layer's metadata.
#pragma once

#include "sdkutils/base/char_string.h"
#include "sdkutils/base/error_code.h"
#include "sdkutils/base/table.h"

namespace TsUtils {

class CryptomatteLayerList {
public:
    struct Entry {
        CharString name;
        CharString key;  // the text between the two '/' of the attribute name, as written
    };
    Table<Entry> entries{100};
};

// The name of the first layer whose "cryptomatte/<key>/" begins the attribute name, or null.
const char* findCryptomatteLayer(const CryptomatteLayerList& list, const char* attributeName);

// Appends the layers the attribute text declares, in its order; the text is parsed with '.'
// as decimal point whatever the process locale. A syntax error is returned; the layers
// declared before it stay in the list.
ErrorCode collectCryptomatteLayers(const CharString& text, CryptomatteLayerList& list);

}  // namespace TsUtils
