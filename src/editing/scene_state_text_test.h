// Everything a scene-state manager and its store hold, as one text, for tests that compare
// the whole state before and after an edit. The store's note of the sub-state it applied last
// is left out: it only spares applying values that are already live.
#pragma once

#include <cstdio>
#include <string>

#include "src/properties/property.h"
#include "src/properties/property_description.h"
#include "src/scene_states/scene_state_manager.h"
#include "src/scene_states/sub_state_store.h"

namespace nebx::testing {

// Renders a manager and its store as plain text, so that two states compare as two strings and a
// failed comparison shows the differing part. sceneStatesText prints the states, then a line per
// category, then the stored and current values of the store. It leans on the describe overloads
// for single values and maps, and on describeNamed for the tables of named sub-states. Floats are
// printed with limited precision, so smaller differences do not show.
inline std::string text(const QString& s) { return s.toStdString(); }

// The type number leads, so equal contents under different types still differ. A value that is not
// a string prints four floats whatever its type, with %g's six significant digits: 0.1234567 gives
// 0.123457.
inline std::string describe(const Variant& v) {
    std::string out = std::to_string(int(v.type())) + ":";
    if (v.type() == VariantType::String) return out + v.string().c_str();
    // A float takes at most 12 characters here, as in -1.23457e+38, so four of them, three commas
    // and the terminator need 52 bytes.
    char buf[96];
    std::snprintf(buf, sizeof buf, "%g,%g,%g,%g", v.floats()[0], v.floats()[1], v.floats()[2], v.floats()[3]);
    return out + buf;
}

inline std::string describe(const PropertyValueMap& map) {
    std::string out = "{";
    // Only the property's name is printed: the same property of two lights gives the same key, and
    // just its place in the map's order tells them apart.
    for (const auto& [key, value] : map) out += std::string(key->description().name.c_str()) + "=" + describe(value) + " ";
    return out + "}";
}

inline std::string describe(const Transform& t) {
    float f[12];
    t.toRowMajor3x4(f);
    std::string out;
    char buf[24];
    // Rounded: objects moved there and back may differ in the last bits.
    for (float x : f) {
        // Adding 0.0 turns a negative zero into a positive one, which would otherwise print as
        // -0.0000 and differ from 0.0000.
        std::snprintf(buf, sizeof buf, "%.4f,", double(x) + 0.0);
        out += buf;
    }
    return out;
}

inline std::string describe(const SharedMaterialAssignments& table) {
    // An absent table and an empty one, which prints as [], must not compare equal.
    if (!table) return "null";
    std::string out = "[";
    for (const MaterialAssignmentEntry& e : table->entries)
        out += std::string(e.name.c_str()) + "/" + std::to_string(e.objectIndex) + "/" +
               std::to_string(e.directMaterial) + "/" + std::to_string(e.subtreeMaterial) + " ";
    return out + "]";
}

// A sub-state holding nothing still prints its name, so emptying one and erasing one give
// different texts.
template <class T, class F>
std::string describeNamed(const SubStateStore::Named<T>& named, F&& each) {
    std::string out;
    for (const auto& [name, value] : named) out += text(name) + ":" + each(value) + "; ";
    return out;
}

inline std::string sceneStatesText(const SceneStateManager& manager) {
    const SubStateStore& store = manager.store;
    std::string s = "state=" + text(manager.currentStateName) + "\n";
    for (const NameSceneStatePair& st : manager.states) {
        s += "  " + text(st.name) + ":";
        for (const QString& n : st.subStates) s += " " + text(n);
        s += "\n";
    }
    // Flags are printed as the raw number, so a change of a single bit shows even when no value
    // changed.
    for (int32_t c = 0; c < kSubStateCategoryCount; ++c) {
        const auto cat = SubStateCategory(c);
        s += "cat" + std::to_string(c) + " current=" + text(manager.currentName(cat)) +
             " flags=" + std::to_string(store.flags(cat)) +
             " names=" + text(manager.names(cat).join("|")) + "\n";
    }
    auto props = [](const PropertyValueMap& m) { return describe(m); };
    auto transforms = [](const ObjectTransformMap& m) {
        std::string out;
        for (const auto& [i, t] : m) out += std::to_string(i) + "=" + describe(t) + " ";
        return out;
    };
    auto visibility = [](const ObjectVisibilityMap& m) {
        std::string out;
        for (const auto& [i, v] : m) out += std::to_string(i) + "=" + std::to_string(v) + " ";
        return out;
    };
    auto pivots = [](const ObjectPivotMap& m) {
        std::string out;
        char buf[64];
        for (const auto& [i, p] : m) {
            std::snprintf(buf, sizeof buf, "%d=%.4f,%.4f,%.4f ", i, p[0], p[1], p[2]);
            out += buf;
        }
        return out;
    };
    s += "lights " + describeNamed(store.lightSubStates, props) + " now " + describe(store.currentLights) + "\n";
    s += "env " + describeNamed(store.environmentSubStates, props) + " now " +
         describe(store.currentEnvironment) + "\n";
    s += "post " + describeNamed(store.postSubStates, props) + " now " + describe(store.currentPost) + "\n";
    s += "mtl " + describeNamed(store.materialRenderOptionSubStates, props) + " now " +
         describe(store.currentMaterialRenderOptions) + "\n";
    // The lambda is needed because describe is overloaded and its bare name could not be deduced
    // as F. This line has stored tables only, with no current values after them.
    s += "assign " +
         describeNamed(store.materialAssignmentSubStates, [](const SharedMaterialAssignments& t) {
             return describe(t);
         }) +
         "\n";
    s += "transforms " + describeNamed(store.transformSubStates, transforms) + " now " +
         transforms(store.currentTransforms) + "\n";
    s += "visibility " + describeNamed(store.visibilitySubStates, visibility) + " now " +
         visibility(store.currentVisibility) + "\n";
    s += "pivots " + describeNamed(store.pivotSubStates, pivots) + " now " + pivots(store.currentPivots) + "\n";
    return s;
}

}  // namespace nebx::testing
