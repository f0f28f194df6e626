// The progress of the asset-library packages a scene needs and this machine lacks: one row per
// package with its size and bar, and below them what has arrived, the speed and the total bar.
// It only shows; the application's download wait starts the downloads and updates the records.
#pragma once

#include <QList>
#include <QString>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "src/app/app_import.h"
#include "src/app/astrel_client.h"
#include "src/ui/dialogs/dialog_base.h"

class QLabel;
class QPushButton;
class QScrollArea;

namespace kestrix {

class TamiroProgressBar;

// A percentage of done over total bytes, 0 to 100, without division by zero: a total of 0
// counts as complete once anything of it arrived (or when complete is set).
int downloadPercent(int64_t done, int64_t total, bool completeWhenEmpty);

class TamiroAstrelDownloadDialog : public TamiroDarkDialog {
    Q_OBJECT

public:
    struct Row {
        QLabel* name;
        QLabel* size;
        TamiroProgressBar* bar;
        int64_t counted = 0;
    };

    // downloads: the caller's records, read on every update; they must outlive the dialog.
    TamiroAstrelDownloadDialog(QWidget* parent, const std::vector<AstrelDownloadInfo>* downloads);

    void updateProgress();

    // Milliseconds of a monotonic clock; tests step their own. Setting one starts the interval
    // of the speed samples again on it.
    void setClock(std::function<int64_t()> clock);
    std::function<int64_t()> now;

    QLabel* startingLabel;
    QScrollArea* scrollArea;
    QLabel* transferredLabel;
    QLabel* speedLabel;
    TamiroProgressBar* totalBar;
    QPushButton* cancelButton;
    QList<Row> rows;

private:
    const std::vector<AstrelDownloadInfo>* m_downloads;
    int64_t m_intervalStart = 0;
    int64_t m_transferred = 0;
    int64_t m_lastSample = 0;
    int64_t m_totalSize = 0;
};

// The application's download wait shows this dialog through it: opened window-modally over
// parent at once, updated on every pass, finished when the user cancels or closes it.
std::unique_ptr<DownloadProgressView> makeDownloadView(QWidget* parent,
                                                       const std::vector<AstrelDownloadInfo>& downloads);

// The window over an import that waits for the asset service: a busy bar and Cancel, opened
// window-modally over parent at once (named "astrelImportWait"); finished once cancelled.
std::unique_ptr<DownloadProgressView> makeImportWaitView(QWidget* parent, const QString& packageId);

}  // namespace kestrix
