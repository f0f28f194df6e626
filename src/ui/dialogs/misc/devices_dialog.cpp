/*
 * Lets the user pick and order render devices, or leave the choice to the application. setDevices
 * fills the list with signals blocked; afterwards the slots keep the checked weights within
 * kMaxRenderNodes, move rows, and decide when Apply is enabled. Each item carries its index in the
 * device vector, so neither skipped devices nor reordering lose track of it. onApply emits those
 * indices in row order, and devicesDialogRunner turns one modal run into a yes or no with a
 * selection.
 */
#include "src/ui/dialogs/misc/devices_dialog.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QIcon>
#include <QLabel>
#include <QListWidget>
#include <QPointer>
#include <QPushButton>
#include <QSignalBlocker>
#include <algorithm>

#include "src/app/app_message_box.h"
#include "src/ui/widgets/panel_blocks.h"

namespace kestrix {

namespace {
// Data stored on each list item: the device's index in the vector given to setDevices, and the
// weight it adds towards the limit.
constexpr int kIndexRole = Qt::UserRole;
constexpr int kWeightRole = Qt::UserRole + 1;
}  // namespace

TamiroDevicesDialog::TamiroDevicesDialog(TamiroApp* app, QWidget* mainWindow)
    : TamiroDarkDialog(mainWindow),
      limitMessage(tr("No more than %1 GPUs can be used!").arg(kMaxRenderNodes)),
      m_app(app) {
    setWindowTitle(tr("Select Render Devices"));
    auto* grid = new QGridLayout(this);
    grid->setSpacing(10);
    noteLabel =
        new QLabel(tr("Note on multi-GPU: Performance is limited by the interface connecting the GPUs "
                      "(PCI-express or NVLINK). The maximum possible framerate depends on the resolution in "
                      "this case."),
                   this);
    noteLabel->setWordWrap(true);
    noteLabel->setEnabled(false);
    noteLabel->setObjectName(QStringLiteral("descriptionText"));
    grid->addWidget(noteLabel, 0, 0, 1, 5);
    warningLabel = new QLabel(this);
    warningLabel->setStyleSheet(QStringLiteral("QLabel { font: bold; color: orange; }"));
    grid->addWidget(warningLabel, 1, 0, 1, 5);

    auto* group = new QGroupBox(tr("Render devices"), this);
    auto* groupGrid = new TamiroGroupBoxLayout(group);
    automaticBox = new QCheckBox(tr("Select automatically"), group);
    automaticBox->setToolTip(tr("The best devices will be selected on startup."));
    groupGrid->addWidget(automaticBox, 3, 0, 1, 2);
    const QString orderTip = tr("Change device order.\nThe primary (first) device has some additional load.");
    upButton = new QPushButton(QIcon(QStringLiteral(":/res/icons/up_arrow_blue.svg")), QString(), group);
    downButton = new QPushButton(QIcon(QStringLiteral(":/res/icons/down_arrow_blue.svg")), QString(), group);
    for (QPushButton* b : {upButton, downButton}) {
        b->setToolTip(orderTip);
        b->setMaximumWidth(24);
        b->setEnabled(false);
    }
    groupGrid->addWidget(upButton, 3, 3);
    groupGrid->addWidget(downButton, 3, 4);
    list = new QListWidget(group);
    groupGrid->addWidget(list, 4, 0, 1, 5);
    grid->addWidget(group, 2, 0, 1, 5);

    applyButton = new QPushButton(tr("Apply"), this);
    applyButton->setObjectName(QStringLiteral("primaryButton"));
    // Stays disabled until the user changes something, since setDevices blocks the signals that
    // would enable it.
    applyButton->setEnabled(false);
    grid->addWidget(applyButton, 5, 3, 1, 2);
    resize(420, 240);

    connect(automaticBox, &QCheckBox::toggled, this, &TamiroDevicesDialog::onAutomaticToggled);
    connect(list, &QListWidget::itemSelectionChanged, this, &TamiroDevicesDialog::onSelectionChange);
    connect(list, &QListWidget::itemChanged, this, &TamiroDevicesDialog::onItemChanged);
    connect(upButton, &QPushButton::clicked, this, &TamiroDevicesDialog::onOrderChange);
    connect(downButton, &QPushButton::clicked, this, &TamiroDevicesDialog::onOrderChange);
    connect(applyButton, &QPushButton::clicked, this, &TamiroDevicesDialog::onApply);
}

void TamiroDevicesDialog::setDevices(const std::vector<DeviceInfo>& devices) {
    // When no device is requested, the dialog opens in automatic mode with the list disabled.
    const bool anyChosen =
        std::any_of(devices.begin(), devices.end(), [](const DeviceInfo& d) { return d.requested; });
    {
        // The state it opens with is no choice of the user's: Apply waits for one.
        const QSignalBlocker block(automaticBox);
        automaticBox->setChecked(!anyChosen);
    }
    // Done by hand because the blocked toggled signal never reaches onAutomaticToggled, which
    // otherwise does it.
    list->setEnabled(anyChosen);
    {
        // Setting check states would otherwise call onItemChanged for each item, which could
        // uncheck devices and enable Apply while the list is still being filled.
        const QSignalBlocker block(list);
        for (size_t i = 0; i < devices.size(); ++i) {
            const DeviceInfo& d = devices[i];
            const QString name = QString::fromStdString(d.name);
            // The system's software rasteriser is no render device; an adapter the enumeration
            // set aside for this run neither.
            if (name.contains(QStringLiteral("Microsoft")) || d.hiddenFromCuda) continue;
            QString text = name;
            QString tip;
            // Four linked nodes add "(out of 4)" and a tooltip about the limit; exactly two read
            // "2x linked"; a single one shows just the name.
            if (d.nodeCount > 2) {
                text = QStringLiteral("%1x linked (out of %2) ").arg(kMaxRenderNodes).arg(d.nodeCount) + name;
                tip = tr("No more than %1 of the GPUs can be used").arg(kMaxRenderNodes);
            } else if (d.nodeCount > 1) {
                text = QStringLiteral("%1x linked ").arg(d.nodeCount) + name;
            }
            text += QStringLiteral(" (%1 GB)").arg(QString::number(double(d.memoryGB), 'f', 1));
            auto* item = new QListWidgetItem(text, list);
            item->setToolTip(tip);
            // The index, not the row: if device 0 is skipped, device 1 sits in row 0 and still
            // stores 1.
            item->setData(kIndexRole, int(i));
            // Kept between 1 and 2: a count of 0 weighs 1, a count of 4 weighs 2.
            item->setData(kWeightRole, std::clamp(d.nodeCount, 1, 2));
            if (d.compatible) {
                item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
                // A partial check marks a device in use that was not requested. The slots compare
                // with Qt::Checked, so it counts neither towards the limit nor in the applied
                // selection.
                item->setCheckState(d.requested ? Qt::Checked
                                    : d.used    ? Qt::PartiallyChecked
                                                : Qt::Unchecked);
            } else {
                // This also removes ItemIsUserCheckable, which new items have by default and which
                // usableCount and the arrow logic take as the mark of a usable device.
                item->setFlags(Qt::NoItemFlags);
            }
        }
    }
    // Without any device the renderer could use there is nothing to choose.
    if (usableCount() == 0) {
        warningLabel->setText(tr("No usable render device was found."));
        automaticBox->setEnabled(false);
        list->setEnabled(false);
    }
}

int TamiroDevicesDialog::usableCount() const {
    int n = 0;
    for (int row = 0; row < list->count(); ++row)
        if (list->item(row)->flags() & Qt::ItemIsUserCheckable) ++n;
    return n;
}

// Turning it on is a complete choice, so Apply is enabled at once; clearing the selection also
// disables the arrows. Turning it off makes Apply depend on the checked devices again.
void TamiroDevicesDialog::onAutomaticToggled(bool on) {
    if (on) {
        warningLabel->clear();
        list->clearSelection();
        applyButton->setEnabled(true);
    } else {
        // Null means that no item was just checked: the weights are only added up and nothing is
        // unchecked.
        onItemChanged(nullptr);
    }
    list->setEnabled(!on);
}

// An arrow is enabled when at least one usable device lies anywhere in its direction, even if an
// unusable one is in between.
void TamiroDevicesDialog::onSelectionChange() {
    upButton->setEnabled(false);
    downButton->setEnabled(false);
    const QList<QListWidgetItem*> selected = list->selectedItems();
    if (selected.isEmpty()) return;
    const int at = list->row(selected.first());
    for (int row = 0; row < list->count(); ++row) {
        if (row == at || !(list->item(row)->flags() & Qt::ItemIsUserCheckable)) continue;
        (row < at ? upButton : downButton)->setEnabled(true);
    }
}

void TamiroDevicesDialog::onOrderChange() {
    applyButton->setEnabled(true);
    const int row = list->currentRow();
    if (row < 0) return;
    // Both arrows share this slot, and the sender gives the direction.
    const int to = sender() == upButton ? row - 1 : row + 1;
    if (to < 0 || to >= list->count()) return;
    // Taking the item out first makes the target index fit: moving row 2 to 3 shifts the old row 3
    // up to 2, and the insertion lands behind it. The item keeps its check state and data.
    QListWidgetItem* item = list->takeItem(row);
    list->insertItem(to, item);
    // Selects the moved item again, so repeated clicks carry it further and the arrows suit its
    // new row.
    list->setCurrentRow(to);
}

// The newly checked device wins: its weight is counted first, then the others from the top, and
// those that no longer fit are unchecked. With a limit of 2 and all weights 1, checking a third
// device keeps it and the topmost other one, and unchecks the lower one.
void TamiroDevicesDialog::onItemChanged(QListWidgetItem* item) {
    warningLabel->clear();
    int total = 0;
    bool checkedOne = false;
    if (item) {
        list->setCurrentItem(item);
        if (item->checkState() == Qt::Checked) {
            total = item->data(kWeightRole).toInt();
            checkedOne = true;
        }
    }
    for (int row = 0; row < list->count(); ++row) {
        QListWidgetItem* other = list->item(row);
        if (other == item || other->checkState() != Qt::Checked) continue;
        const int weight = other->data(kWeightRole).toInt();
        if (checkedOne && total + weight > kMaxRenderNodes) {
            // Without the block this change would call onItemChanged again for the unchecked item,
            // and the inner call would clear the warning.
            const QSignalBlocker block(list);
            other->setCheckState(Qt::Unchecked);
            warningLabel->setText(limitMessage);
        } else {
            total += weight;
        }
    }
    // At least one device must remain checked for a manual choice to be applied.
    applyButton->setEnabled(total > 0);
}

void TamiroDevicesDialog::onApply() {
    QVector<int> selection;
    // An empty selection stands for automatic. Otherwise the indices follow the rows: with rows
    // holding devices 2, 0, 1 and device 0 unchecked, the result is {2, 1}, with 2 as the primary.
    if (!automaticBox->isChecked())
        for (int row = 0; row < list->count(); ++row)
            if (list->item(row)->checkState() == Qt::Checked)
                selection.append(list->item(row)->data(kIndexRole).toInt());
    showAppMessageBox(this, tr("Restart required"), tr("Changes require application restart to apply."),
                      kButtonOk, AppMessageKind::Information);
    applyButton->setEnabled(false);
    Q_EMIT deviceSelectionChanged(selection);
    accept();
}

// Returns false and leaves selection untouched when the dialog is gone or closed without Apply.
// True with an empty selection means automatic.
std::function<bool(QVector<int>& selection)> devicesDialogRunner(TamiroDevicesDialog* dialog) {
    QPointer<TamiroDevicesDialog> guarded(dialog);
    return [guarded](QVector<int>& selection) {
        if (!guarded) return false;
        bool applied = false;
        QVector<int> chosen;
        // Made anew for each run, because the handler writes to locals of this call by reference.
        // It must not survive the call, hence the disconnect below.
        const QMetaObject::Connection c =
            QObject::connect(guarded.data(), &TamiroDevicesDialog::deviceSelectionChanged, guarded.data(),
                             [&](const QVector<int>& s) {
                                 applied = true;
                                 chosen = s;
                             });
        guarded->exec();
        // The dialog may be destroyed while exec runs; its connections then go with it.
        if (guarded) QObject::disconnect(c);
        if (applied) selection = chosen;
        return applied;
    };
}

}  // namespace kestrix
