/*
 * Fills the combo box once, at construction, from a constant table, in the table's order.
 * Separators are items too, so an item's index is not its table row: the seven rows up to "UHD 8K"
 * take 0 to 6, a separator takes 7, and "PC Video", table row 7, is item 8.
 */
#include "src/ui/widgets/resolution_combo_box.h"

namespace kestrix {

namespace {

struct Preset {
    const char* label;
    int width, height;
    bool separatorAfter;
};

const Preset kPresets[] = {
    {"540p", 960, 540, false},
    {"HD 720p", 1280, 720, false},
    {"900p", 1600, 900, false},
    {"FHD 1080p", 1920, 1080, false},
    {"1440p", 2560, 1440, false},
    {"UHD 4K", 3840, 2160, false},
    {"UHD 8K", 7680, 4320, true},
    {"PC Video", 640, 480, false},
    {"NTSC", 720, 486, false},
    {"PAL", 720, 576, true},
    {"1K Super 35", 1024, 778, false},
    {"2K Super 35", 2048, 1556, false},
    {"4K Super 35", 4096, 3112, false},
    {"8K Super 35", 8192, 6224, true},
    {"1K Cinemascope", 1024, 436, false},
    {"2K Cinemascope", 2048, 871, false},
    {"4K Cinemascope", 4096, 1743, false},
    {"8K Cinemascope", 8192, 3486, true},
    {"1K DCP", 1024, 540, false},
    {"2K DCP", 2048, 1080, false},
    {"4K DCP", 4096, 2160, false},
    {"8K DCP", 8192, 4320, true},
    {"512 Square", 512, 512, false},
    {"1K Square", 1024, 1024, false},
    {"2K Square", 2048, 2048, false},
    {"4K Square", 4096, 4096, false},
};

}  // namespace

TamiroResolutionComboBox::TamiroResolutionComboBox(QWidget* parent) : TamiroComboBox(parent) {
    for (const Preset& p : kPresets) {
        // addItem stores the size under Qt::UserRole, the role sizeAt reads.
        addItem(QString::fromLatin1(p.label), QSize(p.width, p.height));
        if (p.separatorAfter) insertSeparator(count());
    }
}

// A separator or an index of -1 has no such data and yields the invalid QSize(-1, -1).
QSize TamiroResolutionComboBox::sizeAt(int index) const { return itemData(index, Qt::UserRole).toSize(); }

}  // namespace kestrix
