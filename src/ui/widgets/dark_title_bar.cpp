/*
 * Finds a top-level widget's native window and sets a four-byte flag on it, trying a second
 * attribute number whenever the first call returns anything but kWindowAttributeOk.
 */
#include "src/ui/widgets/dark_title_bar.h"

#include <QWidget>
#include <cstdint>

#include "platform/os/window_attributes.h"

namespace kestrix {

void setDarkTitleBar(WId window) {
    const int32_t on = 1;
    if (kxos::setWindowAttribute(uint64_t(window), kxos::kWindowAttributeDarkMode, &on, sizeof on) !=
        kxos::kWindowAttributeOk)
        kxos::setWindowAttribute(uint64_t(window), kxos::kWindowAttributeDarkModeBefore20H1, &on, sizeof on);
}

void setDarkTitleBar(QWidget* topLevel) {
    if (!topLevel || !topLevel->isWindow()) return;
    setDarkTitleBar(topLevel->winId());
}

}  // namespace kestrix
