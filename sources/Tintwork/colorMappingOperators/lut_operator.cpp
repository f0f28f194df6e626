/*
 * Ties the operator's stored settings to the table that does the work. Preparation gathers the
 * settings and the context's gamma, reloads the table only when they differ from the last attempt,
 * and reports a failure through the context's message handler if there is one. Mapping and
 * unmapping just use the table as the last preparation left it, so a changed setting has no effect
 * until the next one.
 */
#include <cmath>

#include "sources/Tintwork/colorMappingOperators/lut.h"
#include "sources/VerrinLib/io/file_system.h"
#include "sources/VerrinLib/io/standard_paths.h"
#include "sources/VerrinLib/io/virtual_file_system.h"

namespace Verrin {

Io::Path findDefaultLut(const Io::Path& folder) {
    // The order here expresses no preference between the formats: a folder with b.cube and a.3dl
    // yields a.3dl.
    const String extensions[] = {String(u"cube"), String(u"3dl")};
    const Stack<Io::Path> files = Io::getFiles(folder, ArrayView<const String>(extensions));
    if (!files.empty()) return files[0];
    return folder / String(u"Error-Missing-Default-LUTs.cube");
}

const Io::Path& getDefaultLutPath() {
    // Without an installation folder the name alone stands, and its load reports it missing.
    static const Io::Path s_path = [] {
        const Io::StandardPaths::Result bundle = Io::StandardPaths::lutBundle();
        return findDefaultLut(bundle ? bundle.value() : Io::Path());
    }();
    return s_path;
}

LutOperator::LutOperator()
    : UnaryColorMappingOperator(ColorMappingSpace::Linear, ColorMappingSpace::Linear,
                                ColorMappingCategory::FinalLook) {
    if (getData()) writeProperty(*getData(), u"path", getDefaultLutPath());
}

Rgb LutOperator::mapImpl(const Rgb& color, Pixel) const { return m_lut.map(color); }

Rgb LutOperator::unmapImpl(const Rgb& color, Flags<ColorMappingExclude> exclude) const {
    return exclude.has(ColorMappingExclude::Lut) ? color : m_lut.unmap(color);
}

void LutOperator::prepareForApplicationImpl(const ColorMappingContext& context) {
    // Below this an opacity or gamma change is a slider's jitter, not worth a reload.
    constexpr float kTolerance = 0.0001f;
    const GenericDataObject& data = *getData();
    Flags<Lut::Params> flags = Flags<Lut::Params>(Lut::Params::ApplyGamma) | Lut::Params::BuildInverse |
                               Lut::Params::ParallelizeParsing;
    if (readProperty<bool>(data, u"logarithmic")) flags.set(Lut::Params::ConvertToLog);
    if (isActive(context)) flags.set(Lut::Params::Enabled);
    const Io::Path path = readProperty<Io::Path>(data, u"path");
    const float opacity = readProperty<float>(data, u"opacity");
    // Compared with the values last loaded, not last seen, so small steps add up: after loading at
    // 0.5, an opacity of 0.50005 is ignored but 0.5002 reloads.
    if (m_loaded && m_loaded->path == path && std::fabs(m_loaded->opacity - opacity) <= kTolerance &&
        m_loaded->flags == flags && std::fabs(m_loaded->gamma - context.gamma) <= kTolerance)
        return;
    // Recorded before the load, so that a failing file is not tried and reported again at each
    // preparation while the settings stay the same.
    m_loaded = Loaded{path, opacity, flags, context.gamma};
    const Lut::Result result = m_lut.initialize(path, opacity, flags, context.gamma, Io::getSystemVfs());
    if (result == Lut::Result::Success) return;
    const String& text = lutResultText(result);
    if (context.messageHandler)
        context.messageHandler(0, String(u"Error loading LUT file '") + path.nativeStr() + u"': \n" + text);
    writeProperty(*getData(), u"path", path);
}

}  // namespace Verrin
