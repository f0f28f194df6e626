// The asset download dialog: its rows, sizes and height, the one-second samples of speed and
// total on a stepped clock, failed entries, and sizes of 0.
#include "src/ui/dialogs/misc/astrel_download_dialog.h"

#include <gtest/gtest.h>

#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QSignalSpy>

#include "src/ui/widgets/styled_controls.h"

namespace kestrix {
namespace {

// Sets only key, name and size; the tests fill in the received bytes and the error text as they
// go.
AstrelDownloadInfo entry(const char* name, int64_t size) {
    AstrelDownloadInfo d;
    d.key = QString(name) + ":1";
    d.name = name;
    d.totalSize = size;
    return d;
}

// Holds the records and a hand-stepped clock for one dialog. A test fills downloads before open(),
// because the rows are made in the constructor, and afterwards changes the entries in place.
class DownloadDialog : public ::testing::Test {
protected:
    void open() {
        dialog = std::make_unique<TamiroAstrelDownloadDialog>(nullptr, &downloads);
        dialog->setClock([this] { return clock; });
        dialog->updateProgress();  // the first pass: the list shows, nothing sampled yet
    }
    // Declared before the dialog that points to it: members are destroyed in reverse order, so the
    // dialog goes first.
    std::vector<AstrelDownloadInfo> downloads;
    int64_t clock = 0;
    std::unique_ptr<TamiroAstrelDownloadDialog> dialog;
};

TEST_F(DownloadDialog, ThreePackagesShowTheirSizesTheTotalAndTheHeight) {
    downloads = {entry("Oak", 5000000), entry("Birch", 2500000), entry("Fern", 1234567)};
    TamiroAstrelDownloadDialog fresh(nullptr, &downloads);
    EXPECT_EQ(fresh.windowTitle(), QString("Morvek Astrel Downloads"));
    EXPECT_EQ(fresh.startingLabel->text(), QString("Starting 3 downloads..."));
    EXPECT_TRUE(fresh.scrollArea->isHidden());
    // 130 + 28 * 3 rows.
    EXPECT_EQ(fresh.height(), 214);
    ASSERT_EQ(fresh.rows.size(), 3);
    EXPECT_EQ(fresh.rows[0].size->text(), QString("5.00 MB"));
    EXPECT_EQ(fresh.rows[1].size->text(), QString("2.50 MB"));
    EXPECT_EQ(fresh.rows[2].size->text(), QString("1.23 MB"));
    // 5000000 + 2500000 + 1234567 = 8734567 bytes, shown with two places.
    EXPECT_EQ(fresh.transferredLabel->text(), QString("0/8.73 MB "));
    EXPECT_EQ(fresh.speedLabel->text(), QString("0.0 MB/s"));
    EXPECT_EQ(fresh.cancelButton->objectName(), QString("secondaryButton"));
    EXPECT_EQ(fresh.cancelButton->maximumWidth(), 100);
    EXPECT_EQ(fresh.totalBar->frameColor(), QColor(Qt::black));

    std::vector<AstrelDownloadInfo> many(30, entry("Rock", 1000));
    TamiroAstrelDownloadDialog tall(nullptr, &many);
    // 30 rows would need 840 pixels, so the cap of 700 applies: 130 + 700.
    EXPECT_EQ(tall.height(), 830);
}

TEST_F(DownloadDialog, SpeedAndTotalChangeOnlyOncePerSecond) {
    downloads = {entry("Oak", 4000000), entry("Birch", 4000000)};
    open();
    EXPECT_TRUE(dialog->startingLabel->isHidden());
    EXPECT_FALSE(dialog->scrollArea->isHidden());
    // Below 1000 ms: the row moves to 50 percent, but the 2000000 bytes stay out of the sums until
    // the next sample.
    clock = 400;
    downloads[0].downloadedSize = 2000000;
    dialog->updateProgress();
    EXPECT_EQ(dialog->rows[0].bar->value(), 50) << "rows follow at once";
    EXPECT_EQ(dialog->transferredLabel->text(), QString("0/8.00 MB "));
    EXPECT_EQ(dialog->totalBar->value(), 0);
    clock = 1000;
    downloads[1].downloadedSize = 1000000;
    dialog->updateProgress();
    // This sample takes in both rows, 2000000 + 1000000 bytes over 1000 ms. 3 of 8 is 37.5
    // percent, cut to 37.
    EXPECT_EQ(dialog->transferredLabel->text(), QString("3.00/8.00 MB "));
    EXPECT_EQ(dialog->speedLabel->text(), QString("3.00 MB/s"));
    EXPECT_EQ(dialog->totalBar->value(), 37);
    // Only 500 ms after the sample at 1000, so the total bar must not move.
    clock = 1500;
    downloads[1].downloadedSize = 4000000;
    dialog->updateProgress();
    EXPECT_EQ(dialog->totalBar->value(), 37);
    clock = 3000;
    downloads[0].downloadedSize = 4000000;
    dialog->updateProgress();
    EXPECT_EQ(dialog->transferredLabel->text(), QString("8.00/8.00 MB "));
    // 8000000 - 3000000 bytes over the 2000 ms since the last sample.
    EXPECT_EQ(dialog->speedLabel->text(), QString("2.50 MB/s"));
    EXPECT_EQ(dialog->totalBar->value(), 100);
}

TEST_F(DownloadDialog, AFailedEntryTurnsRedWithItsErrorAndKeepsItsBar) {
    downloads = {entry("Oak", 1000), entry("Birch", 1000)};
    open();
    downloads[1].downloadedSize = 300;
    dialog->updateProgress();
    downloads[1].errorText = "The package server refused the request.";
    dialog->updateProgress();
    EXPECT_EQ(dialog->rows[1].name->styleSheet(), QString("QLabel { color: red }"));
    EXPECT_EQ(dialog->rows[1].name->toolTip(), downloads[1].errorText);
    // The error colours the name but leaves the progress alone: 300 of 1000 bytes.
    EXPECT_EQ(dialog->rows[1].bar->value(), 30);
    EXPECT_TRUE(dialog->rows[0].name->styleSheet().isEmpty());
}

TEST_F(DownloadDialog, SizesOfZeroDivideNothing) {
    // Every entry of size 0, and a total below 100 bytes: no division by zero.
    downloads = {entry("Empty", 0), entry("Tiny", 40)};
    open();
    clock = 1000;
    dialog->updateProgress();
    EXPECT_EQ(dialog->rows[0].bar->value(), 0) << "nothing of it arrived yet";
    EXPECT_EQ(dialog->totalBar->value(), 0);
    downloads[0].downloadedSize = 1;
    downloads[1].downloadedSize = 20;
    clock = 2000;
    dialog->updateProgress();
    EXPECT_EQ(dialog->rows[0].bar->value(), 100);
    EXPECT_EQ(dialog->rows[1].bar->value(), 50);
    // 21 of 40 bytes is 52.5 percent, rounded down. The single byte of the empty entry counts in
    // the sum.
    EXPECT_EQ(dialog->totalBar->value(), 52);

    std::vector<AstrelDownloadInfo> nothing = {entry("Empty", 0)};
    TamiroAstrelDownloadDialog zero(nullptr, &nothing);
    int64_t t = 0;
    // The lambda reads t by reference, so raising t to 1000 below makes the next update a sample.
    zero.setClock([&t] { return t; });
    t = 1000;
    zero.updateProgress();
    EXPECT_EQ(zero.rows[0].bar->value(), 0);
    EXPECT_EQ(zero.totalBar->value(), 100) << "nothing to fetch: complete, as the download wait counts it";
    EXPECT_EQ(downloadPercent(0, 0, true), 100);
    EXPECT_EQ(downloadPercent(5, 0, false), 100);
    // 2^60 * 100 doesn't fit in 64 bits, so this checks the wider multiplication.
    EXPECT_EQ(downloadPercent(int64_t(1) << 60, int64_t(1) << 61, false), 50);
    EXPECT_EQ(downloadPercent(-5, 100, false), 0);
}

TEST_F(DownloadDialog, CancelRejects) {
    downloads = {entry("Oak", 1000)};
    open();
    QSignalSpy finished(dialog.get(), &QDialog::finished);
    // This is QDialog's open, which shows the dialog; the fixture's open() only builds and updates
    // it.
    dialog->open();
    dialog->cancelButton->click();
    ASSERT_EQ(finished.count(), 1);
    EXPECT_EQ(finished.at(0).at(0).toInt(), int(QDialog::Rejected));
}

}  // namespace
}  // namespace kestrix
