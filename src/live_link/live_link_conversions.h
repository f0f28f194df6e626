// The import's converters as a live-link load and the per-frame sync use them: each plugin
// they convert gets its change record in the receiver (lights kind 1, node instances kind 2,
// materials kind 5), so that later changes of the plugin reach what it made.
#pragma once

#include "src/import/tsscene_loader.h"

namespace nebx {

class TamiroZelkDistributedRenderer;

// The base converters with node, light and material conversion recording into the receiver
// that the load's asset names (LoadedAsset::liveLinkObject).
TssceneConverters liveLinkConverters(const TssceneConverters& base);

// The converters the scene's import services give the loads; the defaults when it has none.
const TssceneConverters& sceneConverters(Scene& scene);

}  // namespace nebx
