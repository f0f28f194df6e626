// Opening the render setup (bringing it up to date with the scene, the first time from the
// remembered settings) and Start and Cancel: the queue becomes one batch of task records, and
// the settings are remembered again.
#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QFontMetrics>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollArea>
#include <QSignalBlocker>
#include <algorithm>
#include <cmath>
#include <initializer_list>

#include "src/app/frame_list.h"
#include "src/preferences/app_props.h"
#include "src/ui/dialogs/message_box.h"
#include "src/ui/dialogs/render_setup/render_setup_ports.h"
#include "src/ui/dialogs/render_setup/render_setup_util.h"
#include "src/ui/dialogs/render_setup/render_start_dialog.h"
#include "src/ui/ui_text_constants.h"
#include "src/ui/widgets/resolution_combo_box.h"
#include "src/ui/widgets/styled_controls.h"

namespace kestrix {

namespace {

// Remembers a choice's text, refills it, and selects the text again (else the first entry).
template <typename Fill>
void refill(QComboBox* box, Fill fill) {
    const QSignalBlocker b(box);
    const QString remembered = box->currentText();
    box->clear();
    fill();
    const int index = box->findText(remembered);
    box->setCurrentIndex(index >= 0 ? index : 0);
}

int setBits(uint32_t flags) {
    int n = 0;
    for (int i = 0; i < 15; ++i) n += (flags >> i) & 1u;
    return n;
}

}  // namespace

void TamiroRenderStartDialog::fillSceneStateChoice(QComboBox* choice, const QString& firstText) {
    refill(choice, [&] {
        choice->addItem(firstText, QVariant());
        if (choice == stillStateChoice)
            choice->addItem(QString::fromLatin1(kGroupSceneStateText), QVariant());
        if (m_app)
            for (const QString& name : m_app->sceneStateNames()) choice->addItem(name);
    });
}

void TamiroRenderStartDialog::fillCameraGroupChoice() {
    refill(groupChoice, [&] {
        if (m_window)
            for (const QString& name : m_window->cameraGroupNames()) groupChoice->addItem(name, QVariant());
    });
}

void TamiroRenderStartDialog::prepare(const QString& folder, int a, int b, double fpsValue, bool external) {
    fromExternalApp = external;
    currentFps = fpsValue;
    const double rate = fpsValue != 0.0 ? fpsValue : 1.0;
    animStartTime = a / rate;
    animEndTime = b / rate;
    fetchMattesPending = true;

    if (!folder.isEmpty() && fileName->text().isEmpty()) {
        const int t = outputTypeValue();
        const char* extension = t == kOutputMp4 ? "mp4" : t == kOutputMkv ? "mkv" : "png";
        const QSignalBlocker blocker(fileName);
        fileName->setText(folder + QStringLiteral("/render.") + QLatin1String(extension));
    }

    if (external) {
        stillRadio->setEnabled(false);
        sequenceRadio->setEnabled(false);
        for (QWidget* w : std::initializer_list<QWidget*>{queuePanel, addButton, trashButton, queueScroll})
            w->hide();
        activeQueue = &externalQueue;
        externalQueue.clear();
    } else {
        stillRadio->setEnabled(true);
        sequenceRadio->setEnabled(true);
        for (QWidget* w : std::initializer_list<QWidget*>{queuePanel, addButton, trashButton, queueScroll})
            w->show();
        activeQueue = &queue;
    }

    fillSceneStateChoice(stillStateChoice, QString::fromLatin1(kCameraSceneStateText));
    fillSceneStateChoice(sequenceStateChoice, QString::fromLatin1(kCurrentSceneStateText));
    fillCameraGroupChoice();

    const QStringList cameras = m_app ? m_app->cameraConfigNames() : QStringList();
    refill(cameraChoice, [&] {
        cameraChoice->addItem(QString::fromLatin1(kCurrentCameraText), QVariant());
        for (const QString& name : cameras) cameraChoice->addItem(name);
    });
    if (cameras.isEmpty()) {
        enqueueOne->setChecked(true);
        enqueueAll->setEnabled(false);
        enqueueAll->setText(tr("All"));
    } else {
        enqueueAll->setEnabled(true);
        enqueueAll->setText(tr("All") + QStringLiteral(" (%1)").arg(cameras.size()));
    }
    onCameraChanged(cameraChoice->currentIndex());
    if (preset->currentIndex() == 1 && m_app) {
        const QSize s = m_app->renderResolution();
        if (s.width() > 0 && s.height() > 0) {
            setRenderSize(s.width(), s.height());
            typeSizes[size_t(std::clamp(cameraTypeValue(), 0, 5))] = s;
        }
        requestMemory();
    }

    {
        const QSignalBlocker f(firstFrame), l(lastFrame), r(fps);
        firstFrame->setRange(a, b - 1);
        lastFrame->setRange(a + 1, b);
        if (fps->value() != fpsValue) fps->setValue(fpsValue);
    }

    // Another animation range (a new scene) brings its own frames; the same one keeps the user's.
    if (initialised && (a != preparedFirst || b != preparedLast)) {
        setBlocked(firstFrame, a);
        setBlocked(lastFrame, b);
    }
    preparedFirst = a;
    preparedLast = b;

    AppProps* p = m_appProps;
    if (!initialised && p) {
        selectValue(cameraType, p->snapshotCameraTypeDefault());
        setBlocked(orthoWidth, double(p->snapshotOrthoWidthDefault()));
        setBlocked(heightField, p->snapshotResDefault().height());
        setBlocked(samples, p->snapshotSamplesDefault());
        setBlocked(firstFrame, a);
        setBlocked(lastFrame, b);
        checkBlocked(autoExposure, p->snapshotAutoExpDefault());
        checkBlocked(denoiser, p->snapshotDenoiseDefault());
        selectValue(denoiserChoice, p->snapshotDenoiserTypeDefault());
        checkBlocked(onlyFinalPass, !p->snapshotDenoiseIntermediateDefault());
        checkBlocked(reduceFlickering, p->snapshotTemporalDefault());
        checkBlocked(lightCache, p->snapshotLightCacheDefault());
        checkBlocked(motionBlur, p->snapshotMoblurDefault());
        setBlocked(fovX, double(p->snapshotFovXDefault()));
        setBlocked(fovY, double(p->snapshotFovYDefault()));
        setBlocked(eyeDist, p->snapshotEyeDistMMDefault());
        checkBlocked(focusRotation, p->snapshotRotFocusDefault());
        checkBlocked(topBottom, p->snapshotTopBottomDefault());
        checkBlocked(pngAlpha, p->snapshotPngSaveAlphaDefault());
        checkBlocked(separateFiles, p->snapshotMultiFileElementSaveDefault());
        selectValue(videoQuality, p->sequenceVideoPresetDefault());
        const uint32_t elements = p->snapshotRenderElementsDefault();
        const int n = setBits(elements);
        checkBlocked(renderElements, n > 0);
        elementsCount->setText(QStringLiteral("(%1)").arg(n));
        setupElements->setVisible(n > 0);
        elementFlags = chosenElementFlags = elements;
        chosenMattes = 0;
    }

    onCameraTypeChanged();
    onDenoiserChanged();
    if (p) quality->setCurrentIndex(p->qualityPresetRenderDialogDefault());

    if (!initialised && p) {
        const QSize s = p->snapshotResDefault();
        setBlocked(widthField, s.width());
        setBlocked(heightField, s.height());
        selectMatchingPreset(s);
        typeSizes[size_t(std::clamp(cameraTypeValue(), 0, 5))] = s;
        if (isFlatCameraType(cameraTypeValue()) && s.height() > 0) showAspect(double(s.width()) / s.height());
        if (p->sequenceOutputTypesDefault() > 0) {
            selectValue(outputType, p->sequenceOutputTypesDefault());
            // A remembered video brings its quality choice and its file name's extension.
            if (outputType->currentIndex() > 0) onOutputTypeChanged(outputType->currentIndex());
        }
        initialised = true;
    }

    sequenceRadio->setEnabled(!external && a < b);
    const bool bothOrNeither = stillRadio->isChecked() == sequenceRadio->isChecked();
    if (bothOrNeither || (a >= b && sequenceRadio->isChecked()) || (external && a < b))
        setSequenceMode(a < b);

    const bool elements = renderElements->isChecked();
    elementsCount->setEnabled(elements);
    setupElements->setVisible(elements);
    separateFiles->setVisible(elements);
    updatePngAlphaVisibility(true);

    fitQueueToAnimation(a, b, fpsValue);
    sizeWindow();
}

namespace {

// Room in a choice that does not grow with its entries for its longest placeholder.
void keepRoomFor(QComboBox* box, std::initializer_list<QString> texts) {
    const QFontMetrics metrics = box->fontMetrics();
    int widest = 0;
    for (const QString& text : texts) widest = std::max(widest, metrics.horizontalAdvance(text));
    // A choice keeps room for that many of the widest letter.
    const int x = std::max(1, metrics.horizontalAdvance(QLatin1Char('X')));
    box->setMinimumContentsLength(std::max(12, (widest + x - 1) / x));
}

}  // namespace

// The settings boxes share one width: the designed 330 where the texts fit in it, else what the
// widest box needs with every row it can show, so that no mode or choice cuts a label.
void TamiroRenderStartDialog::fitSettingsWidth() {
    ensurePolished();
    keepRoomFor(cameraChoice, {tr("<current camera>")});
    keepRoomFor(stillStateChoice, {tr("<camera scene state>"), tr("<group scene state>")});
    keepRoomFor(groupChoice, {});
    keepRoomFor(sequenceStateChoice, {tr("<current scene state>")});
    preset->setMinimumWidth(0);
    preset->setMaximumWidth(QWIDGETSIZE_MAX);
    preset->setFixedWidth(std::max(85, preset->sizeHint().width()));
    const QList<QGroupBox*> boxes = commonSettings->findChildren<QGroupBox*>();
    // Rows hidden in this mode count too: shown for the measure only, before anything paints.
    QList<QWidget*> hidden;
    for (QGroupBox* box : boxes)
        for (QWidget* w : box->findChildren<QWidget*>())
            if (w->isHidden() && w->testAttribute(Qt::WA_WState_ExplicitShowHide) && w->window() == this)
                hidden.append(w);
    for (QWidget* w : hidden) w->setVisible(true);
    int width = 330;
    for (QGroupBox* box : boxes) {
        box->layout()->invalidate();
        width = std::max(width, box->sizeHint().width());
    }
    for (QWidget* w : hidden) w->setVisible(false);
    for (QGroupBox* box : boxes) {
        box->setFixedWidth(width);
        box->layout()->invalidate();
    }
}

void TamiroRenderStartDialog::sizeWindow() {
    fitSettingsWidth();
    setMinimumHeight(minimumSize().height());
    resize(width(), 1);
    setMinimumHeight(300);
    const int parentHeight = parentWidget() ? parentWidget()->window()->height() : 900;
    resize(sizeHint().width(), int(parentHeight * 0.9));
    const QMargins m = layout()->contentsMargins();
    // A scroll area keeps the size hint its contents had when it was first asked, which can be
    // from before the boxes got their width: the page is measured afresh.
    int settings = commonSettings->sizeHint().width();
    for (QScrollArea* area : commonSettings->findChildren<QScrollArea*>())
        if (area->widget() && area->widgetResizable() && !area->isHidden())
            settings += std::max(
                0, area->widget()->sizeHint().width() + 2 * area->frameWidth() - area->sizeHint().width());
    int w = m.left() + settings + m.right();
    if (!queuePanel->isHidden()) w += queuePanel->width() + layout()->spacing();
    setFixedWidth(w);
}

void TamiroRenderStartDialog::fitQueueToAnimation(int a, int b, double f) {
    if (f == 0.0) f = 1.0;
    const double S = a / f, E = b / f;
    QList<RenderTaskPointer> kept;
    int adjusted = 0, removedSequences = 0, removedCameras = 0;
    for (const RenderTaskPointer& entry : *activeQueue) {
        if (!entry->task) continue;
        OfflineRenderTaskInfo& r = *entry->task;
        if (r.isSequence()) {
            // The animation's whole frames at the entry's own rate: the first at or after its
            // start, the last at or before its end. The times are quotients of frames and rates
            // in float and double, so a frame that lies on a limit may come out a hair beyond it.
            const double g = entry->fps != 0.0f ? double(entry->fps) : 1.0;
            constexpr double kTolerance = 1e-3;
            const double lo = std::ceil(g * S - kTolerance), hi = std::floor(g * E + kTolerance);
            const int wasFirst = r.startFrame, wasLast = r.endFrame;
            const QString wasList = r.frameList;
            const auto frame = [](double x) {
                return int(std::clamp(x, double(INT32_MIN), double(INT32_MAX)));
            };
            // A range asks for the animation to have more than its start; what is left of it may
            // be one frame of its step, a sequence of one frame.
            const bool range = r.frameList.isEmpty() && wasFirst < wasLast;
            if (!(lo <= hi && (!range || lo < hi) && cutSequenceFrames(r, frame(lo), frame(hi)))) {
                ++removedSequences;
                continue;
            }
            if (r.startFrame != wasFirst || r.endFrame != wasLast || r.frameList != wasList) ++adjusted;
            kept.append(entry);
        } else if (entry->camera) {
            kept.append(entry);
        } else {
            ++removedCameras;
        }
    }
    *activeQueue = kept;
    if (adjusted || removedSequences || removedCameras) {
        QStringList parts;
        // A part for a count of one or of more (%1).
        const auto count = [&parts](int n, const QString& one, const QString& more) {
            if (n == 1)
                parts << one;
            else if (n > 1)
                parts << more.arg(n);
        };
        count(adjusted,
              tr("Frame range for <b>one sequence</b> in the render queue has<br/>been adjusted to fit the "
                 "current animation limits.<br/>"),
              tr("Frame ranges for <b>%1 sequence</b> in the render queue have<br/>been adjusted to fit the "
                 "current animation limits.<br/>"));
        count(removedSequences,
              tr("<b>One sequence</b> was removed from the queue because its<br/>frame range was completely "
                 "outside current animation limits.<br/>"),
              tr("<b>%1 sequences</b> were removed from the queue because their<br/>frame range was "
                 "completely outside current animation limits.<br/>"));
        count(
            removedCameras,
            tr("<b>One camera</b> was removed from the queue<br/>because it was removed from the scene."),
            tr("<b>%1 cameras</b> were removed from the queue<br/>because they were removed from the scene."));
        messageBox(tr("Render queue changed"), parts.join(QStringLiteral("<br/>")), 0x400,
                   kMessageInformation);
    }
    clearQueueWidgets();
    if (!fromExternalApp)
        for (const RenderTaskPointer& entry : *activeQueue) addQueueItemWidget(entry);
}

bool TamiroRenderStartDialog::queuedSceneStatesExist() {
    const QStringList states = m_app ? m_app->sceneStateNames() : QStringList();
    for (const RenderTaskPointer& entry : *activeQueue) {
        if (!entry->enabled || !entry->task) continue;
        const QString& state = entry->sceneState;
        // No name, "NONE" and "CURRENT" leave the state in force alone.
        if (state.isEmpty() || state == kNoSceneState || state == kCurrentSceneState ||
            state == kCameraSceneStateChoice || state == kCurrentSceneStateChoice || states.contains(state))
            continue;
        // Renamed or deleted since the entry was queued: the application would skip the state
        // and render the one in force under the entry's name.
        messageBox(tr("Scene state not found"),
                   tr("\"%1\" in the render queue renders the scene state \"%2\", which is no longer in the "
                      "scene.\n\nChoose another scene state for it, or remove it from the queue.")
                       .arg(entry->name, state),
                   kOk, kMessageAlert);
        return false;
    }
    return true;
}

void TamiroRenderStartDialog::onStart() {
    if (activeQueue->isEmpty() && !addToQueue(false)) return;
    if (!m_app || !queuedSceneStatesExist()) return;
    m_app->enqueueTask(std::make_shared<StartBatchTaskInfo>());
    const int jobs = int(std::count_if(activeQueue->begin(), activeQueue->end(),
                                       [](const RenderTaskPointer& e) { return e->enabled && e->task; }));
    int count = 0;
    for (const RenderTaskPointer& entry : *activeQueue) {
        if (!entry->enabled || !entry->task) continue;
        ++count;
        // The progress window names the job of a batch; a batch of one is a plain job.
        entry->task->queueJob = jobs > 1 ? count : 0;
        entry->task->queueJobs = jobs > 1 ? jobs : 0;
        if (entry->camera)
            m_app->enqueueTask(std::make_shared<SetCameraTaskInfo>(entry->camera->objectName()));
        // An entry that leaves the state alone renders the scene as the user left it (the
        // batch's capture of it), not the state an earlier entry of the batch put in force;
        // unless its camera's load selects a state of its own (its link, its group's).
        const bool cameraState =
            entry->camera && (entry->camera->linkedSceneState >= 0 ||
                              (entry->camera->groupIndex >= 0 && m_window &&
                               m_window->cameraGroupSceneState(entry->camera->groupIndex) >= 0));
        const QString state =
            entry->sceneState == kNoSceneState && !cameraState ? kCurrentSceneState : entry->sceneState;
        if (state != QLatin1String(kCameraSceneStateText) && state != QLatin1String(kCurrentSceneStateText))
            m_app->enqueueTask(std::make_shared<SetSceneStateTaskInfo>(state));
        const std::pair<const char*, QVariant> properties[] = {
            {"sequenceFPS", QVariant(entry->fps)},
            {"snapshotOrthoWidth", QVariant(entry->orthoWidth)},
            {"snapshotFovX", QVariant(entry->fovX)},
            {"snapshotFovY", QVariant(entry->fovY)},
            {"snapshotEyeDistMM", QVariant(entry->eyeDistMM)},
            {"snapshotRotFocus", QVariant(entry->rotFocus)},
            {"snapshotTopBottom", QVariant(entry->topBottom)},
            {"sequenceVideoPreset", QVariant(int(entry->videoPreset))},
        };
        for (const auto& [name, value] : properties)
            m_app->enqueueTask(std::make_shared<SetAppPropertyTaskInfo>(QByteArray(name), value));
        m_app->enqueueTask(entry->task);
        if (!fromExternalApp) m_app->enqueueTask(std::make_shared<OfflineWaitDoneTaskInfo>());
    }
    m_app->enqueueTask(std::make_shared<EndBatchTaskInfo>());
    saveDefaults();
    Q_EMIT startedBatchSize(count);
    clearQueueWidgets();
    activeQueue->clear();
    hideGivingFocusBack();
}

void TamiroRenderStartDialog::saveDefaults() {
    AppProps* p = m_appProps;
    if (!p) return;
    p->setSnapshotCameraTypeDefault(cameraTypeValue());
    p->setSnapshotOrthoWidthDefault(float(orthoWidth->value()));
    p->setSnapshotResDefault(QSize(widthField->value(), heightField->value()));
    p->setSnapshotSamplesDefault(samples->value());
    p->setQualityPresetRenderDialogDefault(quality->currentIndex());
    p->setSnapshotAutoExpDefault(autoExposure->isChecked());
    p->setSnapshotDenoiseDefault(denoiser->isChecked());
    if (denoiserValue() >= 0) p->setSnapshotDenoiserTypeDefault(denoiserValue());
    p->setSnapshotDenoiseIntermediateDefault(!onlyFinalPass->isChecked());
    if (shown(reduceFlickering)) p->setSnapshotTemporalDefault(reduceFlickering->isChecked());
    p->setSnapshotLightCacheDefault(lightCache->isChecked());
    p->setSnapshotMoblurDefault(motionBlur->isChecked());
    p->setSnapshotFovXDefault(float(fovX->value()));
    p->setSnapshotFovYDefault(float(fovY->value()));
    p->setSnapshotEyeDistMMDefault(eyeDist->value());
    p->setSnapshotRotFocusDefault(focusRotation->isChecked());
    p->setSnapshotTopBottomDefault(topBottom->isChecked());
    p->setSnapshotPngSaveAlphaDefault(pngAlpha->isChecked());
    p->setSnapshotMultiFileElementSaveDefault(separateFiles->isChecked());
    p->setSnapshotRenderElementsDefault(elementFlags);
    p->setSequenceOutputTypesDefault(outputTypeValue());
    p->setSequenceVideoPresetDefault(videoQuality->currentIndex());
}

void TamiroRenderStartDialog::onCancel() {
    // Escape and the close button reach here through the dialog's rejection, Cancel directly.
    saveDefaults();
    externalQueue.clear();
    hideGivingFocusBack();
    Q_EMIT cancelled();
}

void TamiroRenderStartDialog::reject() {
    // The rejection hides the dialog before onCancel runs: the focus is looked at first.
    const bool focused = isActiveWindow();
    TamiroDarkDialog::reject();
    if (focused && parentWidget()) parentWidget()->window()->activateWindow();
}

void TamiroRenderStartDialog::hideGivingFocusBack() {
    const bool focused = isActiveWindow();
    hide();
    if (focused && parentWidget()) parentWidget()->window()->activateWindow();
}

}  // namespace kestrix
