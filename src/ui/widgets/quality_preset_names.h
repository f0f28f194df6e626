// The names of the render-quality presets by index, kept by the main window. Not translated:
// they are data labels and also the member names of the presets' JSON file.
#pragma once

#include <QString>

namespace kestrix {

constexpr int kQualityPresetCount = 5;
constexpr int kCustomQualityPreset = 4;

// "Low", "Medium", "High", "Ultra", "Custom" for 0 to 4; an empty string otherwise.
inline QString qualityPresetName(int preset) {
    static const char* const names[kQualityPresetCount] = {"Low", "Medium", "High", "Ultra", "Custom"};
    return preset >= 0 && preset < kQualityPresetCount ? QString::fromLatin1(names[preset]) : QString();
}

}  // namespace kestrix
