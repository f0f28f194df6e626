// The colour picker: a pop-up beside a colour swatch in which the user edits one linear colour
// through a saturation/value map with its hue strip, R/G/B/H/S/V/K rows, white-balance presets,
// the colour it opened with and the twenty colours committed last. Every change is emitted at
// once; the picker closes (and commits to the recent colours) when the focus leaves it.
#pragma once

#include <QColor>
#include <QList>
#include <QSharedPointer>
#include <memory>

#include "src/ui/widgets/spin_box.h"
#include "src/ui/widgets/tool_dialog.h"

class QComboBox;
class QStackedWidget;
namespace TsUtils {
class ColorTemperatureTable;
}

namespace kestrix {

class BlackBodyFunc;
class ColorFunction;
class ColorFunction_OneChannel;
class TamiroColorMap;
class TamiroColorSlider;
class TamiroColorSquareButton;

class TamiroColorPicker : public TamiroToolDialog {
    Q_OBJECT

public:
    static constexpr int kRecentCount = 20;

    TamiroColorPicker(const QColor& initial, QWidget* parent);
    ~TamiroColorPicker() override;

    // Process-wide: shared by every picker, never saved.
    static int rememberedColorSpace();
    static int rememberedRange();
    static const QList<QColor>& recentColors();
    // Tests start from a clean slate.
    static void resetSharedState();

    const float kelvinMin = 1000.0f;
    const float kelvinMax = 15000.0f;

    QComboBox* colourSpaceCombo;
    QComboBox* rangeCombo;
    TamiroDoubleSpinBox* redField;
    TamiroDoubleSpinBox* greenField;
    TamiroDoubleSpinBox* blueField;
    TamiroDoubleSpinBox* hueField;
    TamiroDoubleSpinBox* satField;
    TamiroDoubleSpinBox* valueField;
    TamiroDoubleSpinBox* kelvinField;
    TamiroIntSpinBox* redInt;
    TamiroIntSpinBox* greenInt;
    TamiroIntSpinBox* blueInt;
    TamiroIntSpinBox* hueInt;
    TamiroIntSpinBox* satInt;
    TamiroIntSpinBox* valueInt;
    TamiroColorSlider* redSlider;
    TamiroColorSlider* greenSlider;
    TamiroColorSlider* blueSlider;
    TamiroColorSlider* hueSlider;
    TamiroColorSlider* satSlider;
    TamiroColorSlider* valueSlider;
    TamiroColorSlider* kelvinSlider;
    QStackedWidget* stacks[6];
    TamiroColorMap* colourMap;
    TamiroColorSlider* hueStrip;
    TamiroColorSquareButton* previousSwatch;
    TamiroColorSquareButton* currentSwatch;
    TamiroColorSquareButton* recentSwatches[kRecentCount];
    QComboBox* naturalPresetCombo;
    QComboBox* artificialPresetCombo;

    const QColor& initialColor() const { return m_initialColor; }
    // The six channel families in the order red, green, blue, hue, saturation, value.
    ColorFunction_OneChannel* channelFunction(int index) const { return m_channels[index].data(); }

Q_SIGNALS:
    // The colour now shown (linear).
    void colorChanged(QColor);

protected:
    void onFocusChanged(QWidget* old, QWidget* now) override;

private:
    // The constructor's steps.
    void createControls();
    void connectControls();
    void layOutControls();
    void emitColor(const QColor& color);
    void updateKelvin(const QColor& color);
    void applyPreset(QComboBox* combo, int index);
    void onColourSpaceChanged(int index);
    void onRangeChanged(int index);
    void fanOut(const QColor& color);
    bool displayMode() const;

    std::shared_ptr<TsUtils::ColorTemperatureTable> m_temperatureLookup;
    QSharedPointer<ColorFunction> m_rainbow;
    QSharedPointer<ColorFunction_OneChannel> m_channels[6];
    QSharedPointer<BlackBodyFunc> m_blackBody;
    QColor m_initialColor;
    bool m_emitting = false;
    bool m_acceptedHandled = false;
    bool m_presetApplied = false;
};

// Makes every colour swatch of the interface open this picker.
void installColorPicker();

}  // namespace kestrix
