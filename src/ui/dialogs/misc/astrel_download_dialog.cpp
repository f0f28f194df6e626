/*
 * Shows how a set of package downloads proceeds, reading records that the caller owns and changes.
 * The constructor makes one row per record; each updateProgress call then refreshes the row bars
 * at once, but the transferred amount, speed and total bar only when at least a second has passed
 * since the last sample. Two small view classes at the end wrap this dialog and a plain busy
 * dialog behind DownloadProgressView. They open their window on construction and delete it on
 * destruction, so the life of the view is the life of the window.
 */
#include "src/ui/dialogs/misc/astrel_download_dialog.h"

#include <QElapsedTimer>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressDialog>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>
#include <algorithm>
#include <memory>

#include "src/ui/widgets/app_palette.h"
#include "src/ui/widgets/styled_controls.h"

namespace kestrix {

namespace {

// Decimal megabytes with two places: 1234567 bytes become "1.23".
QString megabytes(int64_t bytes) { return QString::number(double(bytes) / 1e6, 'f', 2); }

}  // namespace

// Rounds down, so 3000000 of 8000000 bytes is 37, and 100 appears only once done reaches total. A
// negative done gives 0. With a total of 0, any byte received or completeWhenEmpty gives 100,
// otherwise the answer is 0.
int downloadPercent(int64_t done, int64_t total, bool completeWhenEmpty) {
    if (total <= 0) return completeWhenEmpty || done > 0 ? 100 : 0;
    if (done <= 0) return 0;
    if (done >= total) return 100;
    // Wide enough that no byte count times 100 overflows.
    return int(static_cast<__int128>(done) * 100 / total);
}

TamiroAstrelDownloadDialog::TamiroAstrelDownloadDialog(QWidget* parent,
                                                       const std::vector<AstrelDownloadInfo>* downloads)
    : TamiroDarkDialog(parent), m_downloads(downloads) {
    // Shared ownership lets the lambda keep the timer alive after the constructor returns, and
    // keeps it copyable, as std::function requires.
    auto clock = std::make_shared<QElapsedTimer>();
    clock->start();
    now = [clock] { return int64_t(clock->elapsed()); };

    setWindowTitle(QStringLiteral("Morvek Astrel Downloads"));
    // A null list counts as an empty one: no rows are made, and updateProgress later returns
    // early.
    const int count = m_downloads ? int(m_downloads->size()) : 0;
    startingLabel = new QLabel(tr("Starting %1 downloads...").arg(count), this);

    scrollArea = new QScrollArea(this);
    scrollArea->setWidgetResizable(true);
    // Has no parent yet; setWidget below hands it to the scroll area, after its layout has been
    // filled.
    auto* list = new QWidget;
    auto* grid = new QGridLayout(list);
    const QPalette& palette = appPalette();
    const QColor dark = palette.color(QPalette::Dark);
    for (int i = 0; i < count; ++i) {
        const AstrelDownloadInfo& d = (*m_downloads)[size_t(i)];
        Row row;
        row.name = new QLabel(d.name, list);
        row.name->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        row.size = new QLabel(QStringLiteral("%1 MB").arg(megabytes(d.totalSize)), list);
        row.bar = new TamiroProgressBar(palette.color(QPalette::Base));
        row.bar->setParent(list);
        row.bar->setStyleSheet(QStringLiteral("QProgressBar { background-color: rgb(%1,%2,%3); };")
                                   .arg(dark.red())
                                   .arg(dark.green())
                                   .arg(dark.blue()));
        row.bar->setRange(0, 100);
        row.bar->setValue(0);
        grid->addWidget(row.name, i, 0);
        grid->addWidget(row.size, i, 1);
        grid->addWidget(row.bar, i, 2);
        rows.append(row);
        m_totalSize += int64_t(d.totalSize);
    }
    scrollArea->setWidget(list);

    auto* bottom = new QWidget(this);
    auto* bottomRow = new QHBoxLayout(bottom);
    transferredLabel = new QLabel(QStringLiteral("0/%1 MB ").arg(megabytes(m_totalSize)), bottom);
    speedLabel = new QLabel(QStringLiteral("0.0 MB/s"), bottom);
    totalBar = new TamiroProgressBar(Qt::black);
    totalBar->setParent(bottom);
    totalBar->setRange(0, 100);
    totalBar->setValue(0);
    bottomRow->addWidget(transferredLabel);
    bottomRow->addWidget(speedLabel);
    bottomRow->addWidget(totalBar);

    cancelButton = new QPushButton(tr("Cancel"), this);
    cancelButton->setObjectName(QStringLiteral("secondaryButton"));
    cancelButton->setMaximumWidth(100);
    connect(cancelButton, &QPushButton::clicked, this, &QDialog::reject);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(startingLabel);
    layout->addWidget(scrollArea);
    layout->addWidget(bottom);
    layout->addWidget(cancelButton, 0, Qt::AlignRight);

    setMinimumSize(360, 160);
    // 28 pixels per row on top of 130: 3 rows give 214. The row part is capped at 700, reached at
    // 25 rows, so the height never starts above 830. The width is taken before the scroll area is
    // hidden, because a hidden widget no longer counts in the layout's size hint.
    resize(sizeHint().width(), 130 + std::min(28 * count, 700));
    scrollArea->hide();
    m_intervalStart = now();
}

// The interval start has to be read again from the new clock, since times from two clocks with
// different zero points can't be subtracted.
void TamiroAstrelDownloadDialog::setClock(std::function<int64_t()> clock) {
    now = std::move(clock);
    m_intervalStart = now();
}

// The first call swaps the starting text for the list of rows. Between samples only the rows
// change; the sums at the bottom wait for the next sample.
void TamiroAstrelDownloadDialog::updateProgress() {
    startingLabel->hide();
    scrollArea->show();
    if (!m_downloads) return;
    const int64_t elapsed = now() - m_intervalStart;
    const bool sample = elapsed >= 1000;

    // Added up afresh on each pass, so a size that changes in the records reaches the total.
    m_totalSize = 0;
    for (const AstrelDownloadInfo& d : *m_downloads) m_totalSize += int64_t(d.totalSize);
    int64_t pass = 0;
    bool allComplete = true;
    // Rows are made only in the constructor, so the smaller count keeps the index inside both
    // lists.
    const int count = std::min(int(m_downloads->size()), int(rows.size()));
    for (int i = 0; i < count; ++i) {
        const AstrelDownloadInfo& d = (*m_downloads)[size_t(i)];
        Row& row = rows[i];
        if (!d.errorText.isEmpty()) {
            row.name->setStyleSheet(QStringLiteral("QLabel { color: red }"));
            row.name->setToolTip(d.errorText);
        }
        const int percent = downloadPercent(d.downloadedSize, d.totalSize, false);
        // An empty package counts as complete here (0 >= 0) although its own bar stays at 0. The
        // flag only matters for the total bar when all sizes add up to 0.
        allComplete = allComplete && d.downloadedSize >= d.totalSize;
        if (percent != row.bar->value()) {
            row.size->setText(QStringLiteral("%1 MB").arg(megabytes(d.totalSize)));
            row.bar->setValue(percent);
        }
        if (sample) {
            // Adds what arrived since this row was last counted. counted moves only on a sample,
            // so bytes from the passes in between are picked up by the next one.
            pass += d.downloadedSize - row.counted;
            row.counted = d.downloadedSize;
        }
    }
    // Leaves the interval start untouched, so elapsed keeps growing over short passes until it
    // reaches 1000 ms.
    if (!sample) return;
    m_transferred += pass;
    transferredLabel->setText(
        QStringLiteral("%1/%2 MB ").arg(megabytes(m_transferred), megabytes(m_totalSize)));
    // Uses the real length of the interval, which may exceed a second: 5000000 bytes in 2000 ms
    // give 2.50 MB/s. A sample needs at least 1000 ms, so elapsed can't be 0.
    const double bytesPerSecond = double(m_transferred - m_lastSample) / double(elapsed) * 1000.0;
    speedLabel->setText(QStringLiteral("%1 MB/s").arg(QString::number(bytesPerSecond / 1e6, 'f', 2)));
    m_lastSample = m_transferred;
    totalBar->setValue(downloadPercent(m_transferred, m_totalSize, allComplete));
    m_intervalStart = now();
}

namespace {

// Owns the dialog, which in turn keeps a pointer to downloads; that vector must outlive this view.
class DownloadDialogView : public DownloadProgressView {
public:
    DownloadDialogView(QWidget* parent, const std::vector<AstrelDownloadInfo>& downloads)
        : m_dialog(new TamiroAstrelDownloadDialog(parent, &downloads)) {
        // Connected before open() so that no ending is missed. The dialog is the context object,
        // so the connection goes when the destructor deletes it.
        QObject::connect(m_dialog, &QDialog::finished, m_dialog, [this] { m_finished = true; });
        m_dialog->open();
    }
    ~DownloadDialogView() override { delete m_dialog; }
    void update() override { m_dialog->updateProgress(); }
    bool finished() const override { return m_finished; }

private:
    TamiroAstrelDownloadDialog* m_dialog;
    bool m_finished = false;
};

// Minimum and maximum are both 0, which Qt draws as a busy bar without a percentage. update()
// therefore has nothing to do.
class ImportWaitView : public DownloadProgressView {
public:
    ImportWaitView(QWidget* parent, const QString& packageId)
        : m_dialog(new QProgressDialog(
              QString("Importing Astrel package %1:\nwaiting for the asset service...").arg(packageId),
              QStringLiteral("Cancel"), 0, 0, parent)) {
        m_dialog->setObjectName(QStringLiteral("astrelImportWait"));
        m_dialog->setWindowTitle(QStringLiteral("Astrel import"));
        m_dialog->setWindowModality(Qt::WindowModal);
        // No delay before showing. With automatic closing and resetting off as well, the window
        // stays until the user cancels or the view is destroyed.
        m_dialog->setMinimumDuration(0);
        m_dialog->setAutoClose(false);
        m_dialog->setAutoReset(false);
        m_dialog->open();
    }
    ~ImportWaitView() override { delete m_dialog; }
    void update() override {}
    bool finished() const override { return m_dialog->wasCanceled(); }

private:
    QProgressDialog* m_dialog;
};

}  // namespace

std::unique_ptr<DownloadProgressView> makeImportWaitView(QWidget* parent, const QString& packageId) {
    return std::make_unique<ImportWaitView>(parent, packageId);
}

std::unique_ptr<DownloadProgressView> makeDownloadView(QWidget* parent,
                                                       const std::vector<AstrelDownloadInfo>& downloads) {
    return std::make_unique<DownloadDialogView>(parent, downloads);
}

}  // namespace kestrix
