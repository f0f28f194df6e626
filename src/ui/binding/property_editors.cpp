// The editors by value type: which widget a property gets, where it goes in the grid, how it is
// set up from the description, which of its signals writes, and how it shows the bound values.
#include "src/ui/binding/property_editors.h"

#include <QAbstractItemView>
#include <QAction>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QStyle>
#include <QIcon>
#include <QLabel>
#include <QLayoutItem>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalBlocker>
#include <QSpinBox>
#include <QToolButton>
#include <algorithm>

#include "src/properties/nebx_date_time.h"
#include "src/properties/property.h"
#include "src/properties/property_description.h"
#include "src/ui/binding/binding_util.h"
#include "src/ui/widgets/date_time_inputs.h"
#include "src/ui/widgets/geo_location.h"
#include "src/ui/widgets/rollout.h"
#include "src/ui/widgets/separators.h"
#include "src/ui/widgets/slider.h"
#include "src/ui/widgets/spin_box.h"
#include "src/ui/widgets/styled_controls.h"
#include "src/ui/widgets/tab_pages.h"

namespace kestrix {

using nebx::Property;
using nebx::PropertyDescription;
using nebx::Variant;
using nebx::VariantType;

// The third state is for display only: updateValue sets it when the bound values differ, and
// nextCheckState keeps a click from reaching it.
TamiroTristateCheckBox::TamiroTristateCheckBox(QWidget* parent) : QCheckBox(parent) { setTristate(true); }

// Qt calls this for a click, and its own tristate cycle would pass through PartiallyChecked. Here
// Checked goes to Unchecked and both other states go to Checked, so the first click on a mixed box
// turns the option on for all the bound properties.
void TamiroTristateCheckBox::nextCheckState() {
    if (!isEnabled()) return;
    setCheckState(checkState() == Qt::Checked ? Qt::Unchecked : Qt::Checked);
}

namespace {

// Puts a spin box into or out of the mixed display. Moving the value to the minimum can emit
// valueChanged, which setUpEditor connects to a write, so a caller that only wants to show the
// state blocks the box's signals first, as updateValue does.
template <typename Box>
void setMixed(Box* box, bool mixed) {
    if (!box) return;
    if (mixed) {
        // Qt shows the special text only while the value equals the minimum, so the number has to
        // move there too. While the box is mixed, its value() is therefore not the value of any
        // particular property.
        box->setSpecialValueText(mixedValueText);
        box->setValue(box->minimum());
    } else {
        // With the text cleared, a value that really is the minimum reads as a number again.
        box->setSpecialValueText(QString());
    }
}

// Bounds and reset values taken from a description are cut to this size before an editor gets
// them.
constexpr int kIntLimit = 1000000;
constexpr double kFloatLimit = 1000000.0;

// Cuts only on the side asked for. An upper bound of 2147483647 becomes 1000000 and a lower bound
// of -2147483648 becomes -1000000, while a lower bound of 5 stays 5.
int intBound(const Variant& v, bool upper) {
    return upper ? std::min(v.asInt(), kIntLimit) : std::max(v.asInt(), -kIntLimit);
}
double floatBound(const Variant& v, bool upper) {
    const double x = double(v.asFloat());
    return upper ? std::min(x, kFloatLimit) : std::max(x, -kFloatLimit);
}
int clampInt(const Variant& v) { return std::clamp(v.asInt(), -kIntLimit, kIntLimit); }
// Cuts on both sides, unlike floatBound, because a reset value is a single number and not one end
// of a range.
double clampFloat(const Variant& v) { return std::clamp(double(v.asFloat()), -kFloatLimit, kFloatLimit); }
// The property's value from an editor's number.
Variant intValue(int v) { return Variant(int32_t(v)); }
// Editors work in double and properties hold float, so a write rounds: 0.1 typed in a field is
// stored as about 0.100000001. Compare values read back with a tolerance.
Variant floatValue(double v) { return Variant(float(v)); }

// The label set a property uses, when its index names one (entry 0 is the description itself).
const nebx::VariantText* labelSet(const Property& p) {
    const PropertyDescription& d = p.description();
    const int32_t i = p.variant();
    // With three entries only the indices 1 and 2 give a set. Zero, a negative index or one past
    // the end gives null, and the callers then fall back to the description's own texts.
    return i > 0 && i < d.variantTexts.count() ? &d.variantTexts[i] : nullptr;
}

// A set replaces the suffix only when its useSuffix is on, so a set can rename a property and
// still keep the description's unit.
QString suffixOf(const Property& p) {
    const nebx::VariantText* set = labelSet(p);
    return utf8Text(set && set->useSuffix ? set->suffix : p.description().suffix);
}

// Needs at least one binding, which updateValue and updateLabel check before they call it.
// Comparing each later index with the first is enough, since any difference in the list must show
// up against the first.
bool labelSetsMixed(const PropertyUILink* link) {
    const int32_t first = link->bindings->property->variant();
    for (const PropertyUILinkBinding* b = link->bindings->linkNext; b; b = b->linkNext)
        if (b->property->variant() != first) return true;
    return false;
}

// Blocks a widget's signals for a scope and restores its previous state.
struct Blocked {
    // A null object is accepted, so callers can pass a label, action or editor that the link does
    // not have. Keeping the earlier state lets scopes nest: an inner one does not unblock what an
    // outer one blocked.
    explicit Blocked(QObject* o) : object(o), was(o ? o->blockSignals(true) : false) {}
    ~Blocked() {
        if (object) object->blockSignals(was);
    }
    QObject* object;
    bool was;
};

// A number's editor: a slider with its field where the rows have sliders, else the field alone.
template <typename SliderSpinner, typename SpinBox>
QWidget* numberEditor(PropertyUILink* link, bool sliders, const QString& inner, QWidget* embedded,
                      int sliderKind, int boxKind) {
    // The caller passes both kinds because link->kind must match the widget made here; later code
    // picks its cast by that kind. The composite mark is set only when another widget sits inside
    // the slider row, and updateEnabledState reads it.
    if (sliders) {
        auto* editor = new SliderSpinner(inner, nullptr, true, embedded);
        link->kind = sliderKind;
        link->composite = embedded != nullptr;
        return editor;
    }
    link->kind = boxKind;
    return new SpinBox;
}

// A number field showing x, or that the bound values differ.
template <typename SpinBox, typename Number>
void showInSpinBox(QObject* editor, bool mixed, Number x) {
    // The mixed state goes first, and the number is then set only for equal values: setting it on
    // a mixed box would move the value off the minimum and hide the mixed text. Signals are not
    // blocked here; updateValue has already blocked the editor.
    if (auto* box = dynamic_cast<SpinBox*>(editor)) {
        setSpinBoxMixed(box, mixed);
        if (!mixed) box->setValue(x);
    }
}

// A slider and its field set to x without their change signals; the slider's range grows to
// take it.
template <typename SliderSpinner, typename Number>
void showInSliderSpinner(QObject* editor, Number x) {
    if (auto* s = dynamic_cast<SliderSpinner*>(editor)) {
        // Blocking the outer widget does not silence its children, and it is the slider and the
        // field whose valueChanged signals write to the property. As neither can pass its value on
        // while blocked, both are set below.
        Blocked a(s->slider), b(s->spinBox);
        // Growing the range comes before setValue so that the slider can take the number. A
        // property at 500 on a slider set up for 0 to 100 is shown at 500.
        s->extendSliderRange(x);
        s->slider->setValue(x);
        s->spinBox->setValue(x);
    }
}

// A date's or a time's three fields, set from the value without their change signals.
void setThreeQuietly(TamiroIntSpinBox* first, TamiroIntSpinBox* second, TamiroIntSpinBox* third,
                     const int* v) {
    // The fields change one after another and pass through combinations nobody chose: going from
    // 15 February to 31 March, they read 31 February after the first step. Blocking all three
    // keeps such a state from being announced and written.
    Blocked a(first), b(second), c(third);
    first->setValue(v[0]);
    second->setValue(v[1]);
    third->setValue(v[2]);
}

void setVisibleOrEnabled(QWidget* w, bool on, bool disableOnly) {
    // Rows may lack a label or an editor, so null is simply skipped.
    if (!w) return;
    if (disableOnly)
        w->setEnabled(on);
    else
        w->setVisible(on);
}

}  // namespace

void setSpinBoxMixed(QSpinBox* box, bool mixed) { setMixed(box, mixed); }
void setSpinBoxMixed(QDoubleSpinBox* box, bool mixed) { setMixed(box, mixed); }

// ---- Creating rows

PropertyUILink* PropertyUILinksManager::addLink(PropertyLayoutContext& context, Property* property, int mode,
                                                bool advanceRow, RecentFileList* recentFiles,
                                                QWidget* embedded) {
    // Returns before the context is touched: the row does not advance and a pending separator
    // waits for the next link.
    if (!property) return nullptr;
    PropertyUILink* link = takeLink();
    // This fills in the link's editor, kind, flags and label. It has to run before the property is
    // bound, because setting up and updating the link both work from those fields.
    createEditor(link, context, property, mode, advanceRow, embedded);
    connectEditor(link, property, recentFiles);
    return link;
}

// The mode decides the cells. Mode 1 puts a label in column 0 and the editor in column 1, 2 puts
// the editor alone in column 0, 3 puts it alone in column 1, 4 stretches it over both columns, and
// 5 creates it without placing it, for a caller that embeds it elsewhere. Mode 0 picks one from
// the value type.
void PropertyUILinksManager::createEditor(PropertyUILink* link, PropertyLayoutContext& context,
                                          Property* property, int mode, bool advanceRow, QWidget* embedded) {
    const PropertyDescription& d = property->description();
    const bool sliders = (context.flags & kLinkSliders) != 0;
    const bool numeric = (d.type == VariantType::Int && !d.isEnumeration()) || d.type == VariantType::Float;
    // A Bool gets mode 2, since a check box carries its own text. A plain Int or a Float gets 4
    // when the context has sliders; the rest get 1. An enumeration is an Int but does not count as
    // numeric, so it keeps a label beside its combo box even among sliders.
    if (mode == 0) mode = d.type == VariantType::Bool ? 2 : (numeric && sliders ? 4 : 1);
    // A read-only path is left out here and takes the read-only branch below, which gives it a
    // text label with no browse button.
    const bool filePath = d.isFilePath() && !(d.flags & PropertyDescription::FlagReadOnly);
    // A file path's clickable name stands in column 0 and its browse button in column 1, whatever
    // the mode asks.
    if (filePath && mode != 5) mode = 1;
    // The file path branch makes its own clickable label, so creating one here as well would leave
    // the first without an owner.
    if (mode == 1 && !filePath) link->label = new QLabel;

    QWidget* editor = nullptr;
    if (filePath) {
        link->kind = kLinkFilePath;
        link->label = new TamiroClickableLabel;
        auto* button = new QPushButton;
        button->setIcon(QIcon(QStringLiteral(":/res/icons/browse.svg")));
        button->setToolTip(utf8Text(d.browseTooltip));
        // The application's style sheet styles the push buttons that carry it.
        button->setProperty("tighter", true);
        button->setIconSize(QSize(16, 16));
        button->setFixedWidth(20);
        editor = button;
    } else if (d.flags & PropertyDescription::FlagReadOnly) {
        editor = new QLabel;
        link->kind = kLinkValueLabel;
    } else {
        const QString inner = mode == 4 ? QStringLiteral(" ") : QString();
        switch (d.type) {
            case VariantType::Bool:
                editor = new TamiroTristateCheckBox;
                link->kind = kLinkCheckBox;
                break;
            case VariantType::Int:
                if (d.isEnumeration()) {
                    auto* box = new TamiroComboBox(nullptr);
                    box->setMaxVisibleItems(30);
                    // The combo box's size hint then follows its minimum contents length and not
                    // its longest item, so one long label cannot widen the whole column.
                    // setUpEditor widens the popup list separately.
                    box->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
                    editor = box;
                    link->kind = kLinkComboBox;
                } else {
                    editor = numberEditor<TamiroIntSliderSpinner, TamiroIntSpinBox>(
                        link, sliders, inner, embedded, kLinkIntSliderSpinner, kLinkIntSpinBox);
                }
                break;
            case VariantType::Float:
                editor = numberEditor<TamiroDoubleSliderSpinner, TamiroDoubleSpinBox>(
                    link, sliders, inner, embedded, kLinkDoubleSliderSpinner, kLinkDoubleSpinBox);
                break;
            case VariantType::Color:
                editor = new TamiroColorButton(nullptr);
                link->kind = kLinkColorButton;
                break;
            case VariantType::Date:
                editor = new TamiroDateWidget;
                link->kind = kLinkDate;
                break;
            case VariantType::Time:
                editor = new TamiroTimeWidget;
                link->kind = kLinkTime;
                break;
            case VariantType::GeoLocation:
                editor = new TamiroGeoLocationWidget;
                link->kind = kLinkGeoLocation;
                break;
            default:
                // Types without a case, such as a String that is neither a file path nor
                // read-only, end with a null editor and at most a label. The code after this point
                // has to allow for that.
                link->kind = kLinkNoEditor;
                break;
        }
    }
    link->editor = editor;

    // A separator from addSeparator belongs to the first link created after it, so that it can
    // hide together with that row. The context lets go of it even when this link has no editor.
    if (context.pendingSeparator) {
        if (editor) {
            link->extra = context.pendingSeparator;
            // The separator belongs to the widget tree and can be deleted before the link, so the
            // pointer is cleared when that happens. The connection is stored because the lambda
            // holds the link and must not outlive its use.
            link->extraConnection =
                connect(link->extra, &QObject::destroyed, this, [link] { link->extra = nullptr; });
        }
        context.pendingSeparator = nullptr;
    }

    if (context.layout && mode != 5) {
        const int row = context.row;
        if (link->label) {
            setHorizontalPolicyIgnored(link->label);
            context.layout->addWidget(link->label, row, 0);
        }
        if (editor) {
            setHorizontalPolicyIgnored(editor);
            const int column = mode == 1 || mode == 3 ? 1 : 0;
            // An alignment makes Qt keep the widget at its own size at the right end of the cell;
            // the empty value lets other editors fill it.
            const Qt::Alignment align = link->kind == kLinkColorButton || link->kind == kLinkFilePath
                                            ? Qt::AlignRight
                                            : Qt::Alignment();
            context.layout->addWidget(editor, row, column, 1, mode == 4 ? 2 : 1, align);
        }
        // Label and editor of a row line up.
        int height = 0;
        // The grid is asked for the cells, and not this link, so a widget placed earlier in the
        // same row by a call with advanceRow false counts too. In mode 4 both cells return the
        // same item. Heights of 17 and 24 give both widgets a minimum of 24.
        QLayoutItem* cells[2] = {context.layout->itemAtPosition(row, 0),
                                 context.layout->itemAtPosition(row, 1)};
        for (QLayoutItem* cell : cells)
            if (cell) height = std::max(height, cell->minimumSize().height());
        for (QLayoutItem* cell : cells)
            if (cell && cell->widget()) cell->widget()->setMinimumHeight(height);
    }
    // The flags are copied now, so changing context.flags affects only links added afterwards. A
    // page can switch to disable-only for its last row without touching the earlier ones.
    link->flags = context.flags;
    link->group = context.group;
    // Without the advance, the next link lands in the same row.
    if (advanceRow) ++context.row;
}

// Builds one row in which the first property's check box sits inside the second's slider editor.
// The check box is made in mode 5, so it takes no cell and no row of its own. A null enable
// property gives an ordinary row for the value. The returned link is the value's.
PropertyUILink* PropertyUILinksManager::addLinkPair(PropertyLayoutContext& context, Property* enable,
                                                    Property* value) {
    PropertyUILink* enableLink = addLink(context, enable, 5, false);
    QWidget* embedded = enableLink ? qobject_cast<QWidget*>(enableLink->editor) : nullptr;
    return addLink(context, value, 0, true, nullptr, embedded);
}

// Returns the grid inside the box, into which the caller puts the nested rows through a context of
// its own. A null property gives null and uses no row.
QGridLayout* PropertyUILinksManager::addGroupBoxLink(PropertyLayoutContext& context, Property* property) {
    if (!property) return nullptr;
    PropertyUILink* link = takeLink();
    auto* box = new QGroupBox;
    link->kind = kLinkGroupBox;
    link->editor = box;
    link->group = context.group;
    // The context's flags are not taken over, so a group whose property is disabled hides even
    // where the context asks for disable-only.
    link->flags = kLinkGroupMargins;
    if (context.layout) context.layout->addWidget(box, context.row, 0, 1, 2);
    ++context.row;
    connectEditor(link, property, nullptr);
    // The box has no layout until this line, which is why updateGroupBoxMargins checks for one
    // before it sets margins.
    return new QGridLayout(box);
}

// The one row counter serves two grids. Starting at row 3, the container goes to row 3 of the
// outer grid, the button and the content go to rows 4 and 5 of the container's grid, and the
// counter ends at 6. The outer rows 4 and 5 stay empty and take no height.
QGridLayout* PropertyUILinksManager::addSection(PropertyLayoutContext& context, const QString& title,
                                                bool expanded, const QIcon& icon, QToolButton** buttonPlace) {
    auto* container = new QWidget;
    auto* grid = new QGridLayout(container);
    grid->setSpacing(0);
    grid->setContentsMargins(0, 0, 0, 0);
    if (context.layout) context.layout->addWidget(container, context.row, 0, 1, 2);
    ++context.row;
    QWidget* content = nullptr;
    // Fills in content through the reference, so it has to come before content is used below.
    TamiroRolloutButton* button = createRollout(content, title, true, icon);
    grid->addWidget(button, context.row++, 0, 1, 2);
    grid->addWidget(content, context.row++, 0, 1, 2);
    button->setChecked(expanded);
    if (buttonPlace) *buttonPlace = button;
    // The context still points at the outer layout; rows meant for the section need a context
    // built on this returned grid.
    return qobject_cast<QGridLayout*>(content->layout());
}

// The row advances even without a layout, in which case the result is null. With attach set, the
// separator follows the visibility of the next link that has an editor; without it, the separator
// stays on screen whatever its neighbours do.
QWidget* PropertyUILinksManager::addSeparator(PropertyLayoutContext& context, bool attach) {
    TamiroHSeparator* separator = context.layout ? addHSeparatorRow(context.layout, context.row) : nullptr;
    ++context.row;
    if (attach) context.pendingSeparator = separator;
    return separator;
}

// The text to shift is drawn by a different widget in each kind of row: the check box itself, the
// slider editor, or a separate label. A link with none of these, such as a group box, is left as
// it is.
void PropertyUILinksManager::indentLink(PropertyUILink* link) {
    if (!link) return;
    constexpr int kIndent = 19;
    if (link->kind == kLinkCheckBox) {
        if (auto* box = qobject_cast<QCheckBox*>(link->editor))
            box->setStyleSheet(QStringLiteral("QCheckBox {padding-left: %1}").arg(kIndent));
    } else if (link->kind == kLinkDoubleSliderSpinner || link->kind == kLinkIntSliderSpinner) {
        if (auto* spinner = qobject_cast<TamiroSliderSpinnerBase*>(link->editor)) spinner->setIndent(kIndent);
    } else if (auto* label = qobject_cast<QLabel*>(link->label)) {
        label->setStyleSheet(QStringLiteral("QLabel {padding-left: %1}").arg(kIndent));
    }
}

// ---- Setting up the widget side (first binding)

void PropertyUILinksManager::setUpEditor(PropertyUILink* link, Property* property) {
    const PropertyDescription& d = property->description();
    // The reset value comes from what the property holds when the editor is set up, in display
    // form where the description converts it. It is not a default from the description.
    const Variant reference = d.toDisplay ? d.toDisplay(property->value()) : property->value();
    // With kLinkKeepRanges the limits already set on the widget stay, and the description's are
    // ignored.
    const bool ranges = !(link->flags & kLinkKeepRanges);
    QObject* editor = link->editor;
    if (link->kind == kLinkFilePath) {
        setUpFilePath(link);
        return;
    }

    // A box of either number type: its step, range, wrapping and reset value, and its edits
    // reaching the property (an edit ends the mixed text).
    const auto setUpBox = [&](auto* box, auto step, auto bound, auto clamp, auto valueOf) {
        using Number = decltype(bound(d.minValue, false));
        box->setSingleStep(step);
        // The range is set before the connection below, because setRange moves a value that falls
        // outside it and emits valueChanged. Connected earlier, setting up the box could write to
        // the property.
        if (ranges) box->setRange(bound(d.minValue, false), bound(d.maxValue, true));
        box->resetValue = clamp(reference);
        box->setWrapping(d.wrap);
        box->allowMixed = true;
        connect(box, qOverload<Number>(&std::remove_pointer_t<decltype(box)>::valueChanged), this,
                [this, link, box, valueOf](Number v) {
                    // Without this, an edit that lands on the minimum would still show the mixed
                    // text in place of the number.
                    box->setSpecialValueText(QString());
                    applyValue(link, valueOf(v));
                });
    };
    auto setUpIntBox = [&](TamiroIntSpinBox* box) {
        // A step of 0 would leave the arrows without effect, so the step is at least 1.
        setUpBox(box, std::max(1, d.step.asInt()), intBound, clampInt, intValue);
    };
    auto setUpDoubleBox = [&](TamiroDoubleSpinBox* box) {
        box->setDecimals(d.decimals);
        setUpBox(box, double(d.step.asFloat()), floatBound, clampFloat, floatValue);
    };

    // A slider of either number type: its range, and its edits reaching the property.
    const auto setUpSlider = [&](auto* slider, auto bound, auto valueOf) {
        using Number = decltype(bound(d.minValue, false));
        if (ranges) slider->setRange(bound(d.minValue, false), bound(d.maxValue, true));
        connect(slider, &std::remove_pointer_t<decltype(slider)>::valueChanged, this,
                [this, link, valueOf](Number v) { applyValue(link, valueOf(v)); });
    };
    // A box with its slider: the box as setUpBox makes it, the slider's own range and the
    // reset value.
    const auto setUpSliderSpinner = [&](auto* spinner, const auto& setUpBox, auto bound, auto clamp,
                                        auto valueOf) {
        setUpBox(spinner->spinBox);
        setUpSlider(spinner->slider, bound, valueOf);
        // The slider may cover less than the field. With limits of 0 to 10000 and slider bounds of
        // 0 to 100, the field accepts 5000 while the handle works in the first hundred. This
        // follows setUpSlider, which puts the full limits on the same slider.
        if (ranges) spinner->setSliderRange(bound(d.sliderMin, false), bound(d.sliderMax, true));
        spinner->slider->resetValue = clamp(reference);
    };

    // The description's type selects the case, then a cast finds which widget is really there. A
    // widget that does not fit its property's type gets no connection.
    switch (d.type) {
        case VariantType::Bool:
            if (auto* box = qobject_cast<QCheckBox*>(editor); box && link->kind == kLinkCheckBox) {
                // A partially checked state would write false. updateValue sets that state only
                // with the signals blocked, and clicks cannot reach it.
                connect(box, &QCheckBox::stateChanged, this,
                        [this, link](int state) { applyValue(link, Variant(state == Qt::Checked)); });
            } else if (auto* group = qobject_cast<QGroupBox*>(editor); group && link->kind == kLinkGroupBox) {
                group->setCheckable(true);
                connect(group, &QGroupBox::toggled, this,
                        [this, link](bool on) { applyValue(link, Variant(on)); });
                // The style sheet brightens a checked box's title by its "checked" property, which
                // style sheets read only when they polish the widget.
                connect(group, &QGroupBox::toggled, group, [group] {
                    group->style()->unpolish(group);
                    group->style()->polish(group);
                    group->update();
                });
            }
            break;
        case VariantType::Int:
            if (auto* box = qobject_cast<QComboBox*>(editor); box && link->kind == kLinkComboBox) {
                // The items go in before the connection is made: adding the first one to an empty
                // combo box moves the current index from -1 to 0, and the signal would write the
                // first value to the property.
                for (const nebx::EnumValue& item : d.enumValues)
                    box->addItem(utf8Text(item.label), QVariant(item.value));
                // Qt shows the placeholder at index -1, which is the index updateValue sets for
                // differing values.
                box->setPlaceholderText(mixedValueText);
                box->view()->setMinimumWidth(box->view()->sizeHintForColumn(0));
                connect(box, qOverload<int>(&QComboBox::currentIndexChanged), this,
                        [this, link, box](int index) {
                            // Index -1 means that no item is selected, so there is nothing to
                            // write. The number comes from the item's data because enumeration
                            // values need not match their positions: the item at index 1 may stand
                            // for 4.
                            if (index >= 0) applyValue(link, Variant(int32_t(box->itemData(index).toInt())));
                        });
            } else if (auto* box = dynamic_cast<TamiroIntSpinBox*>(editor);
                       box && link->kind == kLinkIntSpinBox) {
                setUpIntBox(box);
            } else if (auto* spinner = dynamic_cast<TamiroIntSliderSpinner*>(editor)) {
                setUpSliderSpinner(spinner, setUpIntBox, intBound, clampInt, intValue);
            }
            break;
        case VariantType::Float:
            if (auto* box = dynamic_cast<TamiroDoubleSpinBox*>(editor);
                box && link->kind == kLinkDoubleSpinBox) {
                setUpDoubleBox(box);
            } else if (auto* spinner = dynamic_cast<TamiroDoubleSliderSpinner*>(editor)) {
                setUpSliderSpinner(spinner, setUpDoubleBox, floatBound, clampFloat, floatValue);
            } else if (auto* edit = qobject_cast<TamiroSliderEdit*>(editor)) {
                TamiroDoubleSlider* slider = edit->slider();
                setUpSlider(slider, floatBound, floatValue);
                if (slider && edit->edit()) {
                    slider->resetValue = clampFloat(reference);
                    // The text starts from the unclamped value with three decimals, so 1.5 reads
                    // 1.500, while the slider's reset value is clamped. Of the two, only the
                    // slider is connected to the property here.
                    edit->edit()->setText(QString::number(double(reference.asFloat()), 'f', 3));
                }
            }
            break;
        case VariantType::Color:
            if (auto* button = qobject_cast<TamiroColorButton*>(editor))
                connect(button, &TamiroColorButton::colorChanged, this, [this, link](const QColor& c) {
                    applyValue(link, Variant::color(float(c.redF()), float(c.greenF()), float(c.blueF())));
                });
            break;
        case VariantType::Date:
            if (auto* w = qobject_cast<TamiroDateWidget*>(editor))
                connect(w, &TamiroDateWidget::dateChanged, this, [this, link](nebx::Date v) {
                    applyValue(link, Variant::date(v.day, v.month, v.year));
                });
            break;
        case VariantType::Time:
            if (auto* w = qobject_cast<TamiroTimeWidget*>(editor))
                connect(w, &TamiroTimeWidget::timeChanged, this, [this, link](nebx::Time v) {
                    applyValue(link, Variant::time(v.hours, v.minutes, v.seconds));
                });
            break;
        case VariantType::GeoLocation:
            if (auto* w = qobject_cast<TamiroGeoLocationWidget*>(editor))
                connect(w, &TamiroGeoLocationWidget::geoCoordinatesChanged, this,
                        [this, link](nebx::GeoCoordinates v) {
                            applyValue(link, Variant::geoLocation(v.latitude, v.longitude));
                        });
            break;
        default:
            break;
    }
    // Some slider editors carry their own label, and the link adopts it so that updateLabel can
    // set its text. Had createEditor stored it in link->label, its layout step would have pulled
    // the label out of the editor and into column 0.
    if (link->kind == kLinkDoubleSliderSpinner || link->kind == kLinkIntSliderSpinner) {
        auto* spinner = qobject_cast<TamiroSliderSpinnerBase*>(editor);
        QLabel* own = nullptr;
        if (auto* s = dynamic_cast<TamiroDoubleSliderSpinner*>(spinner)) own = s->label();
        if (auto* s = dynamic_cast<TamiroIntSliderSpinner*>(spinner)) own = s->label();
        if (own) link->label = own;
    }
}

// ---- Showing the bound properties

void PropertyUILinksManager::updateValue(PropertyUILink* link) {
    // With nothing bound, updateEnabledState finds no enabled property, so the row hides, or greys
    // with the disable-only flag.
    if (!link->bindings) {
        updateEnabledState(link);
        return;
    }
    // The first binding supplies the description and the value shown; the others serve only to
    // tell whether the values are mixed. They are compared as stored, before any conversion for
    // display.
    const Property& first = *link->bindings->property;
    const PropertyDescription& d = first.description();
    bool mixed = false;
    for (const PropertyUILinkBinding* b = link->bindings->linkNext; b && !mixed; b = b->linkNext)
        mixed = !(b->property->value() == first.value());
    const bool setsMixed = labelSetsMixed(link);
    const Variant v = d.toDisplay ? d.toDisplay(first.value()) : first.value();

    // The editors' change signals write to the properties, so without this block showing a value
    // would count as an edit by the user. It covers the outer widgets only; the composite editors
    // below block their inner fields themselves.
    Blocked blockLabel(link->label), blockEditor(link->editor), blockAction(link->action);
    QObject* editor = link->editor;
    switch (link->kind) {
        case kLinkValueLabel:
            if (auto* label = qobject_cast<QLabel*>(editor)) {
                const QString suffix = setsMixed ? QString() : suffixOf(first);
                if (mixed) {
                    label->setText(mixedValueText);
                } else if (d.type == VariantType::Bool) {
                    label->setText(v.asBool() ? QStringLiteral("Yes") : QStringLiteral("No"));
                } else if (d.type == VariantType::Int && d.isEnumeration()) {
                    // A value no item has reads as nothing.
                    const nebx::EnumValue* item = d.findEnumValue(v.asInt());
                    label->setText(item ? utf8Text(item->label) : QString());
                } else if (d.type == VariantType::Int) {
                    label->setText(QString::number(v.asInt()) + suffix);
                } else if (d.type == VariantType::Float) {
                    // Two decimals are used whatever the description's own count is: 0.126 with
                    // the suffix " m" reads "0.13 m".
                    label->setText(QString::number(double(v.asFloat()), 'f', 2) + suffix);
                } else if (d.type == VariantType::String) {
                    label->setText(utf8Text(v.string()));
                }
            }
            break;
        case kLinkFilePath:
            updateFilePathValue(link, mixed);
            break;
        case kLinkCheckBox:
            if (auto* box = qobject_cast<QCheckBox*>(editor))
                box->setCheckState(mixed ? Qt::PartiallyChecked : (v.asBool() ? Qt::Checked : Qt::Unchecked));
            break;
        case kLinkGroupBox:
            // A group box has no third state, so with differing values it shows the first one.
            if (auto* box = qobject_cast<QGroupBox*>(editor)) box->setChecked(v.asBool());
            break;
        case kLinkDoubleSpinBox:
            showInSpinBox<TamiroDoubleSpinBox>(editor, mixed, double(v.asFloat()));
            break;
        case kLinkIntSpinBox:
            showInSpinBox<TamiroIntSpinBox>(editor, mixed, v.asInt());
            break;
        case kLinkDoubleSliderSpinner:
            // Slider rows, of either number type, do not show a mixed state: for the values 2 and
            // 5 the handle and the field stand at 2.
            showInSliderSpinner<TamiroDoubleSliderSpinner>(editor, double(v.asFloat()));
            break;
        case kLinkIntSliderSpinner:
            showInSliderSpinner<TamiroIntSliderSpinner>(editor, v.asInt());
            break;
        case kLinkSliderEdit:
            if (auto* s = qobject_cast<TamiroSliderEdit*>(editor)) {
                Blocked a(s->slider()), b(s->edit());
                s->slider()->setValue(double(v.asFloat()));
                // The text is taken from the slider after it was set, so the field shows the value
                // the slider really holds, even if that differs from the one it was given.
                s->edit()->setText(QString::number(s->slider()->value(), 'f', 3));
            }
            break;
        case kLinkComboBox:
            // findData also gives -1 for a value that no item has, so such a value looks the same
            // as a mixed one.
            if (auto* box = qobject_cast<QComboBox*>(editor))
                box->setCurrentIndex(mixed ? -1 : box->findData(QVariant(v.asInt())));
            break;
        case kLinkColorButton:
            if (auto* button = qobject_cast<TamiroColorButton*>(editor)) {
                // Linear colours may exceed 1, which QColor refuses: the swatch shows a clamped
                // copy, and the property keeps its value until the user picks another.
                const float* f = v.floats();
                // A colour of 2.5, 0.4, 0 is shown as 1, 0.4, 0. Only the swatch is clamped;
                // nothing is written back.
                auto unit = [](float x) { return std::clamp(double(x), 0.0, 1.0); };
                button->setColor(QColor::fromRgbF(unit(f[0]), unit(f[1]), unit(f[2]), 1.0));
            }
            break;
        case kLinkDate:
            if (auto* w = qobject_cast<TamiroDateWidget*>(editor))
                setThreeQuietly(w->dayBox, w->monthBox, w->yearBox, v.ints());
            break;
        case kLinkTime:
            if (auto* w = qobject_cast<TamiroTimeWidget*>(editor))
                setThreeQuietly(w->hoursBox, w->minutesBox, w->secondsBox, v.ints());
            break;
        case kLinkGeoLocation:
            if (auto* w = qobject_cast<TamiroGeoLocationWidget*>(editor)) {
                // The two fields are blocked one by one for the same reason as a date's: a signal
                // between the two calls would pair the new latitude with the old longitude.
                Blocked a(w->latitudeBox), b(w->longitudeBox);
                w->latitudeBox->setValue(double(v.floats()[0]));
                w->longitudeBox->setValue(double(v.floats()[1]));
            }
            break;
        default:
            break;
    }
    if (link->action) link->action->setChecked(v.asBool());
}

// One enabled property is enough to keep the row usable: with three bound and one enabled, the row
// stays on.
void PropertyUILinksManager::updateEnabledState(PropertyUILink* link) {
    bool on = false;
    for (const PropertyUILinkBinding* b = link->bindings; b && !on; b = b->linkNext)
        on = b->property->isEnabled();
    const bool disableOnly = (link->flags & kLinkDisableOnly) != 0;
    // A composite editor contains the check box that switches its value on. Hiding or greying the
    // whole editor would take that box along and leave no way to turn the option back on, so only
    // the controls around it change.
    auto* spinner = link->composite ? qobject_cast<TamiroSliderSpinnerBase*>(link->editor) : nullptr;
    if (spinner) {
        if (disableOnly)
            spinner->setControlsEnabled(on);
        else
            spinner->setControlsVisible(on);
    } else {
        setVisibleOrEnabled(link->label, on, disableOnly);
        setVisibleOrEnabled(qobject_cast<QWidget*>(link->editor), on, disableOnly);
    }
    if (link->action) {
        if (disableOnly)
            link->action->setEnabled(on);
        else
            link->action->setVisible(on);
    }
    // A greyed row is still on screen and keeps its separator; only a hidden row takes the
    // separator with it.
    if (!disableOnly && link->extra) link->extra->setVisible(on);
}

void PropertyUILinksManager::updateLabel(PropertyUILink* link) {
    if (!link->bindings) return;
    const Property& first = *link->bindings->property;
    const PropertyDescription& d = first.description();
    const nebx::VariantText* set = labelSet(first);
    const bool setsMixed = labelSetsMixed(link);
    // The markers add up in a fixed order. A label "Size" whose bound properties use different
    // sets, one of them modified, reads "Size ... *". The star is left out for properties flagged
    // to be saved regardless.
    QString label = utf8Text(set ? set->label : d.label);
    if (setsMixed) label += QStringLiteral(" ...");
    bool modified = false;
    for (const PropertyUILinkBinding* b = link->bindings; b && !modified; b = b->linkNext)
        modified = b->property->isModified();
    if (modified && !(d.flags & PropertyDescription::FlagAlwaysSave)) label += QStringLiteral(" *");
    // Differing sets leave no common tooltip. An empty text is not applied further down, so a
    // tooltip set earlier stays on the widget.
    const QString tooltip =
        setsMixed ? QString() : utf8Text(set && set->useTooltip ? set->tooltip : d.tooltip);
    const QString suffix = setsMixed ? QString() : suffixOf(first);
    // This flag protects the texts of the label, check box, group title and action. Suffixes and
    // tooltips still follow the property.
    const bool keepTexts = (link->flags & kLinkKeepTexts) != 0;

    // A file path's label shows the chosen file's name, which the property's label would
    // overwrite.
    if (link->kind != kLinkFilePath) {
        if (auto* l = qobject_cast<QLabel*>(link->label); l && !keepTexts) l->setText(label);
        if (link->label && !tooltip.isEmpty()) link->label->setToolTip(tooltip);
    }
    QObject* editor = link->editor;
    if (link->kind == kLinkCheckBox && !keepTexts) {
        if (auto* box = qobject_cast<QCheckBox*>(editor)) box->setText(label);
    } else if (link->kind == kLinkGroupBox && !keepTexts) {
        if (auto* box = qobject_cast<QGroupBox*>(editor)) box->setTitle(label);
    }
    if (link->kind == kLinkDoubleSpinBox) {
        if (auto* box = dynamic_cast<TamiroDoubleSpinBox*>(editor)) box->setSuffix(suffix);
    } else if (link->kind == kLinkIntSpinBox) {
        if (auto* box = dynamic_cast<TamiroIntSpinBox*>(editor)) box->setSuffix(suffix);
    } else if (link->kind == kLinkDoubleSliderSpinner) {
        if (auto* s = dynamic_cast<TamiroDoubleSliderSpinner*>(editor)) s->spinBox->setSuffix(suffix);
    } else if (link->kind == kLinkIntSliderSpinner) {
        if (auto* s = dynamic_cast<TamiroIntSliderSpinner*>(editor)) s->spinBox->setSuffix(suffix);
    }
    // This includes the browse button of a file path, whose browse tooltip gives way to the
    // property's own when there is one.
    if (auto* w = qobject_cast<QWidget*>(editor); w && !tooltip.isEmpty()) w->setToolTip(tooltip);
    if (link->action) {
        if (!keepTexts) link->action->setText(label);
        if (!tooltip.isEmpty()) link->action->setToolTip(tooltip);
    }
}

void PropertyUILinksManager::updateGroupBoxMargins(PropertyUILink* link) {
    // Only boxes with kLinkGroupMargins are touched, which addGroupBoxLink sets; the margins of
    // other group boxes are left alone.
    if (link->kind != kLinkGroupBox || !(link->flags & kLinkGroupMargins)) return;
    auto* box = qobject_cast<QGroupBox*>(link->editor);
    if (!box) return;
    // The group counts as open when at least one bound property is on, while the check mark in
    // updateValue follows the first property alone.
    bool on = false;
    for (const PropertyUILinkBinding* b = link->bindings; b && !on; b = b->linkNext)
        on = b->property->getBool();
    if (box->layout()) {
        if (on)
            box->layout()->setContentsMargins(10, 35, 10, 10);
        else
            box->layout()->setContentsMargins(10, 10, 10, 10);
    }
    // A closed group keeps a height of at least 35 even with no visible rows inside; an open one
    // has no such floor and takes its height from its contents.
    box->setMinimumHeight(on ? 0 : 35);
}

}  // namespace kestrix
