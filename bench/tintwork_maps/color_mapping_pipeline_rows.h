// The pipeline and LUT-operator rows of tintwork_maps, registered after the library started.
#pragma once

namespace kestrix::bench {

void registerColorMappingPipelineRows(int processors);

}  // namespace kestrix::bench
