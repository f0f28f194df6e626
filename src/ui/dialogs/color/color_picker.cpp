/*
 * Shows one colour in many controls at once and keeps them in step. An edit ends up as a colour in
 * emitColor(), which emits colorChanged; the picker's own fanOut() then writes that colour into
 * the controls, and what they emit in reply is dropped while m_emitting is set. The colour passed
 * around stays linear, and the red, green, blue and value fields convert it when sRGB is chosen.
 * Colour space, range and recent colours sit in one state shared by all pickers, so the next
 * picker opens as the last one was left.
 */
#include "src/ui/dialogs/color/color_picker.h"

#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QStackedWidget>
#include <QVBoxLayout>
#include <algorithm>
#include <functional>
#include <utility>

#include "sdkutils/base/colour_spaces.h"
#include "src/ui/dialogs/color/color_functions.h"
#include "src/ui/widgets/color_widgets.h"
#include "src/ui/widgets/separators.h"
#include "src/ui/widgets/styled_controls.h"

namespace kestrix {

namespace {

// Used both to lay out the recent swatches and for the arrow keys, so that Up and Down move by one
// visible row.
constexpr int kRecentColumns = 10;

// The two numbers are combo box indexes: 0 is linear and 0.0 - 1.0, 1 is sRGB and 0 - 255. The
// recent colours run from newest to oldest, without duplicates and with at most kRecentCount
// entries.
struct SharedPickerState {
    int colourSpace = 0;
    int range = 0;
    QList<QColor> recent;
};

SharedPickerState& shared() {
    static SharedPickerState state;
    return state;
}

struct Preset {
    const char* text;
    float kelvin;
};

// QT_TRANSLATE_NOOP only marks the text for translation; tr() looks it up when the combo box is
// filled. The context must stay the class name that tr() uses, or the lookup finds nothing.
const Preset kNaturalPresets[] = {
    {QT_TRANSLATE_NOOP("TamiroColorPicker", "Clear Sky"), 12000},
    {QT_TRANSLATE_NOOP("TamiroColorPicker", "Clear Sky, Shade"), 8000},
    {QT_TRANSLATE_NOOP("TamiroColorPicker", "Cloudy Sky"), 6500},
    {QT_TRANSLATE_NOOP("TamiroColorPicker", "Noon Sunlight"), 5300},
    {QT_TRANSLATE_NOOP("TamiroColorPicker", "2h After Sunrise"), 4500},
    {QT_TRANSLATE_NOOP("TamiroColorPicker", "1h After Sunrise"), 3500},
    {QT_TRANSLATE_NOOP("TamiroColorPicker", "Sunrise/Sunset"), 2000},
};

const Preset kArtificialPresets[] = {
    {QT_TRANSLATE_NOOP("TamiroColorPicker", "Fluorescent: \"Daylight\""), 6500},
    {QT_TRANSLATE_NOOP("TamiroColorPicker", "Fluorescent: Day White"), 5000},
    {QT_TRANSLATE_NOOP("TamiroColorPicker", "Fluorescent: White"), 4200},
    {QT_TRANSLATE_NOOP("TamiroColorPicker", "Fluorescent: Warm White"), 3500},
    {QT_TRANSLATE_NOOP("TamiroColorPicker", "Incandescent"), 3000},
    {QT_TRANSLATE_NOOP("TamiroColorPicker", "Candlelight"), 2000},
};

// With three decimals the spin box rounds what it is given: 0.2126 becomes 0.213. The rounded
// number must therefore not flow back into the colour, which the guard in emitColor() ensures.
TamiroDoubleSpinBox* unitField(QWidget* parent) {
    auto* field = new TamiroDoubleSpinBox(parent);
    field->setRange(0.0, 1.0);
    field->setSingleStep(0.001);
    field->setDecimals(3);
    return field;
}

TamiroIntSpinBox* byteField(QWidget* parent, int maximum) {
    auto* field = new TamiroIntSpinBox(parent);
    field->setRange(0, maximum);
    return field;
}

// Qt answers -1 for the hue of a colour without one; the fields show the lowest hue instead.
double hueOf(const QColor& c) { return std::max(0.0, double(c.hsvHueF())); }
int hueIntOf(const QColor& c) { return std::max(0, c.hsvHue()); }
// A grey as the map and the channel rows take it: at that lowest hue, so that they offer its
// colours and a saturation edit gives one, instead of greys only.
QColor withShownHue(const QColor& c) {
    // Saturation, value and alpha are carried over, so the colour looks the same; only the
    // undefined hue -1 becomes 0.
    return c.hsvHue() >= 0 ? c : QColor::fromHsvF(0.0, c.hsvSaturationF(), c.valueF(), c.alphaF());
}

// Swatches laid out in rows that are one Tab stop, as a group of buttons is: the arrow keys (and
// Home and End) move between them, Tab comes back to the one focused last, and Space or Enter
// takes its colour as a click does.
class SwatchGroup : public QObject {
public:
    // The group only watches the swatches and does not own them; its parent deletes it. The first
    // swatch starts as the Tab stop.
    SwatchGroup(QVector<TamiroColorSquareButton*> swatches, int columns,
                std::function<void(const QColor&)> take, QObject* parent)
        : QObject(parent), m_swatches(std::move(swatches)), m_columns(columns), m_take(std::move(take)) {
        for (TamiroColorSquareButton* swatch : m_swatches) swatch->installEventFilter(this);
        makeTabStop(0);
    }

