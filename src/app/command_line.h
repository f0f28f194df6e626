// The command line's helpers beside TamiroApp::parseCommandLine: the usage text, the device
// list, boolean values and error reports.
#pragma once

#include <QString>
#include <QStringList>

#include "src/app/app_services.h"

namespace kestrix {

// The usage text on standard output; its render-job part only while
// NEBX_ENABLE_EXPERIMENTAL_FEATURES holds a non-zero integer.
void printUsage();

// What the command line answers alone, before the application, a display or the settings
// exist: 0 after the usage (-help) or the version (-version); with answerErrors, 2 after a
// malformed command line (an unknown option, one without its value: the error and, for the
// parser's, the usage on standard output; error, when given, takes the error's text), which
// otherwise goes on unsaid; -1 when the run goes on. arguments: the process's, its program first;
// commandLine: those after the program, joined by blanks.
int answerCommandLineAlone(const QStringList& arguments, const QString& commandLine, bool answerErrors,
                           QString* error = nullptr);

// "Devices detected on the system:" and one line per adapter, on standard output.
void printDeviceList(const DeviceEnumeration& devices);

// A decimal integer (1 true, any other false), or true/on/yes, false/off/no in any case;
// anything else clears ok.
bool parseBoolArgument(const QString& value, bool& ok);

// Console mode: the message, and after it the reason when one is given, once on standard
// output; otherwise a modal alert box with the title and the message. The log holds the
// message with its reason.
void reportCommandLineError(const QString& message, const QString& title, const QString& reason = QString());

// The first name of every option the parser accepts, the render job's too when asked.
QStringList acceptedOptionNames(bool renderJob);

// Whether NEBX_ENABLE_EXPERIMENTAL_FEATURES switches the render-job options on.
bool renderJobOptionsEnabled();

}  // namespace kestrix
