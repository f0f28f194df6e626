#include "src/ui/dialogs/misc/parse_to_tsmesh_dialog.h"

#include <QCheckBox>
#include <QComboBox>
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
#include <cctype>
#include <cmath>

#include "platform/os/text_escape.h"
#include "sdkutils/log/log.h"
#include "src/app/app_message_box.h"
#include "src/app/import_files.h"
#include "src/ui/widgets/panel_blocks.h"
#include "src/ui/widgets/spin_box.h"

namespace kestrix {

namespace {

struct MaskEntry {
    const char* extension;
    uint16_t mask;
};
// What ply2tsmesh reads: PLY alone. The options' masks name the other formats the converter's
// command line is shaped for; offering them ran a conversion that could only fail.
const MaskEntry kMasks[] = {{"ply", 0x02}};

enum class Editor { Check, Decimal, Integer, Combo };

// The thirteen options in their order; ranges and items as the converter takes them.
struct OptionSpec {
    const char* argument;
    Editor editor;
    const char* label;  // check boxes: not translated
    uint16_t mask;
    double minimum, maximum;
};
const OptionSpec kOptions[13] = {
    {"-smoothNormals", Editor::Check, "Smooth Normals", 0x14, 0, 0},
    {"-smoothAngle", Editor::Decimal, nullptr, 0x14, 0, 360},
    {"-flipNormals", Editor::Check, "Flip Normals", 0x5C, 0, 0},
    {"-flipYZ", Editor::Check, "Flip Up Axis Y<->Z", 0x1E, 0, 0},
    {"", Editor::Check, "Frame", 0x40, 0, 0},
    {"-frame", Editor::Integer, nullptr, 0x40, 0, 2147483647.0},
    {"-oneFramePerFile", Editor::Check, "One frame per file", 0x40, 0, 0},
    {"-alembicMode", Editor::Combo, nullptr, 0x40, 0, 0},
    {"-subdivideAllMeshes", Editor::Check, "Subdivide", 0x40, 0, 0},
    {"-subdivisionLevel", Editor::Integer, nullptr, 0x40, 0, 10000},
    {"-subdivideUVs", Editor::Check, "Subdivide UVs", 0x40, 0, 0},
    {"-preserveGeomBorders", Editor::Check, "Geometry borders", 0x40, 0, 0},
    {"-preserveMapBordersMode", Editor::Combo, nullptr, 0x40, 0, 0},
};

std::string lowerExtension(const std::string& path) {
    const std::string name = QFileInfo(QString::fromStdString(path)).fileName().toStdString();
    const size_t dot = name.rfind('.');
    if (dot == std::string::npos) return std::string();
    std::string ext = name.substr(dot + 1);
    for (char& c : ext) c = char(kxos::asciiLower(c));
    return ext;
}

// The path up to the last "." of its file name.
std::string basePath(const std::string& path) {
    const size_t slash = path.find_last_of('/');
    const size_t dot = path.rfind('.');
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return path;
    return path.substr(0, dot);
}

void conversionFailed(QWidget* parent, const QString& text) {
    logError("%s", text.toUtf8().constData());
    showAppMessageBox(parent, TamiroParseToTsmeshDialog::tr("Conversion failed!"), text, kButtonOk,
                      AppMessageKind::Alert);
}

}  // namespace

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
    const std::string extension = lowerExtension(inputPath);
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

    for (const OptionSpec& spec : kOptions) {
        QWidget* editor = nullptr;
        switch (spec.editor) {
            case Editor::Check:
                editor = new QCheckBox(QString::fromLatin1(spec.label), this);
                break;
            case Editor::Decimal: {
                auto* box = new TamiroDoubleSpinBox(this);
                box->setRange(spec.minimum, spec.maximum);
                box->setSuffix(QStringLiteral(" \u00B0"));
                editor = box;
                break;
            }
            case Editor::Integer: {
                auto* box = new TamiroIntSpinBox(this);
                box->setRange(int(spec.minimum), int(spec.maximum));
                editor = box;
                break;
            }
            case Editor::Combo: {
                auto* box = new QComboBox(this);
                if (std::string(spec.argument) == "-alembicMode")
                    box->addItems({QStringLiteral("Maya"), QStringLiteral("Houdini")});
                else
                    box->addItems({tr("None"), tr("Internal"), tr("All")});
                editor = box;
                break;
            }
        }
        editor->hide();
        options.push_back({spec.argument, editor, spec.mask});
    }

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

