// The render devices dialog: the listed adapters, the two-node limit, order and Apply; and on
// the software GPU's described adapters, the selection the next start of the application opens.
#include "src/ui/dialogs/misc/devices_dialog.h"

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QFile>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QSignalSpy>
#include <QTimer>

#include "platform/softgpu/adapter.h"
#include "src/app/testdata/app_loop_support.h"

namespace kestrix {
namespace {

// Gives one adapter with the defaults of a usable single GPU. The flags requested, used and
// hiddenFromCuda stay as DeviceInfo sets them, so a test that depends on one assigns it
// afterwards.
DeviceInfo device(const char* name, int nodes = 1, float memory = 8.0f, bool usable = true) {
    DeviceInfo d;
    d.name = name;
    d.nodeCount = nodes;
    d.memoryGB = memory;
    d.compatible = usable;
    return d;
}

// Reads the rows from top to bottom, so the result also shows the order after a move.
QStringList texts(const QListWidget* list) {
    QStringList out;
    for (int row = 0; row < list->count(); ++row) out << list->item(row)->text();
    return out;
}

// The dialog is built without an application or a parent window, so these tests cover what it does
// with the device list alone. SetUp replaces the message box handler because Apply shows a box,
// which would otherwise wait for a user.
class DevicesDialog : public ::testing::Test {
protected:
    void SetUp() override {
        // The call returns the handler that was in force, which TearDown puts back. The lambda
        // keeps the title in a static that SetUp does not clear, so a test should read it after an
        // action that shows a box.
        previous =
            setAppMessageBoxHandler([](QWidget*, const QString& title, const QString&, int, AppMessageKind) {
                shownTitle() = title;
                return int(kButtonOk);
            });
    }
    void TearDown() override { setAppMessageBoxHandler(previous); }
    static QString& shownTitle() {
        static QString t;
        return t;
    }
    // Setting the state emits the list's itemChanged signal, so the dialog reacts as it would to a
    // user's click.
    void check(int row, bool on = true) {
        dialog.list->item(row)->setCheckState(on ? Qt::Checked : Qt::Unchecked);
    }

