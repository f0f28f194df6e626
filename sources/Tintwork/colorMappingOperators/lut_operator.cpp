#include "sources/Tintwork/colorMappingOperators/lut.h"
#include "sources/Tintwork/entity_registration.h"
#include "sources/VerrinLib/io/file_system.h"
#include "sources/VerrinLib/io/standard_paths.h"

namespace Verrin {

Io::Path findDefaultLut(const Io::Path& folder) {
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

// Not registered by name until it applies tables; the name is the one registration will give.
StringView LutOperator::getClassName() const { return StringView(u"Morvek.LutOperator"); }

EntityHolder<Entity> LutOperator::createInstance() const { return EntityRegistration<LutOperator>::make(); }

Rgb LutOperator::mapImpl(const Rgb& color, Pixel) const { return color; }

Rgb LutOperator::unmapImpl(const Rgb& color, Flags<ColorMappingExclude>) const { return color; }

void LutOperator::prepareForApplicationImpl(const ColorMappingContext&) {}

}  // namespace Verrin
