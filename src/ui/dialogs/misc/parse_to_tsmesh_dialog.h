// The offer to convert an imported PLY file to the faster proxy-mesh format: the converter's
// option of the up axis, and the run of the converter ply2tsmesh beside the executable as a
// child process, which the user can cancel and which a time limit ends. The converter reads PLY
// files alone: for any other file the dialog says so and offers its import as it is, where the
// program reads it.
#pragma once

#include <QString>
#include <cstdint>
#include <string>

#include "src/ui/dialogs/dialog_base.h"

class QCheckBox;
class QPushButton;
class QWidget;

namespace kestrix {

// The extension's bit among the converter's inputs (case-insensitive), 0 for one it cannot read.
uint16_t converterExtensionMask(const std::string& extension);

// The executable of a tool beside the program: the folder, "/", the name.
QString toolPath(const QString& applicationFolder, const QString& name);

// The application's conversion offer for a file: the dialog run modally over parent; the mode,
// with produced the expected output for mode 0.
int offerTsmeshConversion(QWidget* parent, const std::string& path, std::string& produced);

class TamiroParseToTsmeshDialog : public TamiroDarkDialog {
    Q_OBJECT

public:
    enum Mode : int { kConverted = 0, kImportAsIs = 1, kCancelled = 2 };

    // inputPath: the caller's UTF-8 path; it must outlive the dialog.
    TamiroParseToTsmeshDialog(QWidget* parent, const std::string& inputPath);

    int mode = kCancelled;
    std::string outputPath;

    // Where the converter is looked for (the executable's folder); tests point it elsewhere.
    QString applicationFolder;
    // The longest a conversion may run before it is ended as failed.
    int timeLimitMs = 30 * 60 * 1000;

    uint16_t currentMask() const { return m_mask; }
    // Whether the converter reads the file; the dialog offers no conversion of one it cannot.
    bool convertible() const { return m_mask != 0; }
    // The option arguments as the check box gives them; none for a file the converter cannot read.
    QStringList optionArguments() const;
    // Runs the conversion as "Convert and Import" does (without accepting).
    void convert();
    // The wait pop-up of a running conversion; null otherwise.
    QWidget* waitPopup() const { return m_popup; }

    QCheckBox* flipYZBox;
    QPushButton* convertButton;
    QPushButton* importButton;
    QPushButton* cancelButton;

private:
    const std::string& m_input;
    uint16_t m_mask = 0;
    QWidget* m_popup = nullptr;
};

}  // namespace kestrix