    TamiroDevicesDialog dialog{nullptr, nullptr};
    AppMessageBoxHandler previous = nullptr;
};

// Six devices give four rows: the basic render driver and the device hidden from CUDA are left
// out. An adapter that is merely unusable, such as Old, keeps its row but has no item flags.
TEST_F(DevicesDialog, ListsTheUsableAdaptersWithTheirLinksAndMemory) {
    std::vector<DeviceInfo> devices = {device("Microsoft Basic Render Driver", 1, 0.0f, false),
                                       device("microsoft lookalike"), device("Quad", 4, 8.0f),
                                       device("Pair", 2, 11.0f), device("Old", 1, 4.0f, false)};
    devices.push_back(device("Set aside"));
    devices.back().hiddenFromCuda = true;
    dialog.setDevices(devices);
    EXPECT_EQ(dialog.windowTitle(), QString("Select Render Devices"));
    EXPECT_EQ(texts(dialog.list),
              QStringList({"microsoft lookalike (8.0 GB)", "2x linked (out of 4) Quad (8.0 GB)",
                           "2x linked Pair (11.0 GB)", "Old (4.0 GB)"}));
    EXPECT_EQ(dialog.list->item(1)->toolTip(), QString("No more than 2 of the GPUs can be used"));
    // The first role holds the index in the vector given to setDevices, not the row. Quad is in
    // row 1 but has index 2, because the driver before it has no row.
    EXPECT_EQ(dialog.list->item(1)->data(Qt::UserRole).toInt(), 2);
    // The second role holds the nodes the device counts against the limit: Quad's 4 are capped to
    // 2.
    EXPECT_EQ(dialog.list->item(1)->data(Qt::UserRole + 1).toInt(), 2);
    EXPECT_EQ(dialog.list->item(3)->flags(), Qt::NoItemFlags);
    EXPECT_TRUE(dialog.automaticBox->isChecked()) << "nothing chosen";
    EXPECT_FALSE(dialog.list->isEnabled());
}

TEST_F(DevicesDialog, NothingIsToApplyUntilTheUserChangesSomething) {
    for (const bool chosen : {false, true}) {
        TamiroDevicesDialog fresh(nullptr, nullptr);
        std::vector<DeviceInfo> devices = {device("A"), device("B")};
        // A requested device makes the dialog open with automatic off and the list enabled;
        // without one it opens as automatic.
        devices[0].requested = devices[0].used = chosen;
        fresh.setDevices(devices);
        EXPECT_EQ(fresh.automaticBox->isChecked(), !chosen);
        EXPECT_EQ(fresh.list->isEnabled(), chosen);
        EXPECT_FALSE(fresh.applyButton->isEnabled()) << "as opened, automatic " << !chosen;
        // The box opens at !chosen, so this flips it. Turning automatic on is a complete choice
        // and enables Apply; turning it off with no device checked leaves nothing to apply.
        fresh.automaticBox->setChecked(chosen);
        EXPECT_EQ(fresh.applyButton->isEnabled(), chosen) << "a choice of automatic selection";
    }
}

TEST_F(DevicesDialog, ANodeLimitOfTwoHoldsAsDevicesAreChecked) {
    std::vector<DeviceInfo> devices = {device("A"), device("B"), device("C"), device("Quad", 4)};
    devices[0].requested = devices[0].used = true;
    dialog.setDevices(devices);
    ASSERT_FALSE(dialog.automaticBox->isChecked());
    // A and B weigh one node each, 1 + 1 = 2, so the limit is reached but not passed and no
    // warning appears.
    check(1);
    EXPECT_TRUE(dialog.warningLabel->text().isEmpty());
    check(2);  // a third single GPU: the first other stays, the second goes
    EXPECT_EQ(dialog.list->item(0)->checkState(), Qt::Checked);
    EXPECT_EQ(dialog.list->item(1)->checkState(), Qt::Unchecked);
    EXPECT_EQ(dialog.list->item(2)->checkState(), Qt::Checked);
    EXPECT_EQ(dialog.warningLabel->text(), QString("No more than 2 GPUs can be used!"));
    EXPECT_EQ(dialog.warningLabel->styleSheet(), QString("QLabel { font: bold; color: orange; }"));
    check(3);  // the linked device weighs 2
    // Quad fills the limit alone, 2 + 0 = 2, so neither A nor C can stay. B was already unchecked
    // in the step before.
    EXPECT_EQ(dialog.list->item(0)->checkState(), Qt::Unchecked);
    EXPECT_EQ(dialog.list->item(2)->checkState(), Qt::Unchecked);
    EXPECT_TRUE(dialog.applyButton->isEnabled());
    check(3, false);
    EXPECT_FALSE(dialog.applyButton->isEnabled()) << "nothing checked";
    // Automatic needs no checked device, so Apply comes back although the list is empty of checks.
    dialog.automaticBox->setChecked(true);
    EXPECT_TRUE(dialog.applyButton->isEnabled());
    EXPECT_FALSE(dialog.list->isEnabled());
}

TEST_F(DevicesDialog, MovingEnablesApplyWhichSendsTheCheckedInListOrder) {
    std::vector<DeviceInfo> devices = {device("A"), device("B"), device("C")};
    devices[0].requested = devices[0].used = true;
    devices[2].used = true;  // in use, not chosen
    dialog.setDevices(devices);
    // A device in use without being requested is shown as partly checked, which keeps it apart
    // from the user's own choice.
    EXPECT_EQ(dialog.list->item(2)->checkState(), Qt::PartiallyChecked);
    check(1);
    // Apply is switched off by hand, so that finding it enabled after the move proves the move
    // itself did it.
    dialog.applyButton->setEnabled(false);
    // Row 1 is the middle of three, so it can go both ways and both buttons must be enabled.
    dialog.list->setCurrentRow(1);
    dialog.list->item(1)->setSelected(true);
    EXPECT_TRUE(dialog.upButton->isEnabled());
    EXPECT_TRUE(dialog.downButton->isEnabled());
    dialog.upButton->click();
    EXPECT_TRUE(dialog.applyButton->isEnabled());
    EXPECT_EQ(texts(dialog.list).first(), QString("B (8.0 GB)"));
    QSignalSpy sent(&dialog, &TamiroDevicesDialog::deviceSelectionChanged);
    dialog.applyButton->click();
    EXPECT_EQ(shownTitle(), QString("Restart required"));
    ASSERT_EQ(sent.count(), 1);
    // The signal carries device indices in row order: after the move B (index 1) stands above A
    // (index 0), hence 1, 0.
    EXPECT_EQ(sent.at(0).at(0).value<QVector<int>>(), (QVector<int>{1, 0}))
        << "the partly checked C left out";
    EXPECT_FALSE(dialog.applyButton->isEnabled());

    dialog.automaticBox->setChecked(true);
    dialog.applyButton->click();
    EXPECT_TRUE(sent.last().at(0).value<QVector<int>>().isEmpty()) << "automatic";
}

TEST_F(DevicesDialog, AListWithoutAUsableAdapterSaysSoAndOffersNothing) {
    dialog.setDevices({device("Microsoft Basic Render Driver", 1, 0, false), device("Old", 1, 2, false)});
    EXPECT_EQ(dialog.usableCount(), 0);
    EXPECT_FALSE(dialog.warningLabel->text().isEmpty());
    EXPECT_FALSE(dialog.automaticBox->isEnabled());
    // Apply may be enabled here only while automatic is checked, since no listed device could be
    // chosen.
    EXPECT_FALSE(dialog.applyButton->isEnabled() && !dialog.automaticBox->isChecked());
    // Nothing is expected after this call: an empty device list simply has to be accepted.
    dialog.setDevices({});
}

// ---- On the software GPU's adapters and the real application.

class DevicesOnTheApp : public testing::AppLoopTest {
protected:
    void SetUp() override {
        AppLoopTest::SetUp();
        config = QString::fromStdString(home.path("data")) + "/adapters.json";
        QFile f(config);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        // Fields left out take default values: the linked and the old adapter are later listed
        // with 8.0 GB. The large one has 12 x 1024^3 = 12884901888 bytes, listed as 12.0 GB.
        f.write(R"({"adapters": [
            {"description": "Microsoft Basic Render Driver", "vendorId": 5140, "dedicatedVideoMemory": 0},
            {"description": "Kestrix Linked GPU", "nodeCount": 4},
            {"description": "Kestrix Old GPU", "raytracingTier": 10},
            {"description": "Kestrix Large GPU", "dedicatedVideoMemory": 12884901888}
        ]})");
        f.close();
        ::setenv("NEBX_SOFTGPU_CONFIG", config.toUtf8().constData(), 1);
        // The default configurations are taken after the variable has changed, here and in
        // TearDown, so that they are taken under its new value.
        softgpu::setAdapterConfigs(softgpu::defaultAdapterConfigs());
    }
    void TearDown() override {
        // The application goes first, while the adapters and the base fixture it was started on
        // still stand.
        app.reset();
        ::unsetenv("NEBX_SOFTGPU_CONFIG");
        softgpu::setAdapterConfigs(softgpu::defaultAdapterConfigs());
        AppLoopTest::TearDown();
    }
    void startApp() {
        // A running application is destroyed before the next is built, so the old one has written
        // its selection by the time the new one starts.
        app.reset();
        AppServices services = testing::realCoreServices(machine);
        app = std::make_unique<TamiroApp>(services);
        ASSERT_TRUE(app->init());
        // Tests run event loops of their own, and the idle timer must not drive the application in
        // between.
        app->idleTimer()->stop();
    }
    QString config;
};

