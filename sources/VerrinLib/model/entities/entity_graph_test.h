// Building small entity graphs out of the test scene entities: each scene refers to its children
// through its "targets" list.
#pragma once

#include <initializer_list>
#include <string>
#include <vector>

#include "sources/VerrinLib/model/dataObjects/list_value.h"
#include "sources/VerrinLib/model/entities/entity_classes_test.h"

namespace kestrix::testing {

inline void setTestTargets(Verrin::Entity& entity,
                           const std::vector<Verrin::EntityHolder<Verrin::Entity>>& targets) {
    using Verrin::GenericProperty;
    entity.getData()->mutateProperty(Verrin::String(u"targets"), [&](GenericProperty& p) {
        static_cast<Verrin::DataObjects::ListValue*>(p.getMutableValue())
            ->resize(static_cast<int64_t>(targets.size()), nullptr);
    });
    for (size_t i = 0; i < targets.size(); ++i) {
        const std::string index = std::to_string(i);
        const std::u16string path = u"targets[" + std::u16string(index.begin(), index.end()) + u"]";
        entity.getData()->mutateProperty(Verrin::String(path.c_str()),
                                         [&](GenericProperty& p) { p.setValue(targets[i]); });
    }
}

// A scene named name.
inline Verrin::EntityHolder<Verrin::Entity> makeNamedScene(const char16_t* name) {
    Verrin::EntityHolder<Verrin::Entity> scene(TestSceneEntity::make());
    scene->getData()->mutateProperty(Verrin::String(u"name"),
                                     [&](Verrin::GenericProperty& p) { p.setValue(Verrin::String(name)); });
    return scene;
}

// A lists B and C, which both list D: a diamond of named scenes.
struct TestDiamond {
    Verrin::EntityHolder<Verrin::Entity> a = makeNamedScene(u"A"), b = makeNamedScene(u"B"),
                                         c = makeNamedScene(u"C"), d = makeNamedScene(u"D");
    TestDiamond() {
        setTestTargets(*a, {b, c});
        setTestTargets(*b, {d});
        setTestTargets(*c, {d});
    }
};

}  // namespace kestrix::testing
