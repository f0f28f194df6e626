/*
 * Builds the blocks of a side panel. A tab stacks scrollable pages and hands out each page's grid
 * layout for the caller to fill; a group box swaps its title and margins together, so that a
 * hidden title leaves no gap. The quality slider drives an icon and a name label through one slot,
 * which maps the slider's value to both.
 */
#include "src/ui/widgets/panel_blocks.h"

#include <QFont>
#include <QIcon>
#include <QLabel>
#include <QScrollArea>
#include <QScrollBar>
#include <QStackedWidget>
#include <QVBoxLayout>

#include "src/ui/widgets/quality_preset_names.h"

namespace kestrix {

namespace {

// Changes a copy of the widget's own font, so family and weight stay as they were.
void setSmallFont(QWidget* w) {
    QFont font = w->font();
    font.setPixelSize(10);
    w->setFont(font);
}

}  // namespace

TamiroTab::TamiroTab(bool tight) : QWidget(nullptr), tightScrollBars(tight) {
    setObjectName(QStringLiteral("sideTab"));
    // A plain widget paints a style-sheet background only when asked to.
    setAttribute(Qt::WA_StyledBackground);
    auto* layout = new QVBoxLayout(this);
    layout->setSpacing(5);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* header = new QWidget(this);
    m_headerLayout = new QGridLayout(header);
    m_headerLayout->setSpacing(10);
    m_headerLayout->setContentsMargins(10, 10, 10, 0);
    layout->addWidget(header);
    m_stack = new QStackedWidget(this);
    layout->addWidget(m_stack);
    // Needs m_stack, so it comes last; from here on page 0 exists.
    addPage();
}

// The stack and m_pageLayouts grow together, so one index means the same page in both. The
// returned layout belongs to the page's inner widget.
QGridLayout* TamiroTab::addPage() {
    auto* outer = new QWidget;
    auto* outerLayout = new QGridLayout(outer);
    outerLayout->setContentsMargins(0, 0, 0, 0);
    m_stack->addWidget(outer);
    auto* scroll = new QScrollArea(outer);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setFrameShadow(QFrame::Plain);
    // Lets the content follow the viewport's width; with the horizontal bar off, wider content
    // could not be reached.
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    if (tightScrollBars)
        scroll->verticalScrollBar()->setProperty("tight", true);
    else
        scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    outerLayout->addWidget(scroll);
    auto* inner = new QWidget;
    auto* innerLayout = new QGridLayout(inner);
    innerLayout->setSpacing(10);
    innerLayout->setContentsMargins(5, 0, 5, 5);
    scroll->setWidget(inner);
    m_pageLayouts.append(innerLayout);
    return innerLayout;
}

void TamiroTab::setCurrentPage(int index) {
    // An index outside the added pages keeps the current page.
    if (index < 0 || index >= m_pageLayouts.size()) return;
    m_stack->setCurrentIndex(index);
}

TamiroGroupBoxLayout::TamiroGroupBoxLayout(QWidget* parent) : QGridLayout(parent) {
    // The top margin of 35 leaves room for the title. setTitleVisible(true) restores the same four
    // numbers, so the two must change together.
    setContentsMargins(10, 35, 10, 10);
}

TamiroGroupBox::TamiroGroupBox(const QString& title, QWidget* parent)
    : QGroupBox(title, parent), savedTitle(title) {}

void TamiroGroupBox::setTitleVisible(bool show) {
    if (show) {
        setTitle(savedTitle);
        if (layout()) layout()->setContentsMargins(10, 35, 10, 10);
        return;
    }
    // Picks up a title that was set after construction without one. Once filled, savedTitle is
    // kept, so hiding twice does not replace it with the empty title.
    if (savedTitle.isEmpty()) savedTitle = title();
    setTitle(QString());
    // The margins belong to the layout, so it must be installed before this call; without one only
    // the title changes.
    if (layout()) layout()->setContentsMargins(19, 0, 0, 0);
}

TamiroRenderQualitySlider::TamiroRenderQualitySlider(const QString& caption, TamiroQMainWindow* mainWindow)
    : QWidget(nullptr), m_mainWindow(mainWindow) {
    m_slider = new TamiroIntSlider(this);
    m_slider->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    m_slider->setHandleSize(QSize(10, 10), 6);
    m_slider->setRange(0, 4);
    m_slider->resetValue = kCustomQualityPreset;
    // Set before the signal is connected, so showPreset does not run for it. The name and icon
    // below are therefore filled in by hand and must match this starting value.
    m_slider->setValue(kCustomQualityPreset);

    const bool captioned = !caption.isEmpty();
    m_nameLabel = new QLabel(this);
    m_nameLabel->setSizePolicy(captioned ? QSizePolicy::Preferred : QSizePolicy::Expanding,
                               QSizePolicy::Fixed);
    m_nameLabel->setMaximumHeight(16);
    setSmallFont(m_nameLabel);
    m_nameLabel->setText(qualityPresetName(kCustomQualityPreset));
    m_nameLabel->setAlignment(Qt::AlignCenter);

    m_iconLabel = new QLabel(this);
    m_iconPath = QStringLiteral(":/res/icons/render_settings.svg");
    m_iconLabel->setPixmap(QIcon(m_iconPath).pixmap(14, 14));
    m_iconLabel->setAlignment(Qt::AlignRight);

    auto* layout = new QGridLayout(this);
    layout->addItem(new QSpacerItem(0, 0), 0, 0, 2, 1);
    int column = 1;
    if (captioned) {
        m_captionLabel = new QLabel(caption, this);
        setSmallFont(m_captionLabel);
        m_captionLabel->setContentsMargins(0, 0, 0, 0);
        layout->addWidget(m_captionLabel, 0, column++);
    }
    layout->addWidget(m_iconLabel, 0, column);
    layout->addWidget(m_nameLabel, 0, column + 1);
    // With a caption the row holds caption, icon and name in columns 1 to 3, and the slider spans
    // all three; without one, icon and name take columns 1 and 2.
    layout->addWidget(m_slider, 1, 1, 1, captioned ? 3 : 2);
    // The slider is the keyboard's way to the presets: a screen reader names it by the caption.
    if (m_captionLabel)
        m_captionLabel->setBuddy(m_slider);
    else
        m_slider->setAccessibleName(tr("Render quality"));
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setVerticalSpacing(0);
    connect(m_slider, &TamiroIntSliderBase::valueChanged, this, &TamiroRenderQualitySlider::showPreset);
}

void TamiroRenderQualitySlider::showPreset(int preset) {
    static const char* const icons[kQualityPresetCount] = {
        ":/res/icons/quality_low_icon.svg", ":/res/icons/quality_medium_icon.svg",
        ":/res/icons/quality_high_icon.svg", ":/res/icons/quality_ultra_icon.svg",
        ":/res/icons/render_settings.svg"};
    // Guards the array access: a value outside the table clears the icon and its path, while the
    // name still comes from qualityPresetName.
    const bool known = preset >= 0 && preset < kQualityPresetCount;
    m_iconPath = known ? QString::fromLatin1(icons[preset]) : QString();
    m_iconLabel->setPixmap(known ? QIcon(m_iconPath).pixmap(14, 14) : QPixmap());
    m_nameLabel->setText(qualityPresetName(preset));
}

}  // namespace kestrix