    // Returning true consumes a key, false lets the swatch handle it. With 10 columns, Up on
    // swatch 13 goes to 3, and Up on 3 gives -7, which moves nothing but is still consumed. Left
    // on 10 goes to 9, the end of the row above.
    bool eventFilter(QObject* watched, QEvent* event) override {
        const int index = m_swatches.indexOf(qobject_cast<TamiroColorSquareButton*>(watched));
        if (index < 0) return false;
        if (event->type() == QEvent::FocusIn) makeTabStop(index);
        if (event->type() != QEvent::KeyPress) return false;
        const auto* key = static_cast<QKeyEvent*>(event);
        // Combinations with Shift, Ctrl or Alt are left alone. The keypad flag is masked out
        // because the keypad's arrows and Enter carry it.
        if (key->modifiers() & ~Qt::KeypadModifier) return false;
        int to = index;
        switch (key->key()) {
            case Qt::Key_Left:
                to = index - 1;
                break;
            case Qt::Key_Right:
                to = index + 1;
                break;
            case Qt::Key_Up:
                to = index - m_columns;
                break;
            case Qt::Key_Down:
                to = index + m_columns;
                break;
            case Qt::Key_Home:
                to = 0;
                break;
            case Qt::Key_End:
                to = int(m_swatches.size()) - 1;
                break;
            case Qt::Key_Space:
            case Qt::Key_Return:
            case Qt::Key_Enter:
                // An empty swatch holds an invalid colour and gives nothing. The key is consumed
                // even so, and Enter does not travel on to the dialog.
                if (m_swatches[index]->color().isValid()) m_take(m_swatches[index]->color());
                return true;
            default:
                return false;
        }
        // The focus change sends FocusIn to the new swatch, which comes back through this filter
        // and moves the Tab stop there.
        if (to >= 0 && to < m_swatches.size()) m_swatches[to]->setFocus(Qt::TabFocusReason);
        return true;
    }

private:
    // ClickFocus takes a swatch out of the Tab order but still lets a click or setFocus() reach
    // it.
    void makeTabStop(int index) {
        for (int i = 0; i < m_swatches.size(); ++i)
            m_swatches[i]->setFocusPolicy(i == index ? Qt::StrongFocus : Qt::ClickFocus);
    }

