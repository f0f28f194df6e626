// The checks at the end of start-up that adjust preferences to what this machine offers and
// tell the user: denoiser availability, the AMD notice, the graphics driver and whether an
// update check is due.
#pragma once

#include <QString>
#include <QtGlobal>
#include <vector>

#include "src/app/app_message_box.h"
#include "src/app/app_services.h"

class AppProps;
class QDateTime;
class QWidget;

namespace kestrix {

// A notice of the start-up that must not hold it with a box: logged as a warning, and title and
// text on standard output in console mode or where boxes are suppressed. Returns the line
// "Warning: title. text" for the status area.
QString startupNotice(const QString& title, const QString& text);

// A denoiser choice that this machine cannot run falls back to the interactive denoiser, with
// a notice (returned; empty when nothing fell back); the snapshot default moves to a denoiser
// that exists. The interactive Intel denoiser also needs an NVIDIA rendering adapter
// (nvidiaAdapter); final renders do not.
QString applyDenoiserFallbacks(AppProps& props, bool nvidiaAvailable, bool intelAvailable,
                               bool nvidiaAdapter = true);

// Whether the first device in use is an NVIDIA one (false when none is in use).
bool renderingAdapterIsNvidia(const std::vector<DeviceInfo>& devices);

// The first compatible, enabled AMD device brings the notice that AMD support is experimental,
// once (the preference remembers it); never in console mode.
void showAmdNotice(AppProps& props, const std::vector<DeviceInfo>& devices, QWidget* parent);

// Compares the installed driver with the maker's drivers document when that has already
// arrived; logs the result and warns about unsupported drivers (not in console mode).
void checkGraphicsDriver(PresentationRenderer& renderer, UpdateChecker* checker, QWidget* parent);

// Whether now is a later local calendar day than the day of lastClickSeconds.
bool versionCheckDue(qint64 lastClickSeconds, const QDateTime& now);

// The System Requirements link appended to fatal and driver messages.
QString systemRequirementsLink();

}  // namespace kestrix