    auto place = [this](QGridLayout* grid, int option, int row, int column) {
        if (!applies(option)) return;
        grid->addWidget(options[size_t(option)].editor, row, column);
        options[size_t(option)].editor->show();
    };
    // The groups' grids keep the room of the title that the style draws in their top margin.
    // General: smoothing, flipping.
    if (applies(0) || applies(1) || applies(2) || applies(3)) {
        auto* group = new QGroupBox(QStringLiteral("General"), this);
        auto* grid = new TamiroGroupBoxLayout(group);
        place(grid, 0, 0, 0);
        place(grid, 1, 0, 1);
        place(grid, 2, 1, 0);
        place(grid, 3, 2, 0);
        layout->addWidget(group);
    }
    // Animation: the frame and one file per frame.
    if (applies(5) || applies(6)) {
        auto* group = new QGroupBox(QStringLiteral("Animation"), this);
        auto* grid = new TamiroGroupBoxLayout(group);
        int row = 0;
        if (applies(5)) {
            place(grid, 5, 0, 1);
            place(grid, 4, 0, 0);
            row = 1;
        }
        place(grid, 6, row, 0);
        layout->addWidget(group);
    }
    // Alembic: the mode, subdivision and the borders kept.
    if (applies(7) || applies(8) || applies(9) || applies(10)) {
        auto* group = new QGroupBox(QStringLiteral("Alembic"), this);
        auto* grid = new TamiroGroupBoxLayout(group);
        int row = 0;
        if (applies(7)) {
            grid->addWidget(new QLabel(tr("Mode"), group), 0, 0);
            place(grid, 7, 0, 1);
            row = 1;
        }
        place(grid, 8, row, 0);
        place(grid, 9, row, 1);
        place(grid, 10, row + 1, 0);
        auto* preserve = new QGroupBox(tr("Preserve"), group);
        if (applies(11) || applies(12)) {
            auto* inner = new TamiroGroupBoxLayout(preserve);
            place(inner, 11, 0, 0);
            if (applies(12)) {
                inner->addWidget(new QLabel(tr("Map borders"), preserve), 1, 0);
                place(inner, 12, 1, 1);
            }
        }
        grid->addWidget(preserve, row + 2, 0, 2, 2);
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
    convertButton->setVisible(convertible());
    importButton->setVisible(convertible() || importable);

    connect(convertButton, &QPushButton::clicked, this, [this] {
        convert();
        accept();
    });
    connect(importButton, &QPushButton::clicked, this, [this] {
        mode = kImportAsIs;
        accept();
    });
    connect(cancelButton, &QPushButton::clicked, this, &QDialog::reject);
}

bool TamiroParseToTsmeshDialog::applies(int option) const {
    const uint16_t mask = options[size_t(option)].mask;
    return mask == 0 || (mask & m_mask) != 0;
}

bool TamiroParseToTsmeshDialog::checked(int option) const {
    auto* box = qobject_cast<QCheckBox*>(options[size_t(option)].editor);
    return box && box->isChecked();
}

QString TamiroParseToTsmeshDialog::valueText(int option) const {
    QWidget* editor = options[size_t(option)].editor;
    if (auto* combo = qobject_cast<QComboBox*>(editor)) {
        if (std::string(options[size_t(option)].argument) == "-preserveMapBordersMode")
            return combo->currentText().toLower();
        return QString::number(combo->currentIndex());
    }
    if (auto* box = qobject_cast<QDoubleSpinBox*>(editor)) return QString::number(std::llround(box->value()));
    if (auto* box = qobject_cast<QSpinBox*>(editor)) return QString::number(box->value());
    return QString();
}

QStringList TamiroParseToTsmeshDialog::argumentsOf(int option) const {
    if (!applies(option)) return {};
    QStringList out{QString::fromLatin1(options[size_t(option)].argument)};
    const QString value = valueText(option);
    if (!value.isEmpty()) out << value;
    return out;
}

QStringList TamiroParseToTsmeshDialog::optionArguments() const {
    QStringList args;
    if (checked(0)) args << argumentsOf(0) << argumentsOf(1);
    if (checked(2)) args << argumentsOf(2);
    if (checked(3)) args << argumentsOf(3);
    if (checked(4)) args << argumentsOf(5);
    if (checked(6)) args << argumentsOf(6);
    args << argumentsOf(7);
    if (checked(8)) args << argumentsOf(8) << argumentsOf(9);
    if (checked(10)) args << argumentsOf(10);
    if (checked(11)) args << argumentsOf(11) << argumentsOf(12);
    return args;
}

void TamiroParseToTsmeshDialog::convert() {
    QStringList args = optionArguments();
    const std::string base = basePath(m_input);
    const std::string outputArgument = base + ".tsmesh";
    if (checked(4)) {
        const QString frame = valueText(5);
        args << QStringLiteral("-padding") << QString::number(frame.size());
        outputPath = base + "." + frame.toStdString() + ".tsmesh";
    } else {
        outputPath = outputArgument;
    }
    // Whatever happens below, the caller looks for the output.
    mode = kConverted;
    const QString output = QString::fromStdString(outputPath);
    if (!convertible()) {
        conversionFailed(this, tr("%1 cannot be converted: ply2tsmesh reads PLY files only.")
                                   .arg(QFileInfo(QString::fromStdString(m_input)).fileName()));
        return;
    }
    if (QFileInfo::exists(output)) return;

    const QString executable = toolPath(applicationFolder, QStringLiteral("ply2tsmesh"));
    const QStringList all =
        QStringList{QString::fromStdString(m_input), QString::fromStdString(outputArgument)} + args;
    logInfo("%s %s", executable.toUtf8().constData(), all.join(' ').toUtf8().constData());

    QProcess process;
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
    connect(&popup, &QDialog::rejected, &popup, [&cancelled] { cancelled = true; });
    m_popup = &popup;
    popup.show();
    QCoreApplication::processEvents();

    QElapsedTimer running;
    running.start();
    bool timedOut = false;
    QByteArray said;  // all the converter wrote, for the reason of a failure
    while (!process.waitForFinished(100)) {
        if (process.state() == QProcess::NotRunning) break;
        const QByteArray chunk = process.readAll();
        said += chunk;
        const QByteArray text = chunk.trimmed();
        if (!text.isEmpty()) logInfo("%s", text.constData());
        QCoreApplication::processEvents();
        if (cancelled) break;
        if (running.elapsed() >= timeLimitMs) {
            timedOut = true;
            break;
        }
    }
    m_popup = nullptr;
    popup.hide();

    const auto removeOutput = [&output] {
        // A converter stopped or failing may leave a partial file; none existed before it ran.
        if (QFileInfo::exists(output)) QFile::remove(output);
    };
    if (cancelled || timedOut) {
        process.kill();
        process.waitForFinished(5000);
        removeOutput();
        conversionFailed(this, cancelled ? tr("The conversion was cancelled.")
                                         : tr("Error: ply2tsmesh did not finish within %1 s and was stopped.")
                                               .arg(timeLimitMs / 1000));
        return;
    }
    const QByteArray tail = process.readAll();
    said += tail;
    const QByteArray rest = tail.trimmed();
    if (process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0) {
        const QString error = process.exitStatus() != QProcess::NormalExit
                                  ? tr("Error: ply2tsmesh stopped abnormally")
                                  : tr("Error: ply2tsmesh exited with code %1").arg(process.exitCode());
        removeOutput();
        logError("%s", error.toUtf8().constData());
        if (!rest.isEmpty()) logInfo("%s", rest.constData());
        // The converter names what it could not do on its own error lines; the box tells the last.
        QString reason;
        for (const QByteArray& line : said.split('\n'))
            if (line.startsWith("ply2tsmesh:")) reason = QString::fromUtf8(line.trimmed());
        showAppMessageBox(this, tr("Conversion failed!"), reason.isEmpty() ? error : error + "\n\n" + reason,
                          kButtonOk, AppMessageKind::Alert);
        return;
    }
    if (!rest.isEmpty()) logInfo("%s", rest.constData());
}

}  // namespace kestrix
