// Test support of the gizmo tests over a few boxes: the stage the boxes are added to, the boxes
// found again in the loaded tree, and the pixel a world point lands on through the gizmo camera.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "platform/os/scratch_folder_for_tests.h"
#include "src/renderer/kernel_core_fixture_test.h"
#include "src/scene/gizmo_manager.h"
#include "src/scene/scene_object_tree.h"

namespace nebx::testing {

// The cube sample cut before its cube's node, its view 20 above the origin looking down; empty
// when the sample cannot be read.
inline std::string cubeSampleStage() {
    std::string s = kxos::fileContent("../../samples/cube.tsscene");
    const size_t node = s.find("Node cube@node");
    if (node == std::string::npos) return {};
    s.resize(node);
    const size_t view = s.find("transform=Transform(", s.find("RenderView"));
    const size_t end = s.find('\n', view);
    s.replace(
        view, end - view,
        "transform=Transform(Matrix(Vector(1, 0, 0), Vector(0, 1, 0), Vector(0, 0, 1)), Vector(0, 0, 20));");
    return s;
}

// The instanced object named `name`, or -1.
inline int32_t instancedObject(const SceneObjectTree& tree, const std::string& name) {
    int32_t found = -1;
    for (int32_t o = 0; o < tree.count(); ++o)
        if (tree.objects[o].instanceId >= 0 && tree.objectName(o).c_str() == name) found = o;
    return found;
}

// The pixel of world point p through the camera of a square render `size` wide.
inline void gizmoPixelOf(const GizmoCamera& c, int32_t size, const double p[3], int32_t& x, int32_t& y) {
    const double rel[3] = {p[0] - c.position[0], p[1] - c.position[1], p[2] - c.position[2]};
    const double depth = -(rel[0] * c.back[0] + rel[1] * c.back[1] + rel[2] * c.back[2]);
    const double texel = std::tan(c.fov / 2) / (size / 2);
    x = int32_t(std::lround(size / 2 + (rel[0] * c.right[0] + rel[1] * c.right[1] + rel[2] * c.right[2]) /
                                           depth / texel));
    y = int32_t(
        std::lround(size / 2 - (rel[0] * c.up[0] + rel[1] * c.up[1] + rel[2] * c.up[2]) / depth / texel));
}

// A core of a square render with boxes on the cube sample's stage: the scene is written to a
// scratch file (removed at the end), loaded and rendered once, and box i found as box_i@node.
class GizmoBoxesTest : public KernelCoreTest {
protected:
    GizmoBoxesTest(int32_t size, int32_t boxCount, const char* fileName)
        : KernelCoreTest(size, size), boxes(size_t(boxCount), -1), m_fileName(fileName) {}
    void SetUp() override {
        KernelCoreTest::SetUp();
        buildCore(1);
        ASSERT_TRUE(core && core->scene());
        path = ::testing::TempDir() + m_fileName + std::to_string(getpid()) + ".tsscene";
        ASSERT_TRUE(writeScene());
        SceneLoadOptions options;
        ASSERT_TRUE(core->loadScene(path.c_str(), -1, options, nullptr));
        ASSERT_TRUE(core->setRenderSize(coreWidth, coreHeight));
        ASSERT_EQ(core->renderFrame(0, nullptr, nullptr), kFrameRendered);
        core->waitForDevices();
        scene = core->scene();
        g = scene->gizmos();
        for (size_t i = 0; i < boxes.size(); ++i) {
            const std::string name = "box_" + std::to_string(i) + "@node";
            boxes[i] = instancedObject(scene->objectTree(), name);
            ASSERT_GE(boxes[i], 0) << name;
        }
    }
    void TearDown() override {
        std::remove(path.c_str());
        KernelCoreTest::TearDown();
    }
    // The node of box i, written after the stage.
    virtual std::string boxNode(int32_t i) const = 0;
    // The pixel of a world point with the manager's camera.
    void pixelOf(const double p[3], int32_t& x, int32_t& y) const {
        gizmoPixelOf(g->camera, coreWidth, p, x, y);
    }

    std::string path;
    Scene* scene = nullptr;
    GizmoManager* g = nullptr;
    std::vector<int32_t> boxes;

private:
    bool writeScene() const {
        std::string s = cubeSampleStage();
        if (s.empty()) return false;
        for (size_t i = 0; i < boxes.size(); ++i) s += boxNode(int32_t(i));
        std::ofstream out(path);
        out << s;
        return bool(out);
    }

    std::string m_fileName;
};

}  // namespace nebx::testing
