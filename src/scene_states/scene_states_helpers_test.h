// Small helpers that several scene-state test files share; one definition so the files can be
// compiled together.
#pragma once

#include <gtest/gtest.h>

#include <QString>

#include "src/scene/scene_objects.h"
#include "src/scene_states/scene_state_manager.h"
#include "src/scene_states/sub_state_category.h"

namespace nebx::testing {

inline const QString kNone = kNoneSubStateName;

// The five sub-state names of a state, in position order.
inline FiveNames five(const QString& lights, const QString& environment, const QString& materials,
                      const QString& objects, const QString& post) {
    return FiveNames{lights, environment, materials, objects, post};
}

// Compares the world matrices element by element.
inline void expectNear(const Transform& a, const Transform& b, float tolerance = 1e-5f) {
    float x[12], y[12];
    toWorld(a, x);
    toWorld(b, y);
    for (int k = 0; k < 12; ++k) EXPECT_NEAR(x[k], y[k], tolerance) << "element " << k;
}

}  // namespace nebx::testing
