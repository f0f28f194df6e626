// Writes the seeds of the live-link fuzz targets with our own change-buffer writer: the
// render sample as sent after an activation, and the edits a host sends later; and parameter
// values of every kind. Usage: live_link_fuzz_seeds <tests/data/fuzz folder>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

#include "platform/zelk/change_buffer.h"
#include "platform/zelk/param_value_layout.h"
#include "platform/zelk/value.h"
#include "platform/zelk/zelk_plugin.h"
#include "platform/zelk/zelk_scene.h"
#include "sdkutils/base/plugin_manager.h"

using namespace TsUtils;

namespace {

// True only when all bytes were written and the close succeeded too, as buffered data may reach
// the disk only then. The close stands first in the return so that the file is closed even after a
// short write. An existing file is replaced; a missing folder is not created and gives false.
bool save(const std::string& path, const std::string& bytes) {
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return false;
    const bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    return std::fclose(f) == 0 && ok;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <tests/data/fuzz folder>\n", argv[0]);
        return 2;
    }
    const std::string root = argv[1];
    DefaultPluginManager manager;
    // A module that doesn't load ends the run before any seed is written.
    if (!manager.loadLibrary(PLUGSHELLS_MODULE, nullptr, nullptr)) return 1;
    LocalPluginManager* plugins = newLocalPluginManager(&manager);
    bool ok = true;
    {
        // The scene refers to the plugin manager, so this block ends its life before the manager
        // is deleted below.
        ZelkScene host(*plugins);
        ErrorCode err;
        // A true result from parse means failure.
        if (host.parse(err, KESTRIX_SAMPLES_DIR "/render_sample.tsscene", nullptr)) return 1;
        const std::string folder = root + "/change_buffer_fuzzer/";
        ChangeBufferWriter w;
        w.writeScene(host);
        // With &= each save still runs after an earlier one has failed, and a single failure keeps
        // ok false to the end.
        ok &= save(folder + "sample_scene", w.take(1));
        // The edits below name plugins by these ids. The sample scene must hold both names, as the
        // look-ups are dereferenced at once.
        const uint64_t brdf = host.findPlugin("red_brdf")->getPluginID();
        const uint64_t cube = host.findPlugin("cube@node")->getPluginID();
        w.setParameter(brdf, "color", ZelkValue::fromColor({0.1f, 0.1f, 0.8f}));
        w.changeComplete();
        ok &= save(folder + "edit_colour", w.take(2));
        const double offset[3] = {1.5, 0, 1};
        w.setParameter(cube, "transform", ZelkValue::fromTransform(Matrix::identity(), offset));
        w.changeComplete();
        ok &= save(folder + "edit_moved_node", w.take(3));
        PluginDesc* nodeType = host.findPlugin("cube@node")->getPluginDesc();
        w.deletePlugin(cube);
        // The new plugin takes the old name under a fresh id. Were cube 5, the buffer would delete
        // 5, make 105 and then name 105 and 106 in the replacement.
        w.newPlugin(nodeType->getTypeID(), cube + 100, "cube@node");
        w.replaced(cube + 100, cube + 101);
        w.changeComplete();
        ok &= save(folder + "edit_deleted_and_made_again", w.take(4));
        w.appendFile("samples/render_sample.tsscene");
        w.changeComplete();
        ok &= save(folder + "edit_appended_file", w.take(5));
    }
    {
        const std::string folder = root + "/param_value_fuzzer/";
        SharedArray<Vector> vectors;
        vectors.allocate(2);
        vectors[1] = Vector{1, 2, 3};
        ZelkValue mixed = ZelkValue::list();
        mixed.append(ZelkValue::fromInt(3));
        mixed.append(ZelkValue::fromString("text"));
        const double offset[3] = {1, 2, 3};
        // Each key doubles as the seed's file name.
        const std::pair<const char*, ZelkValue> values[] = {
            {"int", ZelkValue::fromInt(7)},
            {"colour", ZelkValue::fromColor({0.8f, 0.1f, 0.1f})},
            {"transform", ZelkValue::fromTransform(Matrix::identity(), offset)},
            {"string", ZelkValue::fromString("a string")},
            {"vector_list", ZelkValue::fromVectorArray(vectors)},
            {"mixed_list", mixed},
        };
        for (const auto& [name, value] : values) {
            std::string bytes;
            ZelkParameterType type;
            if (!encodeParamValue(value, bytes, type)) return 1;
            const int32_t t = int32_t(type);
            // The seed is the type as four bytes in the machine's own order, then the encoded
            // value: 12 encoded bytes make a file of 16. The explicit length of 4 matters, since a
            // small type number has zero bytes that would end a C string early.
            ok &= save(folder + name, std::string(reinterpret_cast<const char*>(&t), 4) + bytes);
        }
    }
    // Plugins go first, then the manager that made them; the default manager it was built on is a
    // local and outlives both.
    plugins->deleteAllPlugins();
    deletePluginManager(plugins);
    return ok ? 0 : 1;
}
