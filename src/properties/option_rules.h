// The option tables' dependency rules (which options are enabled by which) and the one
// custom setter. Each rule is a change handler that recomputes its whole rule from the
// options object the changed property belongs to; properties outside an options object
// are left alone.
#pragma once

namespace nebx {

class Property;
class Variant;

// Renderer options.
void ruleGi(Property& property);
void ruleReflectionDepth(Property& property);
void ruleRefractionDepth(Property& property);
void ruleMaterialMaps(Property& property);
void ruleClamp(Property& property);
void ruleEmission(Property& property);
void ruleTermination(Property& property);
void ruleEnvironmentMode(Property& property);
void ruleClouds(Property& property);
void ruleEnvironmentError(Property& property);
void ruleFog1(Property& property);
void ruleFog2(Property& property);
void ruleScatterFog(Property& property);
void ruleLights(Property& property);
void ruleLightTree(Property& property);
void ruleReservoirSampling(Property& property);
void ruleAlwaysDisabled(Property& property);
void ruleAlwaysEnabled(Property& property);
void ruleAmbientOcclusion(Property& property);
void ruleLightCache(Property& property);
void ruleBackground(Property& property);
void ruleBackgroundError(Property& property);
void ruleClay(Property& property);
// Editor assignments of env_use_importance_sampling: switching it on turns "Clamp to 1" off.
void setEnvImportanceSampling(Property& property, const Variant& value);

// Post-process options.
void ruleAutoExposure(Property& property);
void ruleExposure(Property& property);
void ruleFilmic(Property& property);
void ruleLut(Property& property);
void ruleLutError(Property& property);
void ruleHsl(Property& property);
void ruleColorBalance(Property& property);
void ruleChromatic(Property& property);
void ruleSpatialFilter(Property& property);
void ruleBloom(Property& property);
void ruleHdr(Property& property);

}  // namespace nebx
