// What the render setup checks before an entry joins the queue: the output file name and its
// folder, outputs shared with queued entries, existing files, the element format and the AI
// denoiser's size limit. A failed check says why in a message box and changes nothing.
#include <QCheckBox>
#include <QDir>
#include <QFileInfo>
#include <QLineEdit>

#include "src/ui/dialogs/message_box.h"
#include "src/ui/dialogs/render_setup/render_setup_ports.h"
#include "src/ui/dialogs/render_setup/render_setup_util.h"
#include "src/ui/dialogs/render_setup/render_start_dialog.h"
#include "src/ui/widgets/styled_controls.h"

namespace kestrix {

namespace {

// ASCII letters lower-cased byte by byte, as the records hold UTF-8 paths.
QByteArray asciiLower(QByteArray bytes) {
    // Bytes of multi-byte UTF-8 characters lie outside A to Z and pass unchanged, so accented
    // letters that differ in case stay different.
    for (char& c : bytes)
        if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
    return bytes;
}

QByteArray pathBytes(const TsUtils::CharString& path) { return QByteArray(path.c_str()); }

bool endsWithAny(const QString& name, std::initializer_list<const char*> suffixes) {
    for (const char* s : suffixes)
        if (name.endsWith(QLatin1String(s), Qt::CaseInsensitive)) return true;
    return false;
}

}  // namespace

// Tells whether a queued entry other than the excluded one writes to the same name, ignoring ASCII
// case. Entries without a task are passed over, and activeQueue must be set.
bool TamiroRenderStartDialog::queueHasOutput(const RenderTaskUiData* excluded, const QString& name, int first,
                                             int last) const {
    const QByteArray n = asciiLower(name.toUtf8());
    for (const RenderTaskPointer& entry : *activeQueue) {
        if (entry.get() == excluded || !entry->task) continue;
        const OfflineRenderTaskInfo& r = *entry->task;
        const QByteArray image = pathBytes(r.outputFile), video = pathBytes(r.videoFile);
        if (!image.isEmpty() && asciiLower(image) == n) {
            // Equal first and last frames mean a still. A still and a sequence do not clash over
            // an image name.
            const bool bothStills = first == last && r.startFrame == r.endFrame;
            // Both ends count as part of the range: 0-50 clashes with a queued 50-100, while 0-49
            // may share its name.
            const bool overlappingSequences = first < last && r.startFrame < r.endFrame && last >= r.startFrame &&
                                              r.endFrame >= first;
            if (bothStills || overlappingSequences) return true;
        }
        // For a video the name alone decides, whatever the frame ranges are.
        if (!video.isEmpty() && asciiLower(video) == n) return true;
    }
    return false;
}

// Completes the name, then checks the folder, the queue and the disk in that order. The field
// receives the completed name only once these have passed.
bool TamiroRenderStartDialog::validateOutputFile(const RenderTaskUiData* excluded, int t, int first, int last) {
    QString n = fileName->text();
    // An accepted name is not asked about again, but the queue may have changed since, so that
    // test is repeated.
    if (outputAccepted && !queueHasOutput(excluded, n, first, last)) return true;
    bool chosen = false;
    if (t & kOutputImage) {
        if (n.isEmpty()) {
            n = m_window ? m_window->chooseImageSavePath() : QString();
            // A name from the chooser skips the overwrite question further down.
            chosen = true;
        } else if (!endsWithAny(n, {".png", ".exr", ".jpg", ".jpeg"})) {
            // The suffix is added, not exchanged: "shot.tif" becomes "shot.tif.png".
            n += QStringLiteral(".png");
        }
    } else if (n.isEmpty()) {
        n = m_window ? m_window->chooseVideoSavePath(t) : QString();
        chosen = true;
    } else if (t & kOutputMkv) {
        if (!n.endsWith(QLatin1String(".mkv"), Qt::CaseInsensitive)) n += QStringLiteral(".mkv");
    } else if (!n.endsWith(QLatin1String(".mp4"), Qt::CaseInsensitive)) {
        n += QStringLiteral(".mp4");
    }
    // Covers a missing window as well as a chooser that returned no name.
    if (n.isEmpty()) return false;

    const QString folder = QFileInfo(n).absolutePath();
    if (!QDir(folder).exists()) {
        if (messageBox(tr("Create folder?"), tr("Output folder does not exist. Create it?"), kYes | kNo,
                       kMessageQuestion) != kYes)
            return false;
        if (!QDir().mkpath(folder)) {
            messageBox(tr("Error"), tr("Failed to create folder. Aborting.\n\nTry creating it manually and submit again."),
                       kOk, kMessageAlert);
            return false;
        }
    }
    // Tested on the completed name, since "shot" may clash only after it has become "shot.png".
    if (queueHasOutput(excluded, n, first, last)) {
        messageBox(tr("Error"),
                   tr("Render queue contains the same output filename%1\n\nChange the filename and try again.")
                       .arg(first < last ? tr("\nand the frame range overlaps.") : QStringLiteral(".")),
                   kOk, kMessageAlert);
        return false;
    }
    if (!chosen && QFileInfo::exists(n)) {
        if (messageBox(tr("Overwrite file?"), tr("Output file already exists. Overwrite?"), kYes | kNo,
                       kMessageQuestion) != kYes)
            return false;
    }
    outputAccepted = true;
    setOutputFileName(n);
    return true;
}

// The limit concerns elements that share one file. Separate files, elements switched off, or none
// selected pass at once.
bool TamiroRenderStartDialog::checkElementsFormat() {
    if (separateFiles->isChecked() || !renderElements->isChecked() || (elementFlags == 0 && numMattes == 0))
        return true;
    const QString name = fileName->text();
    // The text after the last dot decides, so "v1.final.EXR" passes. A name without a dot gets the
    // message.
    const int dot = name.lastIndexOf('.');
    if (dot >= 0 && name.mid(dot + 1).toLower() == QLatin1String("exr")) return true;
    messageBox(tr("Error"),
               tr("Can't save multiple elements to the same file if the format is not EXR.\nCheck '%1' or switch to EXR.")
                   .arg(separateFiles->text()),
               kOk, kMessageAlert);
    return false;
}

bool TamiroRenderStartDialog::checkDenoiserLimit() {
    const int v = denoiserValue();
    // The limit applies to choices 0 and 2; other denoisers pass at any size.
    if (!denoiser->isChecked() || (v != 0 && v != 2)) return true;
    // 7680 x 7200 is 55,296,000 pixels and passes; one more row makes 55,303,680 and is refused.
    if (int64_t(widthField->value()) * int64_t(heightField->value()) <= 55300000) return true;
    messageBox(tr("Denoiser Error"), tr("The maximum resolution supported by the AI denoiser is 55.3 megapixels."), kOk,
               kMessageAlert);
    return false;
}

}  // namespace kestrix
