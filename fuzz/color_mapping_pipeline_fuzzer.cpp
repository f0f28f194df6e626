// Fuzzes the loader of stored colour-mapping pipelines: the bytes, one character each, are the
// Base64 text of a preset or of scene data. It must give a pipeline or the library's exception,
// never hang on a loop of predecessors; a pipeline it gives has no retired operator left and
// maps and unmaps a colour once prepared.
#include <cstdint>
#include <cstdlib>

#include "sources/Tintwork/ColorMapping/color_mapping_pipeline.h"
#include "sources/Tintwork/colorMappingOperators/obsolete_color_mapping_operators.h"
#include "sources/Tintwork/library.h"
#include "sources/VerrinLib/common/exception.h"

namespace {

using namespace Verrin;

void require(bool condition) {
    if (!condition) std::abort();
}

const bool s_started = [] {
    Tintwork::startup();
    return true;
}();

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    require(s_started);
    String text = String::fromAscii(reinterpret_cast<const char*>(data), int(size));
    String message;
    try {
        const ColorMappingPipeline pipeline = deserializePipelineFromString(text, message);
        for (const auto& op : collectOperatorChain(pipeline))
            require(!dynamic_cast<const ObsoleteUnaryColorMappingOperator*>(op.get()));
        if (!pipeline) return 0;
        pipeline->prepareForApplication(ColorMappingContext());
        const Rgb colour{0.25f, 0.5f, 0.75f, 0};
        pipeline->unmap(pipeline->map(colour, Pixel()), {});
    } catch (const Exception&) {
    }
    return 0;
}
