/*
 * Ties the preferences form to AppProps in both directions. The constructor builds and fills the
 * form, setDenoiserAvailability and setHdrAvailable fit it to the machine, and bindProperties
 * makes the connections. Most controls are bound by rows of a table through Qt's property system:
 * a user's change writes the property, and the property's change signal updates the control. The
 * denoiser, the drop choice, telemetry and the icon size have handlers of their own. The
 * post-processing options go through the application's property links instead.
 */
#include "src/ui/dialogs/prefs/prefs_dialog.h"

#include <QCheckBox>
#include <QDesktopServices>
#include <QLayout>
#include <QMetaProperty>
#include <QRadioButton>
#include <QSpinBox>
#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "src/app/tamiro_app.h"
#include "src/preferences/app_props.h"
#include "src/properties/property.h"
#include "src/properties/property_list.h"
#include "src/ui/binding/property_editors.h"
#include "src/ui/binding/property_links_manager.h"
#include "src/ui/widgets/slider.h"
#include "src/ui/widgets/spin_box.h"
#include "src/ui/widgets/styled_controls.h"
#include "ui_prefs_dialog.h"

namespace kestrix {

// The order is that of the combo box, and the number is the mode kept in the preference. The two
// differ: mode 1 stands at index 2 and mode 3 at index 1. Code must therefore go through the item
// data and not use an index as a mode.
const DenoiserModeEntry kDenoiserModeEntries[5] = {
    {"NVIDIA AI", 0},           {"Intel Open Image Denoise", 3}, {"Kestrix", 1},
    {"Kestrix + NVIDIA AI", 2}, {"Kestrix + Intel OIDN", 4},
};

namespace {

struct DenoiserDescription {
    int mode;
    const char* text;
};

// The texts are only marked for translation here; the constructor translates them with tr() and
// files them by mode, so the order of the rows does not matter. A mode without a row would show an
// empty description.
const DenoiserDescription kDenoiserDescriptions[] = {
    {0, QT_TRANSLATE_NOOP(
            "TamiroPrefsDialog",
            "The NVIDIA AI denoiser provides quality greatly superior to the \"Kestrix\" denoiser when many "
            "samples are accumulated.")},
    {3, QT_TRANSLATE_NOOP(
            "TamiroPrefsDialog",
            "The Intel Open Image Denoise denoiser provides quality greatly superior to the \"Kestrix\" "
            "denoiser when many samples are accumulated. It is also slightly better than NVIDIA AI, but "
            "slightly slower as well.")},
    {1, QT_TRANSLATE_NOOP(
            "TamiroPrefsDialog",
            "The Kestrix denoiser produces sharp initial image, but some artifacts remain even when more "
            "samples are accumulated.")},
    {2, QT_TRANSLATE_NOOP(
            "TamiroPrefsDialog",
            "The Combined mode uses the Kestrix denoiser initially and after a specified number of samples "
            "switches to NVIDIA AI. This may cause lower quality of glass objects than when using NVIDIA AI "
            "only. This mode uses more memory.")},
    {4, QT_TRANSLATE_NOOP(
            "TamiroPrefsDialog",
            "The Combined mode uses the Kestrix denoiser initially and after a specified number of samples "
            "switches to Intel Open Image Denoise. This may cause lower quality of glass objects than when "
            "using Intel AI only. This mode uses more memory.")},
};

// How a control is bound to its preference.
enum class Bind { Check, Spin, Slider, Colour };

// The kind must match the widget's class in the form, because Check, Slider and Colour lead to
// unchecked casts. Spin serves both integer and floating-point boxes and finds out which at run
// time. The strings must be literals, as the connections keep the bare pointers.
struct PrefBinding {
    const char* control;   // object name in the form
    const char* property;  // AppProps property
    Bind kind;
};

// In connection order: the General page (the drop radios go between its first two rows), the
// Interaction page, the UI page, then the render page's plain preferences.
const PrefBinding kBindings[] = {
    {"checkSaveCam", "saveCamInConfig", Bind::Check},
    {"checkMergeGeoms", "importGeometry", Bind::Check},
    {"checkMergeLights", "importLights", Bind::Check},
    {"checkMergeMtls", "importMaterials", Bind::Check},
    {"checkMergeCams", "importCameras", Bind::Check},
    {"checkMergeWithLoopedAnimation", "importWithLoopedAnimation", Bind::Check},
    {"checkPauseLostFocus", "pauseOnLostFocus", Bind::Check},
    {"checkSampleThreshold", "pauseOnSamplesReached", Bind::Check},
    {"spinSampleThreshold", "pauseSampleThreshold", Bind::Spin},
    {"checkSafeAllocations", "safeAllocations", Bind::Check},
    {"checkPngAlpha", "pngQuickSaveAlpha", Bind::Check},
    // Interaction (row 11)
    {"pushHighlightColor", "selectionHighlightColor", Bind::Colour},
    {"pushSelectionColor", "selectionColor", Bind::Colour},
    {"sliderSelOpacity", "selectionOpacity", Bind::Slider},
    {"checkSelOutline", "selectionOutlining", Bind::Check},
    {"checkSelHighlight", "selectionHighlighting", Bind::Check},
    {"checkSelHighlightShadowing", "selectionShadowing", Bind::Check},
    {"checkSelOutlineInner", "selectionInnerContours", Bind::Check},
    {"checkSelHighlightMoves", "selectionHighlightMoves", Bind::Check},
    {"spinCamTransitionTime", "camTransitionTime", Bind::Spin},
    {"spinAutoExpTime", "autoExposureTime", Bind::Spin},
    {"spinMouseSens", "mouseSensitivity", Bind::Spin},
    {"checkAutoTrimCamera", "autoTrimCamera", Bind::Check},
    {"spinRollSnapAngle", "rollSnapAngleDeg", Bind::Spin},
    // UI (row 24)
    {"checkHoverTabs", "showTabsOnHover", Bind::Check},
    {"checkShowAllLights", "showAllLights", Bind::Check},
    {"checkEnlargeFont", "enlargeFont", Bind::Check},
    {"checkAdvCamParamsDialogs", "advCamParamsDialogs", Bind::Check},
    // Render (row 28)
    {"spinOptixSamples", "denoiserSwitchSamples", Bind::Spin},
    {"checkHdrOn", "hdrOn", Bind::Check},
    {"spinWhiteLevel", "hdrWhiteLevel", Bind::Spin},
    {"spinMaxLuminance", "hdrMaxLuminance", Bind::Spin},
    {"spinUpscaleSharpness", "viewportUpscaleSharpness", Bind::Spin},
};
// Row indexes into kBindings that serve as half-open ranges: 11 to 24 covers rows 11 through 23. A
// row added to or removed from an earlier page shifts the later constants, which must be changed
// with it.
constexpr int kInteractionRow = 11, kUiRow = 24, kRenderRow = 28, kRowCount = int(std::size(kBindings));

// The post-processing links of the render page: editor, label, kind, option.
struct PostLink {
    // Editor and label are object names in the form. The label is null for the check boxes, and
    // the option names a property of the list passed to bindProperties.
    const char* editor;
    const char* label;
    int kind;
    const char* option;
};
const PostLink kPostLinks[] = {
    {"spinSpatialFilterStrength", "labelSpatialFilterStrength", kLinkDoubleSpinBox, "strength"},
    {"checkSpatialDenoising", nullptr, kLinkCheckBox, "spatial_filter_on"},
    {"checkTemporalDenoising", nullptr, kLinkCheckBox, "temporal_filter_on"},
    {"spinSpatialIterations", "labelSpatialIterations", kLinkIntSpinBox, "iterations"},
    {"checkTemporalAA", nullptr, kLinkCheckBox, "temporal_aa_on"},
    {"spinHOverscan", "labelOverscanH", kLinkIntSpinBox, "overscan_x"},
    {"spinVOverscan", "labelOverscanV", kLinkIntSpinBox, "overscan_y"},
};
// Label and editor are enabled, not hidden, by the option's availability; ranges are the option's.
constexpr int kPostLinkFlags = kLinkKeepTexts | kLinkDisableOnly;

// Runs a function on a change signal of any signature (the value is read back from the object).
class ChangeRelay : public QObject {
    Q_OBJECT

public:
    // The parent owns the relay, so the relay and its connection end with the dialog even if the
    // preferences live longer.
    ChangeRelay(QObject* parent, std::function<void()> f) : QObject(parent), m_f(std::move(f)) {}

public Q_SLOTS:
    void fire() { m_f(); }

private:
    std::function<void()> m_f;
};

// The notify signal is known only by the property's name, so the connection is made through
// meta-methods. fire() takes no arguments, which lets it accept a signal of any signature. The
// property must exist and have a notify signal, otherwise nothing is connected.
void onPropertyChange(AppProps* props, const char* name, QObject* owner, std::function<void()> f) {
    const QMetaObject* meta = props->metaObject();
    const QMetaProperty p = meta->property(meta->indexOfProperty(name));
    auto* relay = new ChangeRelay(owner, std::move(f));
    QObject::connect(props, p.notifySignal(), relay,
                     relay->metaObject()->method(relay->metaObject()->indexOfSlot("fire()")));
}

// The value travels as a QVariant, which QMetaProperty converts to the property's type where it
// can. The result of the write is not reported.
void writeProperty(AppProps* props, const char* name, const QVariant& value) {
    const QMetaObject* meta = props->metaObject();
    meta->property(meta->indexOfProperty(name)).write(props, value);
}

QVariant readProperty(AppProps* props, const char* name) {
    const QMetaObject* meta = props->metaObject();
    return meta->property(meta->indexOfProperty(name)).read(props);
}

}  // namespace

// A non-empty environment variable replaces the built-in address; an empty one counts as unset.
QUrl TamiroPrefsDialog::feedbackProgramUrl() {
    const char* url = std::getenv("KESTRIX_FEEDBACK_PROGRAM_URL");
    return QUrl(
        QString::fromUtf8(url && *url ? url : "https://docs.morvek.example/kestrix/feedback-program"));
}

TamiroPrefsDialog::TamiroPrefsDialog(TamiroApp* application, AppProps* appProps, QWidget* mainWindow)
    : TamiroDarkDialog(mainWindow),
      props(appProps),
      ui(std::make_unique<Ui_PrefsDialog>()),
      app(application) {
    // Must come first: the layout and every ui pointer used below exist only after it.
    ui->setupUi(this);
    // The form's fixed minimum would let the pages cut their texts; the layout's own minimum
    // follows the font (the enlarged one included) and the wrapped descriptions.
    layout()->setSizeConstraint(QLayout::SetMinimumSize);
    // The window's background and the description's grey italics, as the application's style
    // names them.
    setStyleSheet(
        QStringLiteral("QDialog#PrefsDialog { background-color: #1c1c1c; }\n"
                       "QLabel#labelDenoiserDesc { color: #828282; font-style: italic; }"));
    ui->sliderSelOpacity->setRange(1, 100);
    // Whole percents, as the opacity is kept.
    ui->sliderSelOpacity->setSteps(1, 10);
    // Filling the empty box makes its first item current. Nothing is connected yet, so this does
    // not overwrite the stored denoiser; bindProperties has to come later.
    for (const DenoiserModeEntry& e : kDenoiserModeEntries)
        ui->comboDenoiserMode->addItem(QString::fromLatin1(e.text), QVariant(e.mode));
    for (const DenoiserDescription& d : kDenoiserDescriptions)
        denoiserDescriptions.insert(d.mode, tr(d.text));
    connect(ui->label_17, &QLabel::linkActivated, this,
            [] { QDesktopServices::openUrl(feedbackProgramUrl()); });
}

// Defined here, where Ui_PrefsDialog is a complete type, which the unique_ptr needs in order to
// delete it.
TamiroPrefsDialog::~TamiroPrefsDialog() = default;

void TamiroPrefsDialog::setDenoiserAvailability(bool nvidiaAvailable, bool intelAvailable) {
    QComboBox* box = ui->comboDenoiserMode;
    if (nvidiaAvailable) {
        ui->labelOptixError->hide();
        // Modes 3 and 4 both depend on the Intel denoiser. Each is looked up just before its
        // removal because positions shift: taking out mode 3 at index 1 moves mode 4 from index 4
        // to 3.
        if (!intelAvailable)
            for (int mode : {3, 4}) box->removeItem(box->findData(mode));
        return;
    }
    if (intelAvailable) return;
    // Set before the index changes, since a connected onDenoiserModeChanged reads it to keep the
    // sample box hidden.
    m_neitherDenoiser = true;
    box->setCurrentIndex(box->findData(1));
    box->setEnabled(false);
    ui->labelOptixSamples->setText(QStringLiteral(" "));
    ui->spinOptixSamples->hide();
    ui->labelDenoiserDesc->hide();
    ui->labelOptixError->setStyleSheet(QStringLiteral("QLabel { color: red; }"));
}

void TamiroPrefsDialog::setHdrAvailable(bool available) { ui->groupHdr->setEnabled(available); }

// Connects rows firstRow up to but not including lastRow. The first pass carries changes from
// control to preference, the second from preference to control. No current value is copied, so a
// control follows its preference only from the next change signal on. Each call adds connections,
// so a range must be bound once.
void TamiroPrefsDialog::bindAppProps(int firstRow, int lastRow) {
    for (int i = firstRow; i < lastRow; ++i) {
        const PrefBinding& b = kBindings[i];
        QObject* control = findChild<QObject*>(QString::fromLatin1(b.control));
        // A row whose control is not in the form is skipped, in both passes alike.
        if (!control) continue;
        const char* name = b.property;
        switch (b.kind) {
            case Bind::Check:
                // clicked comes from the user and not from setChecked(), so an update from the
                // preference is not written back.
                connect(static_cast<QCheckBox*>(control), &QCheckBox::clicked, this,
                        [this, name](bool on) { writeProperty(props, name, on); });
                break;
            case Bind::Spin:
                // valueChanged also fires when the second pass sets the value, so the preference
                // is written once more. The exchange settles when the box already holds the value.
                // Floating-point boxes store a float, matching the toFloat() on the way back.
                if (auto* d = qobject_cast<QDoubleSpinBox*>(control))
                    connect(d, qOverload<double>(&QDoubleSpinBox::valueChanged), this,
                            [this, name](double v) { writeProperty(props, name, QVariant(float(v))); });
                else if (auto* s = qobject_cast<QSpinBox*>(control))
                    connect(s, qOverload<int>(&QSpinBox::valueChanged), this,
                            [this, name](int v) { writeProperty(props, name, v); });
                break;
            case Bind::Slider:
                // The preference holds whole numbers: a slider at 47.9 stores 47, and the change
                // signal then sets the slider to 47.
                connect(static_cast<TamiroDoubleSlider*>(control), &TamiroDoubleSliderBase::valueChanged,
                        this, [this, name](double v) { writeProperty(props, name, int(std::trunc(v))); });
                break;
            case Bind::Colour:
                connect(static_cast<TamiroColorButton*>(control), &TamiroColorButton::colorChanged, this,
                        [this, name](const QColor& c) { writeProperty(props, name, c); });
                break;
        }
        if (control == ui->checkSampleThreshold) {
            // The sample threshold is editable only while sampling stops at it.
            connect(ui->checkSampleThreshold, &QCheckBox::toggled, ui->spinSampleThreshold,
                    &QWidget::setEnabled);
        }
    }
    for (int i = firstRow; i < lastRow; ++i) {
        const PrefBinding& b = kBindings[i];
        QObject* control = findChild<QObject*>(QString::fromLatin1(b.control));
        if (!control) continue;
        const char* name = b.property;
        const Bind kind = b.kind;
        // The signal's argument is ignored and the property is read again, so one handler fits
        // every value type.
        onPropertyChange(props, name, this, [this, control, name, kind] {
            const QVariant v = readProperty(props, name);
            switch (kind) {
                case Bind::Check:
                    static_cast<QCheckBox*>(control)->setChecked(v.toBool());
                    break;
                case Bind::Spin:
                    if (auto* d = qobject_cast<QDoubleSpinBox*>(control))
                        d->setValue(double(v.toFloat()));
                    else if (auto* s = qobject_cast<QSpinBox*>(control))
                        s->setValue(v.toInt());
                    break;
                case Bind::Slider:
                    static_cast<TamiroDoubleSlider*>(control)->setValue(double(v.toInt()));
                    break;
                case Bind::Colour:
                    static_cast<TamiroColorButton*>(control)->setColor(v.value<QColor>());
                    break;
            }
        });
    }
}

// Connects the whole dialog and is meant to run once, as a second call would double every
// connection. Without preferences it does nothing. Without the application or the post options
// only the post-processing links are left out.
void TamiroPrefsDialog::bindProperties(nebx::PropertyList* postOptions) {
    if (!props) return;
    // General: the save-camera box, the drop choice, the rest of the page.
    bindAppProps(0, 1);
    // The radios report clicked, which setDropChoice does not cause, so showing a stored choice
    // does not write it again.
    for (QRadioButton* radio : {ui->radioDropAsk, ui->radioDropOpen, ui->radioDropMerge, ui->radioDropPlace})
        connect(radio, &QRadioButton::clicked, this, &TamiroPrefsDialog::onDropChoice_internal);
    connect(props, &AppProps::dropBehaviorChanged, this, &TamiroPrefsDialog::setDropChoice);
    bindAppProps(1, kInteractionRow);
    bindAppProps(kInteractionRow, kUiRow);

    // UI: the icon size goes through the main window, which applies it to its bars; without
    // that slot the preference is written clamped as the window would.
    bindAppProps(kUiRow, kRenderRow);
    QWidget* window = parentWidget();
    // The slot is looked up by its signature, so the window's class need not be known here. A
    // parent without it gets the fallback, which clamps: 40 is stored as 32 and 8 as 16.
    if (window && window->metaObject()->indexOfSlot("onChangeIconSize_internal(int)") >= 0)
        connect(ui->spinIconSize, SIGNAL(valueChanged(int)), window, SLOT(onChangeIconSize_internal(int)));
    else
        connect(ui->spinIconSize, qOverload<int>(&QSpinBox::valueChanged), this,
                [this](int size) { props->setIconSize(std::clamp(size, 16, 32)); });
    connect(props, &AppProps::iconSizeChanged, ui->spinIconSize, &QSpinBox::setValue);
    if (window && window->metaObject()->indexOfSlot("onToggleHoverTabs_internal(int)") >= 0)
        connect(props, &AppProps::showTabsOnHoverChanged, window, [window](bool on) {
            // The slot takes an int, so the bool is passed as one; invokeMethod finds its target
            // by name and argument types.
            QMetaObject::invokeMethod(window, "onToggleHoverTabs_internal", Q_ARG(int, on));
        });
    ui->labelIconSize->hide();
    ui->spinIconSize->hide();

    // Render: the mode box, its sample box, HDR and sharpness, then the property side.
    connect(ui->comboDenoiserMode, qOverload<int>(&QComboBox::currentIndexChanged), this,
            [this](int) { onDenoiserModeChanged(); });
    bindAppProps(kRenderRow, kRowCount);
    connect(props, &AppProps::denoiserChoiceChanged, this, &TamiroPrefsDialog::onDenoiserChoiceChanged);

    // Feedback Program.
    connect(ui->radioTurnOnTelemetry, &QRadioButton::clicked, this,
            [this] { props->setTelemetryEnabled(true); });
    connect(ui->radioTurnOffTelemetry, &QRadioButton::clicked, this,
            [this] { props->setTelemetryEnabled(false); });
    connect(props, &AppProps::telemetryEnabledChanged, this, &TamiroPrefsDialog::onTelemetryEnabledChanged);

    // The seven post-processing links.
    if (!app || !postOptions) return;
    PropertyUILinksManager& links = app->propertyLinks();
    for (const PostLink& l : kPostLinks) {
        nebx::Property* option = postOptions->findProperty(l.option);
        QObject* editor = findChild<QObject*>(QString::fromLatin1(l.editor));
        // An option absent from the list, or an editor absent from the form, drops its own link
        // and no other.
        if (!option || !editor) continue;
        PropertyUILink link;
        link.kind = l.kind;
        link.label = l.label ? findChild<QWidget*>(QString::fromLatin1(l.label)) : nullptr;
        link.editor = editor;
        link.flags = kPostLinkFlags;
        links.addLinkFromTemplate(link, option);
    }
}

// Stores the mode and fits the page to it. Mode 2 shows the sample count at which the denoiser
// switches and hides the filter controls; mode 1 does the reverse; modes 0 and 3 hide both.
void TamiroPrefsDialog::onDenoiserModeChanged() {
    const int mode = ui->comboDenoiserMode->currentData().toInt();
    // May lead straight back here through denoiserChoiceChanged, because that handler announces
    // the index again. The recursion ends only if the setter stays silent for an unchanged value.
    props->setDenoiserChoice(mode);
    const bool combined = mode == 2 || mode == 4;
    ui->labelOptixSamples->setVisible(combined);
    ui->spinOptixSamples->setVisible(combined && !m_neitherDenoiser);
    const bool own = mode == 1;
    for (QWidget* w :
         {static_cast<QWidget*>(ui->labelSpatialFilterStrength),
          static_cast<QWidget*>(ui->spinSpatialFilterStrength),
          static_cast<QWidget*>(ui->checkSpatialDenoising), static_cast<QWidget*>(ui->labelSpatialIterations),
          static_cast<QWidget*>(ui->checkTemporalDenoising), static_cast<QWidget*>(ui->checkTemporalAA),
          static_cast<QWidget*>(ui->spinSpatialIterations)})
        w->setVisible(own);
    ui->labelDenoiserDesc->setText(denoiserDescriptions.value(mode));
}

// Shows a mode set elsewhere. If the box has no such item, as with mode 3 after the Intel entries
// were removed, the first entry is taken, and the announcement below makes onDenoiserModeChanged
// store that entry's mode.
void TamiroPrefsDialog::onDenoiserChoiceChanged(int mode) {
    QComboBox* box = ui->comboDenoiserMode;
    // Without either AI denoiser the locked box keeps showing the one denoiser that runs.
    int index = box->findData(m_neitherDenoiser ? 1 : mode);
    if (index < 0) index = 0;
    box->setCurrentIndex(index);
    // Announced again so that the visibility and description follow even when the index stays.
    Q_EMIT box->currentIndexChanged(box->currentIndex());
}

// Relies on sender(), so it works only as a slot called by one of the four radios; from anywhere
// else the value stays -1 and nothing is stored.
void TamiroPrefsDialog::onDropChoice_internal() {
    QObject* from = sender();
    int value = -1;
    if (from == ui->radioDropAsk)
        value = 0;
    else if (from == ui->radioDropOpen)
        value = 1;
    else if (from == ui->radioDropMerge)
        value = 2;
    else if (from == ui->radioDropPlace)
        value = 3;
    if (value >= 0) props->setDropBehavior(value);
}

// The array follows the numbering of onDropChoice_internal: 0 asks, 1 opens, 2 merges, 3 places.
// The two must change together. A value outside that range leaves the radios as they are.
void TamiroPrefsDialog::setDropChoice(int value) {
    QRadioButton* const radios[4] = {ui->radioDropAsk, ui->radioDropOpen, ui->radioDropMerge,
                                     ui->radioDropPlace};
    if (value < 0 || value > 3) return;
    QRadioButton* radio = radios[value];
    if (radio->isChecked()) return;
    const QSignalBlocker block(radio);
    radio->setChecked(true);
}

// click() selects the radio and also emits clicked, so the same value is written to the preference
// again. That ends here only if the setter does not signal an unchanged value.
void TamiroPrefsDialog::onTelemetryEnabledChanged(bool on) {
    (on ? ui->radioTurnOnTelemetry : ui->radioTurnOffTelemetry)->click();
}

}  // namespace kestrix

#include "prefs_dialog.moc"
