// Colour-mapping pipelines: chains of operators held by their last operator, built, converted to
// and from lists of operator data (application order, no predecessors), compared, updated,
// overridden from outside and stored as a model container or its Base64 text.
//
// The owner's rule: mapping a prepared pipeline is read-only and runs on any number of threads
// without locks, but prepareForApplication, updatePipelineWithData, applyOverrides and
// ColorMapping::setPipeline change operators and must not overlap any mapping of the same
// pipeline. The operators take no locks of their own for this.
#pragma once

#include <cstdint>

#include "sources/Tintwork/ColorMapping/color_mapping_operator.h"
#include "sources/Tintwork/tintwork_api.h"
#include "sources/VerrinLib/common/flat_map.h"
#include "sources/VerrinLib/common/stack.h"
#include "sources/VerrinLib/model/generic_data_object.h"
#include "sources/VerrinLib/string/string.h"

namespace Verrin {

namespace Io {
class SeekableBinaryInputStream;
class SeekableBinaryOutputStream;
}  // namespace Io

using ColorMappingPipeline = EntityHolder<IColorMappingOperator>;
using ConstColorMappingPipeline = EntityHolder<const IColorMappingOperator>;
using OperatorDataList = Stack<GenericDataObject>;

enum class HiddenItemsTreatment : int32_t { Skip = 0, Include = 1 };
// Anything but TopologyAndData compares classes and ids only.
enum class ComparisonDepth : int32_t { Topology = 0, TopologyAndData = 1 };

// Exposure, white balance, green-magenta tint, contrast, saturation and a switched-off ACES
// output; the same six ids in every default pipeline of the process (safe from any thread).
TINTWORK_API ColorMappingPipeline createDefaultPipeline();
// A single identity for an empty list; sRGB conversions are put in where a linear output meets
// a gamma input or the other way round. Data of an unknown group is skipped.
TINTWORK_API ColorMappingPipeline createPipeline(const OperatorDataList& list);
TINTWORK_API OperatorDataList convertPipelineToDataObjects(ConstColorMappingPipeline pipeline,
                                                           HiddenItemsTreatment hidden);
// The last item to the last operator and so on backwards, until the list runs out.
TINTWORK_API void updatePipelineWithData(ColorMappingPipeline pipeline, const OperatorDataList& list);
// Ids are not compared where the operator of a is Hidden.
TINTWORK_API bool arePipelinesSame(ConstColorMappingPipeline a, ConstColorMappingPipeline b,
                                   ComparisonDepth depth);
TINTWORK_API bool areOperatorsDataSame(const OperatorDataList& a, const OperatorDataList& b);
TINTWORK_API bool hasUniqueIds(ConstColorMappingPipeline pipeline);
// Between the two values of an operator-data list property: another length or another id.
TINTWORK_API bool hasPipelineTopologyChanged(const ObservedProperty& change);
// The used flags stay set in overrides.
TINTWORK_API ToneMappingOverrideErrorInfo applyOverrides(ColorMappingPipeline pipeline,
                                                         Stack<ToneMappingPropertyOverride>& overrides);

// A pipeline with its linear-output and display-output forms.
class TINTWORK_API ColorMapping {
public:
    void setPipeline(ColorMappingPipeline pipeline);

    ColorMappingPipeline pipeline;
    ColorMappingPipeline linearPipeline;
    ColorMappingPipeline displayPipeline;
    // Whichever of the two forms is not the pipeline itself.
    ColorMappingPipeline convertedPipeline;
    // Per curves operator id, what feeds it; -1: the whole display pipeline.
    FlatMap<int32_t, ColorMappingPipeline> curvesInputPipelines;
};

// The stored form: a model "application/vnd.morvek.brevik.color-mapping", version 20220120, with
// one deflated stream "pipeline" holding the reference to the last operator.
TINTWORK_API void serializePipelineToStream(ConstColorMappingPipeline pipeline,
                                            Io::SeekableBinaryOutputStream& stream);
TINTWORK_API String serializePipelineToString(ConstColorMappingPipeline pipeline);
// Retired operators are removed, and message then names them. A chain that loops throws
// Exception with corruptedPipelineMessage().
TINTWORK_API ColorMappingPipeline deserializePipelineFromStream(Io::SeekableBinaryInputStream& stream,
                                                                String& message);
// The empty text is the default pipeline; text that is not Base64 throws corruptedPipelineMessage().
TINTWORK_API ColorMappingPipeline deserializePipelineFromString(const String& text, String& message);

}  // namespace Verrin
