/*
 * Supplies the interface's colours and measures how well two of them read against each other. The
 * palette and the accent map are function-local statics filled on the first call, so each later
 * call returns a reference to the same object. The palette is filled in two passes, first the
 * roles that differ between widget states, then those shared by all states.
 */
#include "src/ui/widgets/app_palette.h"

#include <QColor>
#include <QPalette>
#include <algorithm>
#include <cmath>

namespace kestrix {

namespace {

// The table rows in fillPalette fill these fields by position, so reordering them would silently
// swap colours.
struct GroupColours {
    QPalette::ColorGroup group;
    QColor windowText, button, light, dark, mid, text, brightText, base, window;
};

void fillPalette(QPalette& p) {
    const QColor grey(130, 130, 130);
    const QColor white(255, 255, 255);
    // One group to a line.
    // clang-format off
    const GroupColours groups[] = {
        {QPalette::Active, white, {59, 59, 59}, {71, 71, 71}, {28, 28, 28}, {39, 39, 39}, white, white,
         {39, 39, 39}, {39, 39, 39}},
        {QPalette::Inactive, white, {59, 59, 59}, {71, 71, 71}, grey, {39, 39, 39}, white, white, {39, 39, 39},
         {39, 39, 39}},
        {QPalette::Disabled, grey, grey, {71, 71, 71}, grey, {39, 39, 39}, grey, grey, {39, 39, 39},
         {39, 39, 39}},
    };
    // clang-format on
    for (const GroupColours& g : groups) {
        p.setColor(g.group, QPalette::WindowText, g.windowText);
        p.setColor(g.group, QPalette::Button, g.button);
        p.setColor(g.group, QPalette::Light, g.light);
        p.setColor(g.group, QPalette::Dark, g.dark);
        p.setColor(g.group, QPalette::Mid, g.mid);
        p.setColor(g.group, QPalette::Text, g.text);
        p.setColor(g.group, QPalette::BrightText, g.brightText);
        p.setColor(g.group, QPalette::Base, g.base);
        p.setColor(g.group, QPalette::Window, g.window);
    }
    // Between button and light, as Qt would derive it: left unset, it stayed the light grey of
    // Qt's default palette, which a home-screen tile selected before takes as its background.
    p.setColor(QPalette::Midlight, QColor(65, 65, 65));
    // Without a group argument setColor writes the active, inactive and disabled groups alike.
    // These calls must stay after the loop, or its values would replace theirs for a role set in
    // both.
    p.setColor(QPalette::Highlight, QColor(122, 183, 210));
    p.setColor(QPalette::HighlightedText, Qt::black);
    p.setColor(QPalette::AlternateBase, QColor(83, 164, 198));
    p.setColor(QPalette::ToolTipBase, QColor(122, 183, 210));
    p.setColor(QPalette::ToolTipText, Qt::black);
    p.setColor(QPalette::PlaceholderText, QColor(130, 130, 130));
    p.setColor(QPalette::Link, QColor(122, 183, 210));
    p.setColor(QPalette::LinkVisited, QColor(83, 164, 198));
    p.setColor(QPalette::BrightText, QColor(82, 82, 82));
}

}  // namespace

const QPalette& appPalette() {
    static QPalette palette;
    static bool filled = false;
    if (!filled) {
        fillPalette(palette);
        filled = true;
    }
    return palette;
}

const QMap<int, QColor>& accentColors() {
    static QMap<int, QColor> colours;
    static bool filled = false;
    if (!filled) {
        // The keys do not run from bad to good as figureColor's levels do: here 1 is the red and 2
        // the green.
        colours.insert(0, QColor(215, 152, 49));
        colours.insert(1, QColor(231, 69, 73));
        colours.insert(2, QColor(142, 185, 85));
        colours.insert(3, QColor(227, 187, 76));
        filled = true;
    }
    return colours;
}

QColor figureColor(int level) {
    // The red is the accent red lightened: the deeper (225, 22, 28) read at 3.1:1.
    static const QColor colours[4] = {{235, 101, 105}, {243, 113, 43}, {243, 184, 48}, {144, 191, 87}};
    // A level out of range takes the nearest end: -1 gives the red, 7 the green.
    return colours[std::clamp(level, 0, 3)];
}

double contrastRatio(const QColor& a, const QColor& b) {
    const auto luminance = [](const QColor& c) {
        // Undoes the sRGB encoding of a channel from 0 to 1, since the weights below, which add up
        // to 1, hold for linear light only.
        const auto linear = [](double v) {
            return v <= 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
        };
        return 0.2126 * linear(c.redF()) + 0.7152 * linear(c.greenF()) + 0.0722 * linear(c.blueF());
    };
    const double la = luminance(a), lb = luminance(b);
    // Taking the larger luminance on top makes the order of the arguments irrelevant, and the 0.05
    // keeps black from dividing by zero. White on the window's (39, 39, 39), luminance about
    // 0.020, gives 1.05 / 0.070, about 14.9.
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

}  // namespace kestrix
