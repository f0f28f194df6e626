// The text map: a line of text repeated over the image plane of the render in a staggered
// pattern. The text is rendered once, at preparation, with the base library's font renderer (its
// own embedded faces, so the result does not depend on the machine's fonts); evaluation projects
// the shading point onto the image plane and reads the tile of the bitmap that covers it.
#pragma once

#include <cstdint>
#include <memory>

#include "sources/Tintwork/map.h"
#include "sources/Tintwork/tintwork_api.h"
#include "sources/VerrinLib/model/dataObjects/data_object.h"
#include "sources/VerrinLib/platform/font_renderer.h"
#include "sources/VerrinLib/string/string.h"

namespace Verrin {

class TINTWORK_API TextMap final : public IMap {
public:
    struct TINTWORK_API Data {
        DataObjects::DataObject<Data> group;
        DataObjects::Property<String> text;
        DataObjects::Property<Rgb> textColor;
        DataObjects::Property<Rgb> backgroundColor;
        DataObjects::Property<int32_t> fontSize;  // rendered at three times this point size
        Data();
    };

    // Rows as the renderer delivers them without its top-row setting: the text's bottom row
    // first. Empty when nothing was rendered.
    struct Impl {
        BitmapImpl<Rgb> bitmap;
        Rgb background;
    };

    // Scene data may hold any font size, and the bitmap's size grows with its square. Sizes
    // below 1 or above kMaxFontSize render nothing, and neither does a text whose bitmap would
    // hold more than kMaxBitmapPixels (64 MiB of pixels); fillBitmap refuses sizes above
    // kMaxFillPixels (256 MiB). An empty bitmap shows the background everywhere.
    static constexpr int32_t kMaxFontSize = 1000;
    static constexpr int64_t kMaxBitmapPixels = int64_t(1) << 22;
    static constexpr int64_t kMaxFillPixels = int64_t(1) << 24;
    // The renderer's padding around the text block, in pixels.
    static constexpr Pixel kMargin{20, 4};

    TextMap();
    ~TextMap() override;
    StringView getClassName() const override;
    EntityHolder<Entity> createInstance() const override;

    // x columns and y rows of the tiled text at image positions (column, row); prepares first.
    // Empty for a size without pixels or above kMaxFillPixels.
    BitmapImpl<Rgb> fillBitmap(Pixel size) const;

    // The tile of the bitmap at image-plane position (px, py); the background for an empty
    // bitmap. Any finite position reads a pixel of the bitmap.
    static Rgb tileLookup(const Impl& impl, float px, float py) noexcept;

    // The prepared record; null until the first preparation.
    const Impl* prepared() const noexcept { return m_impl.get(); }

private:
    KESTRIX_MAP_EVALUATIONS;

    Rgb colorAt(const IShadeContext& context) const;

    mutable std::unique_ptr<Impl> m_impl;
};

}  // namespace Verrin
