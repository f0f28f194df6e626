// The render queue of the render setup: entries built from the controls (one camera, every
// camera of a group, or every saved camera), appended with their item widgets, loaded back
// into the controls, rebuilt in place, deleted and discarded; and what is checked before an
// entry joins it: the output file name and its folder, outputs shared with queued entries,
// existing files, the element format and the AI denoiser's size limit. A failed check says why
// in a message box and changes nothing.
#include <QAction>
#include <QCheckBox>
#include <QDir>
#include <QFileInfo>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>
#include <QRegularExpression>
#include <QSignalBlocker>
#include <algorithm>
#include <cstdint>

#include "src/app/frame_list.h"
#include "src/ui/dialogs/message_box.h"
#include "src/ui/dialogs/render_setup/render_queue_item.h"
#include "src/ui/dialogs/render_setup/render_setup_ports.h"
#include "src/ui/dialogs/render_setup/render_setup_util.h"
#include "src/ui/dialogs/render_setup/render_start_dialog.h"
#include "src/ui/widgets/resolution_combo_box.h"
#include "src/ui/widgets/styled_controls.h"

namespace kestrix {

namespace {

// The record keeps its paths as UTF-8 bytes, so they are decoded as UTF-8 here; buildEntry encodes
// them the same way.
QString pathText(const TsUtils::CharString& path) { return QString::fromUtf8(path.c_str()); }

// The video an Image + MP4 (or MKV) entry writes beside its images, named after them; none for
// the other types.
QString companionVideo(const QString& image, int t) {
    // Empty in two cases: without the image bit the name is the video itself, and with that bit
    // alone there is no video. Callers pass the empty result straight on, since an empty name
    // neither exists on disk nor clashes in the queue. With both bits set, the image bit is masked
    // out so that only the video type picks the name.
    if (!(t & kOutputImage) || t == kOutputImage) return QString();
    return fileNameForOutputType(image, t & ~kOutputImage);
}

// The frames a video, or any output of one file, is checked with: a still's.
const OfflineRenderTaskInfo& oneFile() {
    // One shared record left at its defaults. queueHasOutput may keep a pointer to the frames it
    // is given, so they have to outlive the call.
    static const OfflineRenderTaskInfo still;
    return still;
}

}  // namespace

// Runs every check first and writes to e only after the last one, so storeTask can rebuild a
// queued entry in place and a refusal leaves it as it was. controlsRefused, where given, becomes
// true only for the denoiser limit and the element format. An entry that passes still has to be
// put into the queue by the caller.
bool TamiroRenderStartDialog::buildEntry(RenderTaskUiData& e, bool createCurrentCamera, bool appendCameraName,
                                         bool* controlsRefused) {
    if (controlsRefused) *controlsRefused = false;
    if (!checkDenoiserLimit()) {
        if (controlsRefused) *controlsRefused = true;
        return false;
    }
    const bool sequence = sequenceRadio->isChecked();
    // A still is recorded as frames 0 to 0, whatever the range fields hold.
    int first = sequence ? firstFrame->value() : 0, last = sequence ? lastFrame->value() : 0;
    int step = shown(interval) ? interval->value() : 1;
    const int t = outputTypeValue();
    auto record = std::make_shared<OfflineRenderTaskInfo>(-1);
    QString list;
    if (shown(customList)) {
        const QString text = customList->text();
        if (text.trimmed().isEmpty()) {
            messageBox(tr("Empty frame list"), tr("Input a custom frame list or switch to frame range mode."),
                       kOk, kMessageAlert);
            return false;
        }
        // The parser fills the new record, not the controls. Its first and last frames replace the
        // range fields and the step becomes 1, because the list itself says which frames are
        // rendered.
        if (!parseFrameList(*record, text)) {
            messageBox(
                tr("Invalid frame list"),
                tr("Failed to parse custom frame list.\n\nThe valid format is a comma separated list of "
                   "numbers\nor pairs of numbers separated by a dash. Negative\nnumbers are not allowed."),
                kOk, kMessageAlert);
            return false;
        }
        first = record->startFrame;
        last = record->endFrame;
        step = 1;
        list = record->frameList;
    }
    OfflineRenderTaskInfo& r = *record;
    r.startFrame = first;
    r.endFrame = last;
    r.frameStep = step;
    // A frame list of one frame is a sequence of that frame, not a still of the timeline's time.
    r.oneFrameLeft = sequence && first == last;
    // The frame fields must be set before this call, as clashes between sequences are judged by
    // their frames. Passing &e leaves the entry out of the comparison, so an entry being rebuilt
    // does not clash with its own file.
    if (!validateOutputFile(&e, t, r)) return false;
    // On the completed name: elements in a file that holds the colour alone would be lost.
    if (!checkElementsFormat()) {
        if (controlsRefused) *controlsRefused = true;
        return false;
    }
    // Motion blur measures each frame's motion from the frame before it, rendered for it where
    // the interval or the list skips it; the temporal denoiser has only the frames rendered.
    const bool flicker = shown(reduceFlickering) && reduceFlickering->isChecked();
    // With step 1 and no list the frames are consecutive and nothing is asked. Any answer but Yes
    // gives up the entry.
    if (flicker && (step > 1 || !list.isEmpty())) {
        if (messageBox(tr("Warning"),
                       tr("Anti-flicker denoising may yield unwanted results when\n"
                          "rendering frames at larger intervals.\n\nContinue?"),
                       kYes | kNo, kMessageQuestion) != kYes)
            return false;
    }

    // No check follows this line, so from here on the entry is filled completely. Whoever shares e
    // sees the new record through the same pointer.
    e.task = record;
    e.fps = float(fps->value());
    e.videoPreset = videoQuality->currentIndex();
    e.cameraType = cameraTypeValue();
    e.orthoWidth = float(orthoWidth->value());
    e.fovX = float(fovX->value());
    e.fovY = float(fovY->value());
    e.eyeDistMM = float(eyeDist->value());
    e.rotFocus = focusRotation->isChecked();
    e.topBottom = topBottom->isChecked();
    e.outputTypes = t;

    QString n;
    if (shown(enqueueBlock)) {
        nebx::CameraConfig* camera = nullptr;
        // Row 0 stands for the current view and the rows after it are saved cameras, found by
        // their text. At -1 neither branch runs and no camera is looked up.
        const int index = cameraChoice->currentIndex();
        if (index > 0) {
            n = cameraChoice->currentText();
            camera = m_app ? m_app->findCameraConfig(n) : nullptr;
        } else if (index == 0) {
            // The item data of row 0 remembers the camera saved for the current view. While it is
            // set, further entries use that camera again instead of saving another one.
            n = cameraChoice->itemData(0).toString();
            if (!n.isEmpty()) {
                camera = m_app ? m_app->findCameraConfig(n) : nullptr;
            } else if (createCurrentCamera && m_app) {
                camera = m_app->createCameraConfig();
                if (camera) {
                    // The object name is changed before it is remembered, because findCameraConfig
                    // later looks the camera up by exactly this name.
                    n = camera->objectName() + tr(" (render queue)");
                    camera->setObjectName(n);
                    cameraChoice->setItemData(0, n);
                }
            }
        }
        if (camera) {
            e.camera = camera;
            e.name = camera->objectName();
            e.thumbnail = camera->thumbnail();
        }
        // The current view (Start with an empty queue saves no camera for it) renders the
        // chosen state too; without a camera "<camera scene state>" is the scene as it stands.
        resolveSceneState(e, stillStateChoice, QString::fromLatin1(kCameraSceneStateText), camera);
    } else {
        // Only an unnamed entry gets a number, so rebuilding one keeps its name. With two entries
        // queued, the next is "Render Task #3".
        if (e.name.isEmpty())
            e.name = tr("Render Task") + QStringLiteral(" #%1").arg(activeQueue->size() + 1);
        resolveSceneState(e, sequenceStateChoice, QString::fromLatin1(kCurrentSceneStateText), nullptr);
    }

    r.initiatedFrom = kInitiatedFromRenderQueue;
    r.continuous = !fromExternalApp;
    // Read from the field again because validateOutputFile may have completed the name there.
    QString f = fileName->text();
    if (t & kOutputImage) {
        // Cuts off five characters for ".jpeg" and four otherwise, which fits ".png", ".exr" and
        // ".jpg". For a camera whose cleaned name is Front, "shot.png" splits into "shot" and
        // ".png" and becomes "shot_Front.png".
        const int d = f.endsWith(QLatin1String(".jpeg"), Qt::CaseInsensitive) ? 5 : 4;
        const QString x = f.right(d);
        if (appendCameraName && !n.isEmpty()) f = f.left(f.size() - d) + '_' + sanitisedCameraName(n) + x;
        r.outputFile = TsUtils::CharString(f.toUtf8().constData());
        // Derived from the name with the camera already in it, so the videos of several cameras
        // get different names as well.
        if (t != kOutputImage) r.videoFile = TsUtils::CharString(companionVideo(f, t).toUtf8().constData());
    } else {
        r.videoFile = TsUtils::CharString(f.toUtf8().constData());
    }
    r.lightCache = lightCache->isChecked();
    r.autoExposure = autoExposure->isChecked();
    r.denoise = denoiser->isChecked();
    r.denoiserType = denoiserValue();
    // The record holds the opposite of the check box; loadTask turns it round again.
    r.denoiseIntermediate = !onlyFinalPass->isChecked();
    r.temporal = reduceFlickering->isChecked();
    r.motionBlur = motionBlur->isChecked();
    r.cameraType = e.cameraType;
    r.pngAlpha = pngAlpha->isChecked();
    r.multiFile = separateFiles->isChecked();
    r.width = widthField->value();
    r.height = heightField->value();
    r.qualityPreset = quality->currentIndex();
    r.samples = samples->value();
    // Counts both ends of the range: frames 0 to 10 with step 3 give 10 / 3 + 1 = 4, namely 0, 3,
    // 6 and 9. The lower bound of 1 prevents a division by zero. With a frame list the record's
    // count is left alone here.
    if (list.isEmpty()) r.frameCount = (last - first) / std::max(step, 1) + 1;
    r.elementMask = elementFlags;
    // The MultiMattes the render elements dialog handed out last, while elements are on.
    if (renderElements->isChecked())
        r.multiMattes = matteConfigs;
    else
        r.multiMattes.clear();
    return true;
}

// For a group or all cameras the entries are built first, then checked against the queue and each
// other, and appended only if all of them passed, so one refusal adds none. In the single case the
// entry is appended as soon as it is built.
bool TamiroRenderStartDialog::addToQueue(bool fromAddButton) {
    bool ok = true;
    QList<RenderTaskPointer> made;
    const bool still = shown(enqueueBlock);
    if (still && (enqueueAll->isChecked() || enqueueGroup->isChecked())) {
        // buildEntry reads its camera from this box, so the loops below step the box through the
        // cameras. Blocking its signals keeps that from reaching the handlers, and the user's own
        // choice is put back at the end.
        const QSignalBlocker b(cameraChoice);
        const int remembered = cameraChoice->currentIndex();
        if (enqueueAll->isChecked()) {
            // Starts at 1 because row 0 is the current view, not a saved camera. The loop ends at
            // the first camera that fails.
            for (int i = 1; i < cameraChoice->count() && ok; ++i) {
                cameraChoice->setCurrentIndex(i);
                auto entry = std::make_shared<RenderTaskUiData>();
                ok = buildEntry(*entry, false, true);
                // Here the size saved with each camera replaces the one buildEntry took from the
                // fields, so entries of one call can differ in size.
                if (ok && isFlatCameraType(cameraTypeValue()) && preset->currentIndex() == 0 && m_app) {
                    if (nebx::CameraConfig* camera = m_app->findCameraConfig(cameraChoice->itemText(i))) {
                        entry->task->width = int(camera->renderWidth);
                        entry->task->height = int(camera->renderHeight);
                    }
                }
                // A failed entry lands in the list too. That has no effect, because the list is
                // only used while ok is true.
                made.append(entry);
            }
        } else {
            const int g = groupChoice->currentIndex();
            // Without an application the list is empty, so the loop body can use m_app without a
            // test.
            const QStringList names = m_app ? m_app->cameraConfigNames() : QStringList();
            for (const QString& name : names) {
                nebx::CameraConfig* camera = m_app->findCameraConfig(name);
                if (!camera || camera->groupIndex != g) continue;
                cameraChoice->setCurrentIndex(cameraChoice->findText(name));
                auto entry = std::make_shared<RenderTaskUiData>();
                bool refused = false;
                ok = buildEntry(*entry, false, true, &refused) && ok;
                made.append(entry);
                // The denoiser limit and the element format depend on the controls and not on the
                // camera, so the next camera would only bring up the same message again.
                if (refused) break;
            }
        }
        // Each entry writes its own per-camera files: they must not be written by a queued
        // entry or an earlier entry of this call, and an existing one is only overwritten on
        // request.
        for (int i = 0; ok && i < made.size(); ++i) {
            const OfflineRenderTaskInfo& r = *made[i]->task;
            for (const bool image : {true, false}) {
                const QString p = pathText(image ? r.outputFile : r.videoFile);
                if (p.isEmpty()) continue;
                // A copy of the queue, extended by the entries made before this one. It catches
                // two cameras whose cleaned names are equal and would therefore write the same
                // file.
                QList<RenderTaskPointer> earlier = *activeQueue;
                earlier.append(made.mid(0, i));
                bool clash = false;
                QString shared;
                {
                    // queueHasOutput searches whatever activeQueue points to, so the pointer is
                    // turned to the local list for this one call. It must be set back before
                    // anything else runs, since that list dies with the loop pass.
                    QList<RenderTaskPointer>* saved = activeQueue;
                    activeQueue = &earlier;
                    clash = queueHasOutput(nullptr, p, image ? r : oneFile(), &shared);
                    activeQueue = saved;
                }
                if (clash) {
                    sayOutputQueued(image && r.isSequence(), shared);
                    ok = false;
                    break;
                }
                // buildEntry could only ask about the name in the field. The names with the camera
                // added are first known here, so each existing file gets its own question.
                if (QFileInfo::exists(p) &&
                    messageBox(tr("Overwrite file?"),
                               tr("Output file already exists. Overwrite?") + "\n\n" + p, kYes | kNo,
                               kMessageQuestion) != kYes) {
                    ok = false;
                    break;
                }
            }
        }
        if (ok)
            for (const RenderTaskPointer& entry : made) appendEntry(entry);
        cameraChoice->setCurrentIndex(remembered);
    } else {
        auto entry = std::make_shared<RenderTaskUiData>();
        // Only the Add button lets buildEntry save a camera for the current view. No camera name
        // goes into the file name, as the single entry uses the field as it stands.
        ok = buildEntry(*entry, fromAddButton, false);
        if (ok) appendEntry(entry);
    }
    return ok;
}

// Queues a built entry and then moves the file name field on to a free name, so that the next
// entry does not clash with this one.
void TamiroRenderStartDialog::appendEntry(const RenderTaskPointer& e) {
    const OfflineRenderTaskInfo& r = *e->task;
    if (!validateOutputFile(nullptr, e->outputTypes, r)) return;
    // Coming from an external application, the entry gets no item widget and the file name stays
    // as it is.
    if (fromExternalApp) {
        e->enabled = true;
        activeQueue->append(e);
        return;
    }
    activeQueue->append(e);
    addQueueItemWidget(e);

    // Splits the name into stem and extension, then looks for a number at the end of the stem.
    // "shot.png" goes on with "shot_2.png", while "shot_2.png" gives the stem "shot" and goes on
    // with "shot_3.png".
    const QString n = fileName->text();
    const int dot = n.lastIndexOf('.');
    const QString x = dot >= 0 ? n.mid(dot) : QString();
    QString b = n.left(n.size() - x.size());
    int k = 2;
    static const QRegularExpression numbered(QStringLiteral("_(\\d+)$"));
    const QRegularExpressionMatch m = numbered.match(b);
    // The match must not start at 0, or a stem that is nothing but "_7" would become empty; it
    // goes on as "_7_2".
    if (m.hasMatch() && m.capturedStart() > 0) {
        k = m.captured(1).toInt() + 1;
        b = b.left(m.capturedStart());
    }
    // Tries one number after another until neither the name nor its companion video is on disk or
    // in the queue. The entry just added is already queued, so its own files count as taken.
    for (;; ++k) {
        const QString candidate = b + QStringLiteral("_%1").arg(k) + x;
        const QString video = companionVideo(candidate, e->outputTypes);
        if (!QFileInfo::exists(candidate) &&
            !queueHasOutput(nullptr, candidate, (e->outputTypes & kOutputImage) ? r : oneFile()) &&
            !QFileInfo::exists(video) && !queueHasOutput(nullptr, video, oneFile())) {
            setOutputFileName(candidate);
            break;
        }
    }
}

// The item's signals carry the entry itself, and the slots find it in the queue by pointer. The
// grid row comes from queueItemCount, which deleteTask does not lower, so a row number must not be
// used as a queue index.
void TamiroRenderStartDialog::addQueueItemWidget(const RenderTaskPointer& e) {
    auto* item = new RenderQueueItemWidget(e);
    connect(item, &RenderQueueItemWidget::loadTask, this, &TamiroRenderStartDialog::loadTask);
    connect(item, &RenderQueueItemWidget::storeTask, this, &TamiroRenderStartDialog::storeTask);
    connect(item, &RenderQueueItemWidget::deleteTask, this, &TamiroRenderStartDialog::deleteTask);
    queueGrid->addWidget(item, int(queueItemCount), 0);
    ++queueItemCount;
}

// Leaves one of three things in e.sceneState: a state's name, "CURRENT" for the scene as it
// stands, or "NONE". firstText is the first row's text, which differs between the still and the
// sequence box.
void TamiroRenderStartDialog::resolveSceneState(RenderTaskUiData& e, QComboBox* choice,
                                                const QString& firstText, nebx::CameraConfig* camera) {
    e.sceneState = QStringLiteral("NONE");
    const QString x = choice->currentText();
    const QStringList states = m_app ? m_app->sceneStateNames() : QStringList();
    int s = -1;
    if (x == firstText) {
        if (!camera) {
            e.sceneState = QStringLiteral("CURRENT");
            return;
        }
        // An index into the state names, checked against the list at the end. With states Day,
        // Night and Dusk, a link of 2 gives "Dusk"; an index outside the list leaves "NONE".
        s = camera->linkedSceneState;
    } else if (x == QLatin1String(kGroupSceneStateText)) {
        if (camera) {
            s = camera->linkedSceneState;
            if (camera->groupIndex >= 0) {
                const int g = m_window ? m_window->cameraGroupSceneState(camera->groupIndex) : -1;
                // The camera's own link goes before its group's: the group's state is taken only
                // if the link is -1. With Day, Night and Dusk, an unlinked camera in a group that
                // holds 1 gets "Night".
                if (g >= 0 && g < states.size() && s == -1) {
                    e.sceneState = states[g];
                    return;
                }
            }
        }
    } else {
        // The chosen text is a state's name here. It is taken only while the application still
        // lists that state, otherwise "NONE" stays.
        if (states.contains(x)) e.sceneState = x;
        return;
    }
    if (s >= 0 && s < states.size()) e.sceneState = states[s];
}

// Most controls are set with their signals blocked, and the handlers they would trigger are called
// by hand in a fixed order. The record's values follow the first handlers, so they win over
// whatever those change.
void TamiroRenderStartDialog::loadTask(const RenderTaskPointer& e) {
    if (!e || !e->task) return;
    const OfflineRenderTaskInfo& r = *e->task;
    setSequenceMode(r.isSequence());
    setBlocked(fps, double(e->fps));
    selectValue(videoQuality, e->videoPreset);
    selectValue(cameraType, e->cameraType);
    setBlocked(orthoWidth, double(e->orthoWidth));
    setBlocked(fovX, double(e->fovX));
    setBlocked(fovY, double(e->fovY));
    setBlocked(eyeDist, int(e->eyeDistMM));
    checkBlocked(focusRotation, e->rotFocus);
    checkBlocked(topBottom, e->topBottom);
    {
        const QSignalBlocker b(cameraChoice);
        if (e->camera) {
            const QString name = e->camera->objectName();
            int index = cameraChoice->findText(name, Qt::MatchExactly | Qt::MatchCaseSensitive);
            // The camera saved for the current view can be known by row 0's item data instead of a
            // row text. If neither has the name, the box shows no choice.
            if (index < 0 && cameraChoice->itemData(0).toString() == name) index = 0;
            cameraChoice->setCurrentIndex(index);
        } else {
            cameraChoice->setCurrentIndex(-1);
        }
    }
    {
        const QStringList states = m_app ? m_app->sceneStateNames() : QStringList();
        const bool known = states.contains(e->sceneState);
        const QSignalBlocker a(stillStateChoice), b(sequenceStateChoice);
        // "NONE" and "CURRENT" are markers, not state names, so unless a state bears such a name
        // both boxes are left without a choice.
        stillStateChoice->setCurrentIndex(known ? stillStateChoice->findText(e->sceneState) : -1);
        sequenceStateChoice->setCurrentIndex(known ? sequenceStateChoice->findText(e->sceneState) : -1);
    }
    // A queued entry stands for one camera, and storeTask refuses to run while all cameras are
    // selected.
    enqueueOne->setChecked(true);
    onFpsChanged(fps->value());
    onCameraChanged(cameraChoice->currentIndex());
    onCameraTypeChanged();
    selectValue(outputType, e->outputTypes);

    checkBlocked(lightCache, r.lightCache.toBool());
    checkBlocked(autoExposure, r.autoExposure.toBool());
    checkBlocked(denoiser, r.denoise.toBool());
    // A record may hold no denoiser type; the control then keeps its present choice. The camera
    // type and the quality preset are treated alike.
    if (r.denoiserType.isValid()) selectValue(denoiserChoice, r.denoiserType.toInt());
    checkBlocked(onlyFinalPass, !r.denoiseIntermediate.toBool());
    checkBlocked(reduceFlickering, r.temporal.toBool());
    checkBlocked(motionBlur, r.motionBlur.toBool());
    checkBlocked(pngAlpha, r.pngAlpha.toBool());
    if (r.cameraType.isValid()) selectValue(cameraType, r.cameraType.toInt());
    setBlocked(widthField, r.width.toInt());
    setBlocked(heightField, r.height.toInt());
    setBlocked(samples, r.samples);
    setBlocked(firstFrame, r.startFrame);
    setBlocked(lastFrame, r.endFrame);
    setBlocked(interval, r.frameStep);
    {
        const QSignalBlocker b(customList);
        customList->setText(r.frameList);
    }
    if (!r.frameList.isEmpty())
        customFrames->setChecked(true);
    else
        frameRange->setChecked(true);
    {
        const QSignalBlocker b(renderElements);
        renderElements->setChecked(r.elementMask != 0);
    }
    // The check box above was set with its signals blocked, so the visibility that goes with it is
    // set here.
    separateFiles->setVisible(r.elementMask != 0);
    checkBlocked(separateFiles, r.multiFile.toBool());
    // Taken over so that storing the entry again writes the same mattes back: buildEntry reads
    // them from this member.
    matteConfigs = r.multiMattes;
    setRenderElements(r.elementMask, int(r.multiMattes.size()));
    onOutputTypeChanged(outputType->currentIndex());
    if (r.qualityPreset.isValid()) quality->setCurrentIndex(r.qualityPreset.toInt());
    {
        const QSignalBlocker b(fileName);
        // An entry with both files shows its image; the video's name is derived from that again
        // when the entry is built.
        fileName->setText(r.outputFile.empty() ? pathText(r.videoFile) : pathText(r.outputFile));
    }
    // The name was accepted when the entry was made, so storing it unchanged does not ask about
    // overwriting again. The queue is still searched for clashes.
    outputAccepted = true;
    requestMemory();
}

void TamiroRenderStartDialog::storeTask(const RenderTaskPointer& e) {
    if (shown(enqueueBlock) && enqueueAll->isChecked()) {
        messageBox(tr("Error"), tr("Can't overwrite queue item while camera enqueue mode is 'All'"), kOk,
                   kMessageWarning);
        return;
    }
    // Rebuilds the entry inside the same object, so queue and item widget keep sharing it. An
    // entry that is no longer queued is ignored, and a refused build leaves the old values in
    // place.
    for (const RenderTaskPointer& entry : *activeQueue)
        if (entry == e) {
            buildEntry(*e, true, false);
            return;
        }
}

void TamiroRenderStartDialog::deleteTask(const RenderTaskPointer& e) {
    for (int i = 0; i < activeQueue->size(); ++i)
        if ((*activeQueue)[i] == e) {
            activeQueue->removeAt(i);
            return;
        }
}

void TamiroRenderStartDialog::clearQueueWidgets() {
    // takeAt hands over the layout item, which has to be deleted here, but that does not delete
    // its widget. The widget is hidden at once and deleted later by the event loop, so a widget
    // whose signal is still being handled stays valid.
    while (QLayoutItem* item = queueGrid->takeAt(0)) {
        if (QWidget* w = item->widget()) {
            w->hide();
            w->deleteLater();
        }
        delete item;
    }
    // New item widgets start at row 0 again.
    queueItemCount = 0;
}

void TamiroRenderStartDialog::discardQueue() {
    if (messageBox(tr("Discard queue?"), tr("The render queue will be lost. Continue?"), kYes | kNo,
                   kMessageQuestion) != kYes)
        return;
    clearQueueWidgets();
    activeQueue->clear();
}

namespace {

// ASCII letters lower-cased byte by byte, as the records hold UTF-8 paths.
QByteArray asciiLower(QByteArray bytes) {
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

// What one output writes: its one file (a still, a video), or with frames a sequence's numbered
// frame files. The name is lower-cased.
struct WrittenFiles {
    QByteArray name;
    // Only borrowed: the record must outlive the comparison. Null means one plain file.
    const OfflineRenderTaskInfo* frames = nullptr;
};

bool rendersFrame(const OfflineRenderTaskInfo& job, int frame) {
    for (const FrameRun& run : sequenceFrameRuns(job))
        if (frame >= run.first && frame <= run.last && (int64_t(frame) - run.first) % run.step == 0)
            return true;
    return false;
}

// Whether file is the frame file of a frame the sequence named base renders (shot.00020.png of
// shot.png); the number is read back and its file made again, so only the exact name counts.
bool isFrameFileOf(const QByteArray& file, const QByteArray& base, const OfflineRenderTaskInfo& frames) {
    const int slash = std::max(base.lastIndexOf('/'), base.lastIndexOf('\\'));
    const int dot = base.lastIndexOf('.');
    // A dot counts as the start of the extension only after the last slash, so "a.b/shot" has none
    // and the number goes at its end.
    const int cut = dot > slash ? dot : base.size();
    const int suffix = base.size() - cut;
    // For "shot.png" cut and suffix are both 4, so the file needs more than 9 characters;
    // "shot..png" has exactly 9 and no number. In "shot.00020.png" the five characters from
    // position 5 are read as 20.
    if (file.size() <= cut + 1 + suffix || !file.startsWith(base.left(cut) + '.')) return false;
    bool ok = false;
    const int frame = file.mid(cut + 1, file.size() - cut - 1 - suffix).toInt(&ok);
    // Making the name again rejects other spellings of the number: "shot.20.png" also reads as 20
    // but is not the name made for that frame.
    if (!ok || pathBytes(frameFileName(TsUtils::CharString(base.constData()), frame)) != file) return false;
    return rendersFrame(frames, frame);
}

// The file both write, or an empty name. Sequences of different names never share a frame
// file: the number sits just before the extension, so the file gives back its sequence's name.
QByteArray sharedFile(const WrittenFiles& a, const WrittenFiles& b) {
    if (a.name.isEmpty() || b.name.isEmpty()) return QByteArray();
    if (a.frames && b.frames)
        return a.name == b.name && sequencesShareAFrame(*a.frames, *b.frames) ? a.name : QByteArray();
    // One side is a sequence and the other a single file, so they meet only if that file is one of
    // the numbered frames. The plain name "shot.png" does not clash with the sequence of that
    // name.
    if (a.frames) return isFrameFileOf(b.name, a.name, *a.frames) ? b.name : QByteArray();
    if (b.frames) return isFrameFileOf(a.name, b.name, *b.frames) ? a.name : QByteArray();
    return a.name == b.name ? a.name : QByteArray();
}

}  // namespace

// Tests the name against each queued entry's image and then its video, leaving out excluded. If
// file is given, it receives the file both would write; it is left untouched when nothing clashes.
bool TamiroRenderStartDialog::queueHasOutput(const RenderTaskUiData* excluded, const QString& name,
                                             const OfflineRenderTaskInfo& frames, QString* file) const {
    const WrittenFiles added{asciiLower(name.toUtf8()), frames.isSequence() ? &frames : nullptr};
    for (const RenderTaskPointer& entry : *activeQueue) {
        if (entry.get() == excluded || !entry->task) continue;
        const OfflineRenderTaskInfo& r = *entry->task;
        const QByteArray video = asciiLower(pathBytes(r.videoFile));
        // A still writes the name itself, a sequence (of one frame too) its numbered frames, a
        // video its one file, which no name may take whatever its frames.
        const QByteArray image = asciiLower(pathBytes(r.outputFile));
        QByteArray shared = sharedFile(added, {image, r.isSequence() ? &r : nullptr});
        if (shared.isEmpty())
            shared = !video.isEmpty() && video == added.name ? video : sharedFile(added, {video});
        if (shared.isEmpty()) continue;
        if (file)
            *file = shared == added.name ? name
                    : shared == image    ? pathText(r.outputFile)
                                         : pathText(r.videoFile);
        return true;
    }
    return false;
}

// Completes the name in the field and checks its folder, the queue and the disk, in that order. On
// success the field holds the completed name, which buildEntry reads afterwards.
bool TamiroRenderStartDialog::validateOutputFile(const RenderTaskUiData* excluded, int t,
                                                 const OfflineRenderTaskInfo& frames) {
    QString n = fileName->text();
    // An Image + video entry writes its video too: a queued entry must not write it as well.
    const OfflineRenderTaskInfo& named = (t & kOutputImage) ? frames : oneFile();
    // A name accepted earlier skips the questions, but the queue may have grown since, so it is
    // searched every time.
    if (outputAccepted && !queueHasOutput(excluded, n, named) &&
        !queueHasOutput(excluded, companionVideo(n, t), oneFile()))
        return true;
    bool chosen = false;
    if (t & kOutputImage) {
        if (n.isEmpty()) {
            n = m_window ? m_window->chooseImageSavePath() : QString();
            // Marks a name that comes from the save question, which is not asked about overwriting
            // again below. Its companion video still is, as the user did not pick that name.
            chosen = true;
        } else if (!endsWithAny(n, {".png", ".exr", ".jpg", ".jpeg"})) {
            // Adds to the name and replaces nothing: "shot" becomes "shot.png" and "shot.mp4"
            // becomes "shot.mp4.png".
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
    // Still empty if the save question was cancelled or there is no window to ask it. This ends
    // quietly, without a message.
    if (n.isEmpty()) return false;

    const QString folder = QFileInfo(n).absolutePath();
    if (!QDir(folder).exists()) {
        if (messageBox(tr("Create folder?"), tr("Output folder does not exist. Create it?"), kYes | kNo,
                       kMessageQuestion) != kYes)
            return false;
        if (!QDir().mkpath(folder)) {
            messageBox(tr("Error"),
                       tr("Failed to create folder. Aborting.\n\nTry creating it manually and submit again."),
                       kOk, kMessageAlert);
            return false;
        }
    }
    const QString video = companionVideo(n, t);
    // A video is one file whatever its frames: only images clash by their frames.
    const QString written = (t & kOutputImage) ? video : n;
    QString shared;
    const bool imageClash = (t & kOutputImage) && queueHasOutput(excluded, n, frames, &shared);
    const bool videoClash = queueHasOutput(excluded, written, oneFile());
    if (imageClash || videoClash) {
        // The queued file is named where the field does not show it: a still named like a frame
        // of this sequence.
        sayOutputQueued(imageClash && frames.isSequence(), videoClash    ? written
                                                           : shared == n ? QString()
                                                                         : shared);
        return false;
    }
    if (!chosen && QFileInfo::exists(n)) {
        if (messageBox(tr("Overwrite file?"), tr("Output file already exists. Overwrite?"), kYes | kNo,
                       kMessageQuestion) != kYes)
            return false;
    }
    // Empty unless images and video are written together, so a plain video is not asked about
    // twice.
    if (QFileInfo::exists(video) &&
        messageBox(tr("Overwrite file?"), tr("Output file already exists. Overwrite?") + "\n\n" + video,
                   kYes | kNo, kMessageQuestion) != kYes)
        return false;
    // Reached only after every check, so a refusal leaves the user's text in the field as it was
    // typed.
    outputAccepted = true;
    setOutputFileName(n);
    return true;
}

void TamiroRenderStartDialog::sayOutputQueued(bool framesOverlap, const QString& file) {
    // The file gets its own paragraph, or none if it is empty. Both texts are put in by one arg
    // call, so a "%1" inside a file name is not taken for a placeholder.
    const QString named = file.isEmpty() ? QString() : QStringLiteral("\n\n") + file;
    messageBox(tr("Error"),
               tr("Render queue contains the same output filename%1%2\n\nChange the filename and try again.")
                   .arg(framesOverlap ? tr("\nand the frame range overlaps.") : QStringLiteral("."), named),
               kOk, kMessageAlert);
}

bool TamiroRenderStartDialog::checkElementsFormat() {
    // Nothing needs checking if elements get their own files, are switched off, or neither an
    // element nor a matte is chosen.
    if (separateFiles->isChecked() || !renderElements->isChecked() || (elementFlags == 0 && numMattes == 0))
        return true;
    const QString name = fileName->text();
    const int dot = name.lastIndexOf('.');
    // Case does not matter, so "shot.EXR" passes. A name without an extension is refused like any
    // other format.
    if (dot >= 0 && name.mid(dot + 1).toLower() == QLatin1String("exr")) return true;
    messageBox(
        tr("Error"),
        tr("Can't save multiple elements to the same file if the format is not EXR.\nCheck '%1' or switch to EXR.")
            .arg(separateFiles->text()),
        kOk, kMessageAlert);
    return false;
}

bool TamiroRenderStartDialog::checkDenoiserLimit() {
    const int v = denoiserValue();
    // The limit applies only while denoising is on and only to the denoiser values 0 and 2.
    if (!denoiser->isChecked() || (v != 0 && v != 2)) return true;
    // The limit itself is still allowed: 8192 x 6144 is 50331648 pixels and passes, 10000 x 6000
    // is 60000000 and is refused. The 64-bit product matters because 50000 x 50000 would overflow
    // an int.
    if (int64_t(widthField->value()) * int64_t(heightField->value()) <= 55300000) return true;
    messageBox(tr("Denoiser Error"),
               tr("The maximum resolution supported by the AI denoiser is 55.3 megapixels."), kOk,
               kMessageAlert);
    return false;
}

}  // namespace kestrix
