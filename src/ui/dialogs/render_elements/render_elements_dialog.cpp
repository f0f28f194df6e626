// The render elements dialog: its element boxes, the back-to-beauty group, the layout with and
// without the MultiMatte section, closing and the element part of a restore.
#include "src/ui/dialogs/render_elements/render_elements_dialog.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QSpacerItem>
#include <QVBoxLayout>
#include <cstdio>
#include <string>

#include "src/ui/dialogs/message_box.h"
#include "src/ui/widgets/geo_location.h"
#include "src/ui/widgets/separators.h"

namespace kestrix {

namespace {

// The values double as indexes into the boxes and otherLayouts arrays of the constructor, so a
// reordered or inserted group must be matched in both.
enum ElementGroup { kBeauty, kGeometry, kMask, kRaw };

// One row makes one check box. Its place in the table becomes its place in elementBoxes, and
// inBackToBeauty only decides where the box is laid out; which boxes the group box drives is
// settled by kBackToBeautyMembers.
struct ElementRow {
    const char* label;
    ElementGroup group;
    // A bit no other row uses, since elementFlags() ORs these values and a shared bit would make
    // two boxes indistinguishable.
    uint32_t flag;
    bool inBackToBeauty;
};

// In the order the boxes are created, shown and combined.
constexpr ElementRow kElementRows[] = {
    {QT_TRANSLATE_NOOP("TamiroRenderElementsDialog", "Lighting"), kBeauty, 8, true},
    {QT_TRANSLATE_NOOP("TamiroRenderElementsDialog", "Specular"), kBeauty, 16, true},
    {QT_TRANSLATE_NOOP("TamiroRenderElementsDialog", "Global Illumination"), kBeauty, 32, true},
    {QT_TRANSLATE_NOOP("TamiroRenderElementsDialog", "Reflection"), kBeauty, 64, true},
    {QT_TRANSLATE_NOOP("TamiroRenderElementsDialog", "Refraction"), kBeauty, 128, true},
    {QT_TRANSLATE_NOOP("TamiroRenderElementsDialog", "Self-Illumination"), kBeauty, 256, true},
    {QT_TRANSLATE_NOOP("TamiroRenderElementsDialog", "Atmosphere"), kBeauty, 512, true},
    {QT_TRANSLATE_NOOP("TamiroRenderElementsDialog", "Background"), kBeauty, 1024, true},
    {QT_TRANSLATE_NOOP("TamiroRenderElementsDialog", "Diffuse Filter"), kBeauty, 2048, false},
    {QT_TRANSLATE_NOOP("TamiroRenderElementsDialog", "Bumped Normals"), kGeometry, 1, false},
    {QT_TRANSLATE_NOOP("TamiroRenderElementsDialog", "Z-Depth"), kGeometry, 2, false},
    {QT_TRANSLATE_NOOP("TamiroRenderElementsDialog", "Velocity"), kGeometry, 4, false},
    {QT_TRANSLATE_NOOP("TamiroRenderElementsDialog", "Object Mask"), kMask, 4096, false},
    {QT_TRANSLATE_NOOP("TamiroRenderElementsDialog", "Material Mask"), kMask, 8192, false},
    {QT_TRANSLATE_NOOP("TamiroRenderElementsDialog", "Raw RGBA"), kRaw, 0x4000, false},
};
// The click handlers take elements 0 to 7 of elementBoxes as the group's members. The rows marked
// inBackToBeauty must therefore stay first in the table and number exactly this many; Diffuse
// Filter, at index 8, is the first one outside.
constexpr int kBackToBeautyMembers = 8;

QVBoxLayout* groupLayout(QGroupBox* box) {
    auto* layout = new QVBoxLayout(box);
    layout->setContentsMargins(10, 35, 10, 10);
    return layout;
}

}  // namespace

void TamiroRenderElementsDialog::growToLayout() {
    // expandedTo takes the larger value per dimension, so the window can grow but never shrink
    // here: 280x400 with a layout minimum of 300x380 becomes 300x400.
    if (layout()) resize(size().expandedTo(layout()->minimumSize()));
}

TamiroRenderElementsDialog::TamiroRenderElementsDialog(QWidget* parent)
    : TamiroDarkDialog(parent),
      askUser(&TamiroMessageBox::showModal),
      experimental(experimentalFeaturesEnabled()) {
    qRegisterMetaType<nebx::PersistentID>("nebx::PersistentID");
    setWindowTitle(tr("Render Elements"));
    if (experimentalFeaturesEnabled()) setMinimumSize(narrowWidth, minimumHeightValue);

    auto* beauty = new QGroupBox(tr("Beauty"), this);
    auto* geometry = new QGroupBox(tr("Geometry"), this);
    auto* mask = new QGroupBox(tr("Mask"), this);
    auto* raw = new QGroupBox(tr("Raw"), this);
    QVBoxLayout* beautyLayout = groupLayout(beauty);
    backToBeauty = new QCheckBox(tr("Back-to-beauty (group)"), beauty);
    beautyLayout->addWidget(backToBeauty);
    auto* members = new QGridLayout;
    members->setContentsMargins(19, 0, 0, 0);
    beautyLayout->addLayout(members);
    // The Beauty slot can stay null because the first two branches of the loop below take every
    // kBeauty row, so only the other three groups reach this array.
    QVBoxLayout* otherLayouts[] = {nullptr, groupLayout(geometry), groupLayout(mask), groupLayout(raw)};
    QGroupBox* boxes[] = {beauty, geometry, mask, raw};
    int memberRow = 0;
    for (const ElementRow& row : kElementRows) {
        auto* box = new QCheckBox(tr(row.label), boxes[row.group]);
        // The bit travels with the box as a dynamic property, which lets elementFlags() work
        // without looking back into the table.
        box->setProperty("RE_flag", int(row.flag));
        // Members fill the indented grid from row 0. The grid was added to the Beauty layout
        // beforehand, so a Beauty box that is no member lands below it, at the outer margin.
        if (row.inBackToBeauty)
            members->addWidget(box, memberRow++, 0);
        else if (row.group == kBeauty)
            beautyLayout->addWidget(box);
        else
            otherLayouts[row.group]->addWidget(box);
        elementBoxes.push_back(box);
    }

    mattesList = new QListWidget(this);
    addMatteButton = new QPushButton(tr("Add MultiMatte"), this);
    deleteMatteButton = new QPushButton(tr("Delete selected"), this);
    deleteMatteButton->setEnabled(false);
    closeButton = new QPushButton(tr("Close"), this);
    closeButton->setObjectName(QStringLiteral("primaryButton"));

    auto* grid = new QGridLayout(this);
    grid->setSpacing(5);
    grid->addWidget(beauty, 0, 0, 10, 1);
    grid->addWidget(geometry, 0, 1);
    grid->addWidget(mask, 1, 1);
    grid->addWidget(raw, 2, 1);

    // mattePanel is null until it is built, and both branches below use it.
    buildMattePanel();

    if (experimental) {
        grid->addWidget(new TamiroHSeparator, 50, 0, 1, 2);
        grid->addWidget(new QLabel(tr("MultiMattes"), this), 51, 0);
        grid->addWidget(mattesList, 52, 0, 1, 2);
        grid->addWidget(addMatteButton, 53, 0);
        grid->addWidget(deleteMatteButton, 53, 1);
        // The panel spans rows 0 to 53 in a third column, beside the element groups and the
        // MultiMatte rows; the stretching spacer in row 54 starts just below it.
        grid->addWidget(mattePanel, 0, 2, 54, 1);
        grid->addItem(new QSpacerItem(0, 0, QSizePolicy::Expanding, QSizePolicy::Expanding), 54, 9);
    } else {
        grid->addItem(new QSpacerItem(0, 0, QSizePolicy::Minimum, QSizePolicy::Expanding), 50, 0);
        // These widgets are already children of the dialog but get no grid cell in this branch, so
        // they would appear on top of the groups when the dialog is shown if they were not hidden.
        mattesList->hide();
        addMatteButton->hide();
        deleteMatteButton->hide();
        mattePanel->hide();
    }
    grid->addWidget(closeButton, 100, 1);
    if (experimental) growToLayout();

    // clicked, unlike toggled, is not emitted by setChecked. The members set here therefore do not
    // run their own clicked handlers, and code that sets boxes leaves the group box alone. Each
    // member that really changes still emits toggled, so one click on the group can send up to
    // eight changed() signals, the last with the final flags.
    connect(backToBeauty, &QCheckBox::clicked, this, [this](bool checked) {
        for (int i = 0; i < kBackToBeautyMembers; ++i) elementBoxes[size_t(i)]->setChecked(checked);
    });
    for (int i = 0; i < kBackToBeautyMembers; ++i)
        connect(elementBoxes[size_t(i)], &QCheckBox::clicked, this, [this](bool checked) {
            // Only unchecking is passed on: checking the last missing member does not turn the
            // group box on.
            if (!checked) backToBeauty->setChecked(false);
        });
    // toggled covers both user clicks and setChecked, so listeners also hear about changes made by
    // code. Setting a box to the state it already has emits nothing.
    for (QCheckBox* box : elementBoxes) connect(box, &QCheckBox::toggled, this, [this] { emitChanged(); });
    connect(mattesList, &QListWidget::itemSelectionChanged, this,
            &TamiroRenderElementsDialog::onMatteSelectionChanged);
    connect(mattesList, &QListWidget::itemChanged, this, [this] { emitChanged(); });
    connect(mattesList, &QListWidget::itemDoubleClicked, this,
            &TamiroRenderElementsDialog::onMatteDoubleClicked);
    connect(addMatteButton, &QPushButton::clicked, this, [this] { addMatte(QString()); });
    connect(deleteMatteButton, &QPushButton::clicked, this, &TamiroRenderElementsDialog::onDeleteMatte);
    connect(closeButton, &QPushButton::clicked, this, &QDialog::accept);
}

// The body runs before the QWidget destructor deletes the child lists, so these still exist while
// the entries are released.
TamiroRenderElementsDialog::~TamiroRenderElementsDialog() {
    // The entries give their items back to the Available lists, which delete them with
    // themselves.
    matteEntries.clear();
}

// Lighting and Z-Depth checked give 8 | 2 = 10, and no checked box gives 0. The group box is not
// in elementBoxes and adds no bit of its own.
uint32_t TamiroRenderElementsDialog::elementFlags() const {
    uint32_t flags = 0;
    for (const QCheckBox* box : elementBoxes)
        if (box->isChecked()) flags |= box->property("RE_flag").toUInt();
    return flags;
}

int TamiroRenderElementsDialog::checkedMatteCount() const {
    int count = 0;
    for (int row = 0; row < mattesList->count(); ++row)
        if (mattesList->item(row)->checkState() == Qt::Checked) ++count;
    return count;
}

// Each signal carries the full current state rather than a difference, so a receiver needs only
// the latest one.
void TamiroRenderElementsDialog::emitChanged() { Q_EMIT changed(elementFlags(), checkedMatteCount()); }

// The result code is ignored, so accepting and rejecting hand out the mattes alike.
void TamiroRenderElementsDialog::onFinished(int) {
    // Clearing the selection stores the displayed matte into its entry.
    mattesList->clearSelection();
    QVector<MatteConfig*> configs;
    // Row n of the list belongs to matteEntries[n], so both must be kept in the same order. The
    // double bound keeps the index valid should their sizes differ.
    for (int row = 0; row < mattesList->count() && row < int(matteEntries.size()); ++row)
        if (mattesList->item(row)->checkState() == Qt::Checked)
            configs.append(&matteEntries[size_t(row)]->config);
    // The pointers lead into entries the dialog holds, so a receiver that needs the data beyond
    // the life of those entries must copy it. The signal is sent even when no row is checked, with
    // an empty vector.
    Q_EMIT saveMatteConfigs(configs);
}

}  // namespace kestrix