TEST_F(DevicesOnTheApp, TheDescribedAdaptersAreListedAndAnAppliedSelectionOpensAtTheNextStart) {
    startApp();
    const std::vector<DeviceInfo>& devices = app->renderer()->deviceInfos();
    // The renderer reports the basic driver too, so there are four devices for three rows, and row
    // 2 stands for device 3.
    ASSERT_EQ(devices.size(), 4u);
    TamiroDevicesDialog dialog(app.get(), nullptr);
    dialog.setDevices(devices);
    EXPECT_EQ(texts(dialog.list), QStringList({"2x linked (out of 4) Kestrix Linked GPU (8.0 GB)",
                                               "Kestrix Old GPU (8.0 GB)", "Kestrix Large GPU (12.0 GB)"}));
    EXPECT_EQ(dialog.list->item(1)->flags(), Qt::NoItemFlags) << "no ray tracing";
    EXPECT_TRUE(dialog.automaticBox->isChecked());
    // The automatic choice uses the large GPU and one node of the linked one: partly checked.
    EXPECT_EQ(dialog.list->item(2)->checkState(), Qt::PartiallyChecked);

    // "Render Devices...": the dialog runs, the large GPU alone is applied.
    QVector<int> selection;
    // The runner blocks in a modal loop. The zero timer fires inside that loop and plays the user;
    // automatic is switched off first because the list is disabled while it is on.
    QTimer::singleShot(0, &dialog, [&] {
        dialog.automaticBox->setChecked(false);
        dialog.list->item(0)->setCheckState(Qt::Unchecked);
        dialog.list->item(2)->setCheckState(Qt::Checked);
        dialog.applyButton->click();
    });
    ASSERT_TRUE(devicesDialogRunner(&dialog)(selection));
    ASSERT_EQ(selection, QVector<int>{3});
    // The test takes the caller's part and moves the result into the application. Clearing first
    // keeps earlier entries from being mixed with the new selection.
    app->deviceSelection().clear();
    for (int index : selection) app->deviceSelection().add(index);
    app.reset();  // the selection is written at exit

    startApp();
    const std::vector<DeviceInfo>& next = app->renderer()->deviceInfos();
    ASSERT_EQ(next.size(), 4u);
    EXPECT_TRUE(next[3].requested);
    EXPECT_TRUE(next[3].used);
    // Device 1 is the linked GPU, which the automatic choice had used before the restart.
    EXPECT_FALSE(next[1].used) << "only the chosen device renders";
    TamiroDevicesDialog again(app.get(), nullptr);
    again.setDevices(next);
    EXPECT_FALSE(again.automaticBox->isChecked());
    EXPECT_EQ(again.list->item(2)->checkState(), Qt::Checked);
}

}  // namespace
}  // namespace kestrix
