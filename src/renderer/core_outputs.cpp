#include "src/renderer/tamiro_core.h"

namespace nebx {

void TamiroCore::setOutputFlags(uint32_t, bool) {}

bool TamiroCore::isOutputDisabled(int32_t, const uint32_t*) const { return false; }

bool TamiroCore::hasOutputResources() const { return true; }

bool TamiroCore::createOutputResources() { return true; }

void TamiroCore::updateEnvironment() {}

void TamiroCore::updateImportanceMap() {}

void TamiroCore::loadLut() {}

void TamiroCore::resetAccumulation(bool, bool) {}

bool TamiroCore::loadScene(const char*, int32_t, const SceneLoadOptions&, SceneLoadResult*) { return false; }

bool TamiroCore::finishLoading(int32_t, bool) { return false; }

}  // namespace nebx