    QVector<TamiroColorSquareButton*> m_swatches;
    int m_columns;
    std::function<void(const QColor&)> m_take;
};

}  // namespace

int TamiroColorPicker::rememberedColorSpace() { return shared().colourSpace; }
int TamiroColorPicker::rememberedRange() { return shared().range; }
const QList<QColor>& TamiroColorPicker::recentColors() { return shared().recent; }
void TamiroColorPicker::resetSharedState() { shared() = SharedPickerState(); }

// The order matters. The colour functions must exist before the sliders that take them, and the
// preset boxes are filled before they are connected, so that their first item being selected
// applies no preset. The two remembered indexes are set after connecting, so an index of 1 runs
// its handler, while 0 is already current and emits nothing. The initial colour comes last and
// fills every field.
TamiroColorPicker::TamiroColorPicker(const QColor& initial, QWidget* parent)
    : TamiroToolDialog(false, false, parent), m_initialColor(initial) {
    m_temperatureLookup = std::make_shared<TsUtils::ColorTemperatureTable>();
    // Space 0, as in kelvinToColor() and m_blackBody below, so that a colour made from a
    // temperature is searched in the matching table.
    m_temperatureLookup->build(0);

    m_rainbow = QSharedPointer<ColorFunction>(new RainbowFunc);
    for (int i = 0; i < 6; ++i)
        m_channels[i] = QSharedPointer<ColorFunction_OneChannel>(
            new ColorFunction_OneChannel(ColorFunction_OneChannel::Channel(i)));
    m_blackBody = QSharedPointer<BlackBodyFunc>(new BlackBodyFunc(kelvinMin, kelvinMax, 0));

    createControls();
    connectControls();
    layOutControls();
    colourSpaceCombo->setCurrentIndex(shared().colourSpace);
    rangeCombo->setCurrentIndex(shared().range);
    emitColor(m_initialColor);
}

// The colour map and hue strip, the colour space and range choices, a field (float and
// integer) and slider per channel, the swatches and the temperature presets.
void TamiroColorPicker::createControls() {
    colourMap = new TamiroColorMap(this);
    colourMap->setFixedSize(242, 242);
    hueStrip = new TamiroColorSlider(false, Qt::Vertical, m_rainbow, this);
    hueStrip->setLength(colourMap->height());

    colourSpaceCombo = new QComboBox(this);
    colourSpaceCombo->addItem(tr("Linear (render)"));
    colourSpaceCombo->addItem(tr("sRGB (display)"));
    rangeCombo = new QComboBox(this);
    rangeCombo->addItem(QStringLiteral("0.0 - 1.0"));
    rangeCombo->addItem(QStringLiteral("0 - 255"));

    redField = unitField(this);
    greenField = unitField(this);
    blueField = unitField(this);
    hueField = unitField(this);
    satField = unitField(this);
    valueField = unitField(this);
    kelvinField = new TamiroDoubleSpinBox(this);
    kelvinField->setRange(kelvinMin, kelvinMax);
    kelvinField->setSingleStep(1.0);
    kelvinField->setDecimals(3);

    // The flag is true for the same four channels whose fields convert in sRGB mode: red, green,
    // blue and value.
    auto slider = [this](bool display, const QSharedPointer<ColorFunction>& f) {
        auto* s = new TamiroColorSlider(display, Qt::Horizontal, f, this);
        s->setFixedSize(160, 20);
        return s;
    };
    redSlider = slider(true, m_channels[0]);
    greenSlider = slider(true, m_channels[1]);
    blueSlider = slider(true, m_channels[2]);
    hueSlider = slider(false, m_channels[3]);
    satSlider = slider(false, m_channels[4]);
    valueSlider = slider(true, m_channels[5]);
    kelvinSlider = slider(false, m_blackBody);

    redInt = byteField(this, 255);
    greenInt = byteField(this, 255);
    blueInt = byteField(this, 255);
    hueInt = byteField(this, 359);
    satInt = byteField(this, 255);
    valueInt = byteField(this, 255);
    QWidget* const floats[6] = {redField, greenField, blueField, hueField, satField, valueField};
    QWidget* const ints[6] = {redInt, greenInt, blueInt, hueInt, satInt, valueInt};
    for (int i = 0; i < 6; ++i) {
        // The float field is page 0 and the integer field page 1, matching the indexes of
        // rangeCombo. The order R, G, B, H, S, V is that of the Channel enum and of the layout.
        stacks[i] = new QStackedWidget(this);
        stacks[i]->addWidget(floats[i]);
        stacks[i]->addWidget(ints[i]);
    }

    // The previous swatch keeps the initial colour as a way back; the current one stays empty
    // until the first fanOut().
    previousSwatch = new TamiroColorSquareButton(QSize(65, 65), m_initialColor, this);
    currentSwatch = new TamiroColorSquareButton(QSize(65, 65), QColor(), this);
    const QList<QColor>& recent = shared().recent;
    for (int i = 0; i < kRecentCount; ++i)
        recentSwatches[i] =
            new TamiroColorSquareButton(QSize(24, 32), i < recent.size() ? recent[i] : QColor(), this);

    naturalPresetCombo = new QComboBox(this);
    for (const Preset& p : kNaturalPresets) naturalPresetCombo->addItem(tr(p.text), QVariant(p.kelvin));
    artificialPresetCombo = new QComboBox(this);
    for (const Preset& p : kArtificialPresets) artificialPresetCombo->addItem(tr(p.text), QVariant(p.kelvin));
}

// In the order the handlers rely on.
void TamiroColorPicker::connectControls() {
    connect(colourSpaceCombo, qOverload<int>(&QComboBox::currentIndexChanged), this,
            &TamiroColorPicker::onColourSpaceChanged);
    connect(rangeCombo, qOverload<int>(&QComboBox::currentIndexChanged), this,
            &TamiroColorPicker::onRangeChanged);
    // The strip emits no colour itself: it turns the map's hue, and the map's colorChanged carries
    // the result on.
    connect(hueStrip, &TamiroColorSlider::valueChanged, this,
            [this](double v) { colourMap->setHue(float(v)); });
    connect(colourMap, &TamiroColorMap::colorChanged, this, &TamiroColorPicker::emitColor);

    // The edit starts from the map's colour rather than from the other fields, whose numbers are
    // rounded. makeColour is captured by copy because the connection outlives this method.
    const auto onDouble = [this](TamiroDoubleSpinBox* field, auto makeColour) {
        connect(field, qOverload<double>(&QDoubleSpinBox::valueChanged), this,
                [this, makeColour](double v) { emitColor(makeColour(colourMap->color(), v)); });
    };
    const auto onInt = [this](TamiroIntSpinBox* field, auto makeColour) {
        connect(field, qOverload<int>(&QSpinBox::valueChanged), this,
                [this, makeColour](int v) { emitColor(makeColour(colourMap->color(), v)); });
    };
    // In sRGB mode the typed number is encoded and is decoded before it is stored: 0.735 becomes
    // about 0.5. The integer fields do the same with intDec(), where 188 becomes 128.
    onDouble(redField, [this](QColor m, double v) {
        m.setRedF(displayMode() ? dec(float(v)) : v);
        return m;
    });
    onDouble(greenField, [this](QColor m, double v) {
        m.setGreenF(displayMode() ? dec(float(v)) : v);
        return m;
    });
    onDouble(blueField, [this](QColor m, double v) {
        m.setBlueF(displayMode() ? dec(float(v)) : v);
        return m;
    });
    onInt(redInt, [this](QColor m, int v) {
        m.setRed(displayMode() ? intDec(v) : v);
        return m;
    });
    onInt(greenInt, [this](QColor m, int v) {
        m.setGreen(displayMode() ? intDec(v) : v);
        return m;
    });
    onInt(blueInt, [this](QColor m, int v) {
        m.setBlue(displayMode() ? intDec(v) : v);
        return m;
    });
    onDouble(hueField, [](const QColor& m, double v) {
        return QColor::fromHsvF(v, m.hsvSaturationF(), m.valueF(), 1.0);
    });
    // fanOut() gives the map a grey at hue 0, so raising the saturation here leads to a red
    // instead of another grey.
    onDouble(satField,
             [](const QColor& m, double v) { return QColor::fromHsvF(m.hsvHueF(), v, m.valueF(), 1.0); });
    onDouble(valueField, [this](const QColor& m, double v) {
        return QColor::fromHsvF(m.hsvHueF(), m.hsvSaturationF(), displayMode() ? double(dec(float(v))) : v,
                                1.0);
    });
    onInt(hueInt,
          [](const QColor& m, int v) { return QColor::fromHsv(v, m.hsvSaturation(), m.value(), 255); });
    onInt(satInt, [](const QColor& m, int v) { return QColor::fromHsv(m.hsvHue(), v, m.value(), 255); });
    onInt(valueInt, [this](const QColor& m, int v) {
        return QColor::fromHsv(m.hsvHue(), m.hsvSaturation(), displayMode() ? intDec(v) : v, 255);
    });
    // A temperature sets the whole colour, so the map's colour is not used.
    onDouble(kelvinField, [](const QColor&, double v) { return kelvinToColor(float(v), 0); });

    for (TamiroColorSlider* s :
         {redSlider, greenSlider, blueSlider, hueSlider, satSlider, valueSlider, kelvinSlider})
        connect(s, &TamiroColorSlider::colorChanged, this, &TamiroColorPicker::emitColor);
    // Connected in the constructor and so ahead of outside listeners. Direct connections run in
    // the order they were made, so the controls already show the new colour when a listener hears
    // of it.
    connect(this, &TamiroColorPicker::colorChanged, this, &TamiroColorPicker::fanOut);
    connect(previousSwatch, &TamiroColorSquareButton::colorClicked, this, &TamiroColorPicker::emitColor);
    for (TamiroColorSquareButton* swatch : recentSwatches)
        connect(swatch, &TamiroColorSquareButton::colorClicked, this, &TamiroColorPicker::emitColor);
    // This adds the keyboard only; mouse clicks arrive through colorClicked above. The picker is
    // the parent and deletes the group.
    new SwatchGroup(
        QVector<TamiroColorSquareButton*>(std::begin(recentSwatches), std::end(recentSwatches)),
        kRecentColumns, [this](const QColor& c) { emitColor(c); }, this);
    connect(naturalPresetCombo, qOverload<int>(&QComboBox::currentIndexChanged), this,
            [this](int index) { applyPreset(naturalPresetCombo, index); });
    connect(artificialPresetCombo, qOverload<int>(&QComboBox::currentIndexChanged), this,
            [this](int index) { applyPreset(artificialPresetCombo, index); });
}

void TamiroColorPicker::layOutControls() {
    auto* outer = new QVBoxLayout(this);
    auto* box = new QGroupBox(tr("Color swatch"), this);
    box->setObjectName(QStringLiteral("toolBox"));
    outer->addWidget(box);
    auto* inner = new QVBoxLayout(box);
    inner->setContentsMargins(10, 35, 10, 10);
    auto* upper = new QHBoxLayout;
    upper->addWidget(colourMap);
    upper->addWidget(hueStrip);
    auto* controls = new QGridLayout;
    controls->addWidget(new QLabel(tr("Color Space"), this), 0, 0, 1, 2);
    controls->addWidget(colourSpaceCombo, 0, 2);
    controls->addWidget(new QLabel(tr("Range"), this), 1, 0, 1, 2);
    controls->addWidget(rangeCombo, 1, 2);
    controls->addWidget(new TamiroHSeparator, 2, 0, 1, 3);
    const char* const letters[6] = {"R", "G", "B", "H", "S", "V"};
    TamiroColorSlider* const rowSliders[6] = {redSlider, greenSlider, blueSlider,
                                              hueSlider, satSlider,   valueSlider};
    for (int i = 0; i < 6; ++i) {
        // Row 6 is left free for a separator: blue (i = 2) goes to row 5, hue (i = 3) to row 7.
        const int row = i < 3 ? 3 + i : 4 + i;
        controls->addWidget(new QLabel(QString::fromLatin1(letters[i]), this), row, 0);
        controls->addWidget(stacks[i], row, 1);
        controls->addWidget(rowSliders[i], row, 2);
    }
    controls->addWidget(new TamiroHSeparator, 6, 0, 1, 3);
    controls->addWidget(new TamiroHSeparator, 10, 0, 1, 3);
    controls->addWidget(new QLabel(QStringLiteral("K"), this), 11, 0);
    controls->addWidget(kelvinField, 11, 1);
    controls->addWidget(kelvinSlider, 11, 2);
    upper->addLayout(controls);
    inner->addLayout(upper);

    auto* swatches = new QGridLayout;
    swatches->addWidget(new QLabel(tr("Previous"), this), 0, 0);
    swatches->addWidget(new QLabel(tr("Current"), this), 0, 1);
    swatches->addWidget(new QLabel(tr("Recent"), this), 0, 2, 1, 2);
    swatches->addItem(new QSpacerItem(0, 0, QSizePolicy::Expanding, QSizePolicy::Minimum), 0, 4);
    auto* presets = new QVBoxLayout;
    presets->setContentsMargins(0, 0, 0, 0);
    presets->addWidget(new QLabel(tr("Preset Natural"), this), 0, Qt::AlignRight);
    presets->addWidget(naturalPresetCombo);
    presets->addWidget(new QLabel(tr("Preset Artificial"), this), 0, Qt::AlignRight);
    presets->addWidget(artificialPresetCombo);
    swatches->addLayout(presets, 0, 5, 3, 1);
    auto* pair = new QHBoxLayout;
    pair->setSpacing(0);
    pair->addWidget(previousSwatch);
    pair->addWidget(currentSwatch);
    swatches->addLayout(pair, 1, 0, 2, 2);
    auto* recentGrid = new QGridLayout;
    recentGrid->setSpacing(1);
    for (int i = 0; i < kRecentCount; ++i)
        recentGrid->addWidget(recentSwatches[i], i / kRecentColumns, i % kRecentColumns);
    swatches->addLayout(recentGrid, 1, 2, 2, 2);
    inner->addLayout(swatches);
}

TamiroColorPicker::~TamiroColorPicker() = default;

bool TamiroColorPicker::displayMode() const { return shared().colourSpace != 0; }

void TamiroColorPicker::emitColor(const QColor& color) {
    // Controls set while a colour is being handed out answer with a colour of their own; it is
    // not handed out again, which ends the loop between them.
    if (m_emitting) return;
    m_emitting = true;
    Q_EMIT colorChanged(color);
    // A colour from any source but a preset clears both boxes. Their index -1 comes back to
    // applyPreset(), which ignores it.
    if (!m_presetApplied) {
        naturalPresetCombo->setCurrentIndex(-1);
        artificialPresetCombo->setCurrentIndex(-1);
    }
    m_presetApplied = false;
    m_emitting = false;
}

// Each setValue() here can make its control emit again, so this must run from within emitColor(),
// where m_emitting drops those answers. The map and the channel families get the colour with a
// usable hue, while the current swatch keeps the colour as it came. Float and integer fields are
// both written, whichever page is showing.
void TamiroColorPicker::fanOut(const QColor& c) {
    const bool display = displayMode();
    const QColor hued = withShownHue(c);
    colourMap->setColor(hued);
    hueStrip->setValue(hueOf(c));
    redField->setValue(display ? double(enc(float(c.redF()))) : c.redF());
    greenField->setValue(display ? double(enc(float(c.greenF()))) : c.greenF());
    blueField->setValue(display ? double(enc(float(c.blueF()))) : c.blueF());
    redInt->setValue(display ? intEnc(c.red()) : c.red());
    greenInt->setValue(display ? intEnc(c.green()) : c.green());
    blueInt->setValue(display ? intEnc(c.blue()) : c.blue());
    hueField->setValue(hueOf(c));
    satField->setValue(c.hsvSaturationF());
    valueField->setValue(display ? double(enc(float(c.valueF()))) : c.valueF());
    hueInt->setValue(hueIntOf(c));
    satInt->setValue(c.hsvSaturation());
    valueInt->setValue(display ? intEnc(c.value()) : c.value());
    redSlider->setValue(c.redF());
    greenSlider->setValue(c.greenF());
    blueSlider->setValue(c.blueF());
    hueSlider->setValue(hueOf(c));
    satSlider->setValue(c.hsvSaturationF());
    valueSlider->setValue(c.valueF());
    updateKelvin(c);
    for (const QSharedPointer<ColorFunction_OneChannel>& f : m_channels) f->setReferenceColor(hued);
    currentSwatch->setColor(c);
}

// Shows the table's temperature for any colour, also one that is not a black body's. The field
// limits itself to its range, but the slider takes a position from 0 to 1, so the temperature is
// clamped first: kelvinMin gives 0 and kelvinMax gives 1.
void TamiroColorPicker::updateKelvin(const QColor& c) {
    int32_t kelvin = 0;
    m_temperatureLookup->findTemperature(TsUtils::Color{float(c.redF()), float(c.greenF()), float(c.blueF())},
                                         kelvin);
    const float t = float(kelvin);
    kelvinField->setValue(t);
    kelvinSlider->setValue((std::min(std::max(t, kelvinMin), kelvinMax) - kelvinMin) /
                           (kelvinMax - kelvinMin));
}

// Index -1 means that a box was cleared, not that a preset was chosen. Otherwise moving the slider
// sends the colour through emitColor(), which sees m_presetApplied and leaves the chosen text
// standing.
void TamiroColorPicker::applyPreset(QComboBox* combo, int index) {
    if (index < 0) return;
    m_presetApplied = true;
    const float kelvin = combo->itemData(index).toFloat();
    kelvinSlider->setValue((kelvin - kelvinMin) / (kelvinMax - kelvinMin));
    // A preset the slider already shows emits nothing; the mark must not outlive it, or the
    // next edit would leave the preset showing.
    m_presetApplied = false;
    QComboBox* other = combo == naturalPresetCombo ? artificialPresetCombo : naturalPresetCombo;
    // emitColor() spared both boxes because of the mark, so the other one has to be cleared here.
    other->setCurrentIndex(-1);
}

// The colour itself does not change, only the numbers shown for it: a red of 128 reads 188 in
// sRGB. The shared value is set first because fanOut() reads it through displayMode(). Presets are
// cleared on the way, as with an edit.
void TamiroColorPicker::onColourSpaceChanged(int index) {
    shared().colourSpace = index;
    for (const QSharedPointer<ColorFunction_OneChannel>& f : m_channels) {
        f->colorSpace = index != 0 ? 1 : 0;
        // colorSpace is a plain member, so setting it tells nobody; the signal makes the slider
        // repaint.
        Q_EMIT f->changed();
    }
    emitColor(currentSwatch->color());
}

// fanOut() keeps both pages up to date, so switching needs no conversion.
void TamiroColorPicker::onRangeChanged(int index) {
    shared().range = index;
    for (QStackedWidget* stack : stacks) stack->setCurrentIndex(index);
}

// Stores the choices of an accepted picker for the next one. Focus can change more than once after
// that, so m_acceptedHandled lets it happen a single time.
void TamiroColorPicker::onFocusChanged(QWidget* old, QWidget* now) {
    TamiroToolDialog::onFocusChanged(old, now);
    if (result() != QDialog::Accepted || m_acceptedHandled) return;
    shared().colourSpace = colourSpaceCombo->currentIndex();
    shared().range = rangeCombo->currentIndex();
    const QColor c = currentSwatch->color();
    QList<QColor>& recent = shared().recent;
    // An unchanged colour is not remembered, and one already in the list keeps its place. When the
    // list is too long, the oldest at the end goes.
    if (c != m_initialColor && !recent.contains(c)) {
        recent.prepend(c);
        if (recent.size() > kRecentCount) recent.removeLast();
    }
    m_acceptedHandled = true;
}

void installColorPicker() {
    setColorPickerFactory(
        [](const QColor& initial, QWidget* parent, std::function<void(const QColor&)> follow) {
            auto* picker = new TamiroColorPicker(initial, parent);
            // parent is the context object, so it must not be null, and the connection ends when
            // it is destroyed. The constructor has already emitted the initial colour by now, so
            // follow hears only later changes.
            QObject::connect(picker, &TamiroColorPicker::colorChanged, parent,
                             [follow = std::move(follow)](const QColor& c) { follow(c); });
            return static_cast<TamiroToolDialog*>(picker);
        });
}

}  // namespace kestrix
