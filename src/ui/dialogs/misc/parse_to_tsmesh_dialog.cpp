/*
 * Offers the conversion of a model file to .tsmesh and runs the external converter for it. The
 * extension decides at construction what the dialog shows: conversion and direct import for a PLY,
 * import alone for another readable file, or just Cancel. A button leaves its outcome in mode and
 * outputPath, which offerTsmeshConversion reads once the modal run ends. convert() blocks its
 * caller while it starts ply2tsmesh, polls it and pumps events so that the wait pop-up stays
 * alive. A run that is cancelled, times out or fails has its output file removed before the user
 * is told.
 */
#include "src/ui/dialogs/misc/parse_to_tsmesh_dialog.h"

#include <QCheckBox>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QProcess>
#include <QPushButton>
#include <QVBoxLayout>

#include "platform/os/text_escape.h"
#include "sdkutils/log/log.h"
#include "src/app/app_message_box.h"
#include "src/app/import_files.h"
#include "src/ui/widgets/panel_blocks.h"

namespace kestrix {

namespace {

// The extension is kept in lower case and without a dot, because the lookup folds its argument and
// compares whole strings. The mask must not be 0, which stands for "not convertible".
struct MaskEntry {
    const char* extension;
    uint16_t mask;
};
// What ply2tsmesh reads: PLY alone; offering other formats ran a conversion that could only fail.
const MaskEntry kMasks[] = {{"ply", 0x02}};

// Logs the text and then shows it in a box. The text goes through "%s", so a percent sign in a
// file name is not taken for a format.
void conversionFailed(QWidget* parent, const QString& text) {
    logError("%s", text.toUtf8().constData());
    showAppMessageBox(parent, TamiroParseToTsmeshDialog::tr("Conversion failed!"), text, kButtonOk,
                      AppMessageKind::Alert);
}

}  // namespace

// "PLY" folds to "ply" and gives 0x02; "obj" gives 0, and so does ".ply", since the dot is not
// stripped here.
uint16_t converterExtensionMask(const std::string& extension) {
    std::string lower = extension;
    for (char& c : lower) c = char(kxos::asciiLower(c));
    for (const MaskEntry& e : kMasks)
        if (lower == e.extension) return e.mask;
    return 0;
}

QString toolPath(const QString& applicationFolder, const QString& name) {
    return applicationFolder + "/" + name;
}

// The outcome is read from the dialog's mode, not from the modal run's result. Cancel and direct
// import leave produced empty. Mode 0 says only that conversion was chosen: after a failure
// produced still names the expected path, so the caller has to check that the file exists.
int offerTsmeshConversion(QWidget* parent, const std::string& path, std::string& produced) {
    TamiroParseToTsmeshDialog dialog(parent, path);
    runModal(dialog);
    produced = dialog.outputPath;
    return dialog.mode;
}

TamiroParseToTsmeshDialog::TamiroParseToTsmeshDialog(QWidget* parent, const std::string& inputPath)
    : TamiroDarkDialog(parent),
      applicationFolder(QCoreApplication::applicationDirPath()),
      m_input(inputPath) {
    const std::string extension = lowerFileExtension(inputPath);
    // Set before anything below asks convertible(), which tests this mask.
    m_mask = converterExtensionMask(extension);
    const QString fileName = QFileInfo(QString::fromStdString(inputPath)).fileName();
    // A file the converter cannot read is offered its import as it is, where the program has a
    // reader for it.
    const ImportRoute route = importRoute(inputPath);
    const bool importable = route == ImportRoute::kNative || route == ImportRoute::kInterchange;
    if (convertible())
        setWindowTitle(tr("Convert %1 to .tsmesh?").arg(fileName));
    else
        setWindowTitle(importable ? tr("Import %1?").arg(fileName) : tr("Cannot read %1").arg(fileName));

    // The up axis, the one converter option offered (check-box labels are not translated).
    flipYZBox = new QCheckBox(QStringLiteral("Flip Up Axis Y<->Z"), this);
    // Created for every file, so the public pointer is valid even where no conversion is offered;
    // it is laid out and shown only for a convertible one.
    flipYZBox->hide();

    auto* layout = new QVBoxLayout(this);
    auto* top = new QHBoxLayout;
    auto* icon = new QLabel(this);
    icon->setPixmap(QIcon(QStringLiteral(":/res/icons/message_question_icon.svg")).pixmap(32, 32));
    const QString text =
        convertible() ? tr("Do you want to <b>convert</b> %1 to a <b>.tsmesh file</b> or <b>import it "
                           "directly?</b><br/><b>Converting</b> "
                           "the model to <b>tsmesh</b>, improves subsequent load speed.<br/> <i> Note: If a "
                           ".tsmesh file with the same "
                           "name already exists in the directory, <br/>it will be loaded instead.</i>")
                            .arg(fileName)
                      : tr("%1 cannot be converted to a <b>.tsmesh file</b>: the converter reads <b>PLY</b> "
                           "files only.<br/>%2")
                            .arg(fileName, importable ? tr("Press <b>Import</b> to import it as it is.")
                                                      : tr("The program has no reader for .%1 files either.")
                                                            .arg(QString::fromStdString(extension)));
    auto* description = new QLabel(text, this);
    description->setObjectName(QStringLiteral("descriptionText"));
    top->addWidget(icon);
    top->addWidget(description, 1);
    layout->addLayout(top);

    // The group's grid keeps the room of the title that the style draws in its top margin.
    if (convertible()) {
        auto* group = new QGroupBox(QStringLiteral("General"), this);
        auto* grid = new TamiroGroupBoxLayout(group);
        grid->addWidget(flipYZBox, 0, 0);
        flipYZBox->show();
        layout->addWidget(group);
    }

    auto* buttons = new QGridLayout;
    convertButton = new QPushButton(tr("Convert and Import"), this);
    convertButton->setObjectName(QStringLiteral("primaryButton"));
    importButton = new QPushButton(tr("Import"), this);
    importButton->setObjectName(QStringLiteral("primaryButton"));
    cancelButton = new QPushButton(tr("Cancel"), this);
    cancelButton->setObjectName(QStringLiteral("secondaryButton"));
    buttons->addWidget(convertButton, 0, 0);
    buttons->addWidget(importButton, 0, 1);
    buttons->addWidget(cancelButton, 0, 2);
    layout->addLayout(buttons);
    // All three buttons exist in every case and only their visibility differs. With neither a
    // converter nor a reader for the file, Cancel alone remains.
    convertButton->setVisible(convertible());
    importButton->setVisible(convertible() || importable);

    // convert() returns only when the converter has ended or been stopped. The dialog is accepted
    // after a failure too, as the caller then looks for the output itself.
    connect(convertButton, &QPushButton::clicked, this, [this] {
        convert();
        accept();
    });
    connect(importButton, &QPushButton::clicked, this, [this] {
        // Set before accept(), which ends the modal run after which the caller reads mode.
        mode = kImportAsIs;
        accept();
    });
    connect(cancelButton, &QPushButton::clicked, this, &QDialog::reject);
}

QStringList TamiroParseToTsmeshDialog::optionArguments() const {
    if (convertible() && flipYZBox->isChecked()) return {QStringLiteral("-flipYZ")};
    return {};
}

// Every way out leaves outputPath and mode set, because both are assigned before the first check.
// Failures are reported to the user here and not returned.
void TamiroParseToTsmeshDialog::convert() {
    // Where the import looks for a twin before it reads the model itself.
    outputPath = tsmeshTwin(m_input);
    // Whatever happens below, the caller looks for the output.
    mode = kConverted;
    const QString output = QString::fromStdString(outputPath);
    if (!convertible()) {
        conversionFailed(this, tr("%1 cannot be converted: ply2tsmesh reads PLY files only.")
                                   .arg(QFileInfo(QString::fromStdString(m_input)).fileName()));
        return;
    }
    // An existing twin is kept as it is: the converter does not run, and the up-axis option has no
    // effect on it.
    if (QFileInfo::exists(output)) return;

    const QString executable = toolPath(applicationFolder, QStringLiteral("ply2tsmesh"));
    // Input, output, then options. Each list item reaches the process as one argument, so paths
    // with spaces need no quotes; the joined string serves the log alone.
    const QStringList all = QStringList{QString::fromStdString(m_input), output} + optionArguments();
    logInfo("%s %s", executable.toUtf8().constData(), all.join(' ').toUtf8().constData());

    QProcess process;
    // Error output joins standard output, so that readAll() also yields the error lines searched
    // for a reason below.
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(executable, all, QIODevice::ReadWrite);
    if (!process.waitForStarted(30000)) {
        conversionFailed(this, tr("Failed to run ply2tsmesh!"));
        return;
    }

    // The wait: only the pop-up takes input (it is application-modal), so the user can stop a
    // converter that hangs; a time limit ends one nobody stops.
    QDialog popup(this);
    popup.setWindowTitle(windowTitle());
    popup.setWindowModality(Qt::ApplicationModal);
    auto* popupLayout = new QVBoxLayout(&popup);
    popupLayout->addWidget(new QLabel(tr("Converting file. Please wait..."), &popup));
    auto* stop = new QPushButton(tr("Cancel"), &popup);
    stop->setObjectName(QStringLiteral("secondaryButton"));
    popupLayout->addWidget(stop, 0, Qt::AlignRight);
    bool cancelled = false;
    connect(stop, &QPushButton::clicked, &popup, [&cancelled] { cancelled = true; });
    // Escape and closing the pop-up's window end in rejected, so they stop the converter just as
    // the button does.
    connect(&popup, &QDialog::rejected, &popup, [&cancelled] { cancelled = true; });
    m_popup = &popup;
    popup.show();
    // Lets the pop-up appear before the first wait blocks the event loop.
    QCoreApplication::processEvents();

    QElapsedTimer running;
    running.start();
    bool timedOut = false;
    QByteArray said;  // all the converter wrote, for the reason of a failure
    // Waits in slices of 100 ms, between which events are handled. The call also returns false for
    // a process that has already ended, hence the state check that follows.
    while (!process.waitForFinished(100)) {
        if (process.state() == QProcess::NotRunning) break;
        const QByteArray chunk = process.readAll();
        // Kept untrimmed, so a line split between two reads is whole again when the output is
        // searched; only the logged copy is trimmed.
        said += chunk;
        const QByteArray text = chunk.trimmed();
        if (!text.isEmpty()) logInfo("%s", text.constData());
        QCoreApplication::processEvents();
        // Tested after the events, where a click is delivered, and before the time limit, so a
        // cancel wins when both apply.
        if (cancelled) break;
        if (running.elapsed() >= timeLimitMs) {
            timedOut = true;
            break;
        }
    }
    // Cleared while the pop-up still exists, since it is a local object and waitPopup() must not
    // hand out a dead pointer.
    m_popup = nullptr;
    popup.hide();

    const auto removeOutput = [&output] {
        // A converter stopped or failing may leave a partial file; none existed before it ran.
        if (QFileInfo::exists(output)) QFile::remove(output);
    };
    if (cancelled || timedOut) {
        // The process is given up to 5 s to disappear before the file is removed, so that it is no
        // longer writing to it.
        process.kill();
        process.waitForFinished(5000);
        removeOutput();
        conversionFailed(this, cancelled ? tr("The conversion was cancelled.")
                                         : tr("Error: ply2tsmesh did not finish within %1 s and was stopped.")
                                               .arg(timeLimitMs / 1000));
        return;
    }
    // What arrived after the last pass of the loop.
    const QByteArray tail = process.readAll();
    said += tail;
    const QByteArray rest = tail.trimmed();
    // The exit status is asked first because the exit code means something only after a normal
    // exit.
    if (process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0) {
        const QString error = process.exitStatus() != QProcess::NormalExit
                                  ? tr("Error: ply2tsmesh stopped abnormally")
                                  : tr("Error: ply2tsmesh exited with code %1").arg(process.exitCode());
        // Removed before the box opens and the caller goes on, so that a partial file is not
        // loaded as the finished mesh.
        removeOutput();
        logError("%s", error.toUtf8().constData());
        if (!rest.isEmpty()) logInfo("%s", rest.constData());
        // The converter names what it could not do on its own error lines; the box tells the last.
        QString reason;
        // Later matches overwrite earlier ones, so of two lines starting with "ply2tsmesh:" the
        // second is shown. The split works on bytes, and trimming drops a carriage return at the
        // end of a line.
        for (const QByteArray& line : said.split('\n'))
            if (line.startsWith("ply2tsmesh:")) reason = QString::fromUtf8(line.trimmed());
        showAppMessageBox(this, tr("Conversion failed!"), reason.isEmpty() ? error : error + "\n\n" + reason,
                          kButtonOk, AppMessageKind::Alert);
        return;
    }
    if (!rest.isEmpty()) logInfo("%s", rest.constData());
}

}  // namespace kestrix
