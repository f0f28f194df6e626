/*
 * Turns the process's command line into queued tasks and application settings. The whole text is
 * first tried as one scene path, and only when that fails does a Qt parser, fed from a single
 * option table, split it into options. Values are checked one after another, and the first bad one
 * is reported and ends parsing with an error result. Scene, configuration, camera and scene state
 * are queued in that order, then the render settings, and the render job itself goes last, behind
 * everything it depends on. An environment switch decides whether the render job options exist at
 * all, for the parser and the usage text alike.
 */
#include "src/app/command_line.h"

#include <unistd.h>

#include <QCommandLineOption>
#include <QCommandLineParser>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSize>
#include <cstdio>
#include <mutex>
#include <vector>

#include "platform/os/safe_open.h"
#include "platform/os/user_folders.h"
#include "sdkutils/base/env_settings.h"
#include "sdkutils/base/string_format.h"
#include "sdkutils/log/log.h"
#include "sdkutils/log/process_flags.h"
#include "src/app/app_message_box.h"
#include "src/app/native_paths.h"
#include "src/app/tamiro_app.h"
#include "src/preferences/app_props.h"

namespace kestrix {

namespace {

// Inclusive bounds. The usage text prints the two size limits from these constants, so the help
// and the check cannot drift apart.
constexpr int kMinOutputSize = 128;
constexpr int kMaxOutputSize = 16384;
constexpr int kMaxSamples = 100000;
// The second live-link server listens on the port after the first.
constexpr int kMaxLinkPort = 65534;

const char* const kErrorTitle = "Command line error";

// Paths in the text keep their bytes.
void printUtf8Line(const QString& text) { std::printf("%s\n", pathToBytes(text).constData()); }

// Holds for a folder as well as for a file, since only the success of the status call counts.
bool pathExists(const QString& path) {
    PathStatus status;
    return statPath(pathToBytes(path), status);
}

// Makes the given file the log file when it can be written; the entries so far stay in the
// first file.
void switchLogFile(ApplicationLogSink& log, const QString& path) {
    // The parent folders are created first, so a log path in a new folder works too.
    const QString clean = QDir::cleanPath(path);
    kxos::createFolderPath(pathToBytes(QFileInfo(clean).absolutePath()).toStdString());
    const QByteArray file = pathToBytes(clean);
    // A trial opening: when it fails the function returns with the log untouched, so entries go on
    // into the file in use.
    const int probe = kxos::openPrivateFileForWriting(file.constData(), false);
    if (probe < 0) return;
    ::close(probe);
    // The exclusive hold keeps out threads that hold the log's lock while its file is exchanged.
    std::unique_lock<std::shared_mutex> lock(log.lock);
    log.file.open(file.toStdString());
}

// One command line option. The names are equal aliases for the parser, so the rest of the code can
// ask for the first one whichever the user typed.
struct Option {
    QStringList names;
    QString valueName;  // empty: a switch
    // Registered only while render job options are enabled; otherwise the parser refuses it as
    // unknown.
    bool renderJob;
};

const std::vector<Option>& optionTable() {
    // Built on the first call and kept. Qt compares option names with their case, hence the
    // lower-case doubles. The value names are mere labels: Qt does not check a value against them,
    // so conversion and ranges are left to parseCommandLine.
    static const std::vector<Option> table = {
        {{"help", "h"}, "", false},
        {{"version", "v"}, "", false},
        {{"quiet", "q"}, "", false},
        {{"noStartupScene", "nostartupscene"}, "", false},
        {{"deviceList", "devicelist", "dl"}, "", false},
        {{"device", "d"}, "integer", false},
        {{"linkPort", "linkport", "lp"}, "integer", false},
        {{"sceneFile", "scenefile", "s"}, "file", false},
        {{"configFile", "configfile", "conf"}, "file", false},
        {{"camera", "cam"}, "string", false},
        {{"sceneStateName", "ssName"}, "string", false},
        {{"outputFile", "outputfile", "o"}, "file", true},
        {{"outputWidth", "outputwidth", "ow"}, "integer", true},
        {{"outputHeight", "outputheight", "oh"}, "integer", true},
        {{"videoQuality", "videoquality", "vq"}, "string", true},
        {{"frames"}, "frameRange", true},
        {{"samples"}, "integer", true},
        {{"noiseThreshold", "noisethreshold", "nt"}, "float", true},
        {{"autoExposure"}, "boolean", true},
        {{"denoiser"}, "boolean", true},
        {{"antiFlicker", "antiflicker"}, "boolean", true},
        {{"lightCache", "lightcache", "lc"}, "boolean", true},
        {{"motionBlur", "motionblur", "mb"}, "boolean", true},
        {{"pngAlpha", "pngalpha"}, "boolean", true},
        {{"autoClose", "autoclose"}, "boolean", true},
        {{"headless"}, "", true},
        {{"featureTestMode"}, "", false},
        {{"debugLogFile", "debuglogfile", "dLog"}, "file", false},
    };
    return table;
}

// The boolean options of a render job and the settings they override, in queue order.
struct BoolOverride {
    // A name from the option table; the parser must know it before it can be asked whether it is
    // set.
    const char* option;
    // The application property that receives the parsed value through a queued task.
    const char* property;
};
constexpr BoolOverride kBoolOverrides[] = {
    {"autoExposure", "snapshotAutoExp"}, {"denoiser", "snapshotDenoise"},
    {"antiFlicker", "snapshotTemporal"}, {"lightCache", "snapshotLightCache"},
    {"motionBlur", "snapshotMoblur"},    {"pngAlpha", "snapshotPngSaveAlpha"},
};

// Job options this build accepts and keeps in the settings but does not act on yet: the
// passes behind them are not built. Naming them keeps an unchanged image from looking like a
// fault of the user's command line.
struct OptionWithoutEffect {
    const char* option;
    const char* missing;  // what the renderer lacks for it
};
// Both the usage text and the warning given during parsing read this table, so taking an entry out
// silences both.
constexpr OptionWithoutEffect kOptionsWithoutEffect[] = {
    {"noiseThreshold", "adaptive sampling"}, {"antiFlicker", "temporal denoising"},
    {"lightCache", "light cache"},
};

// Takes the name without dashes: "frames" gives "ERROR: Invalid value for '--frames'".
QString invalidValue(const QString& option) { return QString("ERROR: Invalid value for '--%1'").arg(option); }

// Succeeds only when the whole text is a base 10 number that fits an int: "010" gives 10, while
// "0x10", "5a" and "99999999999" fail. A failure leaves 0 in value, so callers test the result
// before they use the number.
bool parseDecimal(const QString& text, int& value) {
    bool ok = false;
    value = text.toInt(&ok, 10);
    return ok;
}

}  // namespace

// Off when the variable is unset; a value other than 0, even a negative one, turns the options on.
bool renderJobOptionsEnabled() {
    TsUtils::EnvIntVariable experimental("NEBX_ENABLE_EXPERIMENTAL_FEATURES", 0);
    return experimental.value() != 0;
}

// Sets ok in every case. Any integer is accepted but only 1 means true, so "0" and "2" are both a
// valid false. Words are compared without case: "Yes" is true, "OFF" is false, and "maybe" returns
// false with ok false, which callers must tell apart from a real false.
bool parseBoolArgument(const QString& value, bool& ok) {
    int number = 0;
    if (parseDecimal(value, number)) {
        ok = true;
        return number == 1;
    }
    const QString lower = value.toLower();
    ok = true;
    if (lower == "true" || lower == "on" || lower == "yes") return true;
    if (lower == "false" || lower == "off" || lower == "no") return false;
    ok = false;
    return false;
}

// The message goes to the log through "%s" because it may hold a user's path, whose percent signs
// must not act as format directives.
void reportCommandLineError(const QString& message, const QString& title) {
    // Logged too: the log (and a console run's standard error) holds every failure.
    logError("%s", pathToBytes(message).constData());
    if (consoleMode)
        printUtf8Line(message);
    else
        showAppMessageBox(nullptr, title, message, kButtonOk, AppMessageKind::Alert);
}

namespace {

// Only the last code comes from its constant. The others are plain text and have to be kept in
// step by hand.
void printExitCodes() {
    std::printf("\n");
    std::printf("  Exit codes:\n");
    std::printf("    0 done, 1 failed (start-up, scene, camera, frame range...), 2 command-line error,\n");
    std::printf("    %d a render job could not render or write its output\n", kExitOutputNotWritten);
}

}  // namespace

// Lists the options the parser would accept at this moment: the render job part appears under the
// same switch that registers those options.
void printUsage() {
    const char* program = consoleMode ? "kestrix_console" : "kestrix";
    std::printf("Usage: %s <scenefile> OR %s [arguments...]\n", program, program);
    // Each entry is one printed line. Neighbouring literals without a comma join into one entry,
    // as the -debugLogFile text does, so a lost comma would merge two lines.
    static const char* const general[] = {
        "  General:",
        "    -help (-h)                         This message",
        "    -version (-v)                      Print version and exit",
        "    -quiet (-q)                        Do not print progress updates",
        "    -debugLogFile (-dLog)              Debug log file, if the file could not be accessed or created "
        "the default one (in AppData or TEMP) will be used",
        "    -linkPort=<integer> (-lp)          Set live link port",
        "    -sceneFile=<filename> (-s)         Load given scene file",
        "    -configFile=<filename> (-conf)     Load .kestrix file with changes",
        "    -camera=<name> (-cam)              Set camera to render",
        "    -sceneStateName=<name> (-ssName)   Set scene state to render",
        "",
        "  Devices (GPUs):",
        "    -deviceList (-dl)              Print list of devices available for rendering.",
        "    -device=<integer> (-d)         Use device at given index in the list. Can be passed multiple "
        "times.",
    };
    for (const char* line : general) std::printf("%s\n", line);
    // The exit codes close the help on this short path too.
    if (!renderJobOptionsEnabled()) {
        printExitCodes();
        return;
    }
    std::printf("\n");
    std::printf("  Render job (default values taken from app config if not set):\n");
    std::printf("    -outputFile=<filename> (-o)        If this is set Kestrix will render the image in\n");
    std::printf("                                       'offline' mode. See following arguments: \n");
    std::printf("    -outputWidth=<integer> (-ow)       Output file width in pixels (%d to %d)\n",
                kMinOutputSize, kMaxOutputSize);
    std::printf("    -outputHeight=<integer> (-oh)      Output file height in pixels (%d to %d)\n",
                kMinOutputSize, kMaxOutputSize);
    static const char* const job[] = {
        "    -videoQuality=<string> (-vq)       Quality level if output is in video format:",
        "                                       \"High\" (default), \"Medium\", \"Low\"",
        "    -frames=<range>                    If this is set, an animation sequence is rendered (otherwise "
        "just",
        "                                       one still image). Format is 'startFrame-endFrame' (e.g. "
        "0-100).",
        "    -samples=<integer>                 Samples per frame when rendering to output file",
        "    -noiseThreshold=<float> (-nt)      Noise threshold for offline rendering (0.0 to 1.0)",
        "    -autoExposure=<boolean>            Whether to apply auto-exposure for offline rendering",
        "    -denoiser=<boolean>                Whether to use the denoiser for offline rendering",
        "    -antiFlicker=<boolean>             Temporally stable denoising for animations (if denoiser is "
        "on)",
        "    -lightCache=<boolean> (-lc)        Whether to use the Light Cache for offline rendering",
        "    -motionBlur=<boolean> (-mb)        Whether to enable post-process motion blur for offline "
        "rendering",
        "    -pngAlpha=<boolean>                Whether to save the alpha channel if the output type is PNG",
        "    -autoClose=<boolean>               Quit after completing the offline render job. Defaults to ON "
        "when",
        "                                       started from the console wrapper.",
    };
    for (const char* line : job) std::printf("%s\n", line);
    std::printf("\n");
    std::printf("  Accepted, but without effect in this build yet:\n");
    // The padding to 33 characters puts the remarks in the same column as the descriptions above.
    for (const OptionWithoutEffect& o : kOptionsWithoutEffect)
        std::printf("    -%-33s (no %s)\n", o.option, o.missing);
    printExitCodes();
}

// The number printed for a device is its position in the enumerated list, the index that -device
// takes.
void printDeviceList(const DeviceEnumeration& enumeration) {
    std::vector<DeviceInfo> devices;
    // The enumerator may be unset; then the heading is printed with no devices under it.
    if (enumeration.listDevices) enumeration.listDevices(devices);
    TsUtils::CLocaleScope numbers;  // numbers for people never follow the user's locale
    std::printf("Devices detected on the system:\n");
    for (size_t i = 0; i < devices.size(); ++i) {
        const DeviceInfo& d = devices[i];
        // Shown as reserved but not dropped, so later devices keep their numbers: with this entry
        // second of three, the last one is still #2.
        if (d.name == "Microsoft Basic Render Driver") {
            std::printf(" [#%d] <system reserved>\n", static_cast<int>(i));
            continue;
        }
        // A node count of 0 is shown as one device.
        std::printf(" [#%d] %dx \"%s\" %.2f GB, %s\n", static_cast<int>(i),
                    d.nodeCount == 0 ? 1 : d.nodeCount, d.name.c_str(), static_cast<double>(d.memoryGB),
                    d.compatible ? "compatible" : "INCOMPATIBLE");
    }
}

// Returns "continue" when start-up should go on, "done" when a console run has only printed
// information, and "error" after a reported fault. Tasks queued and settings made before a fault
// are not taken back, so the caller must heed the result.
CommandLineResult TamiroApp::parseCommandLine(const char* commandLine) {
    // Done before anything else so that it holds on every way out.
    if (consoleMode) m_appProps->setSkipHomeScreen(true);
    const QString text = pathFromBytes(commandLine);
    if (text.isEmpty()) return kCommandLineContinue;

    // A scene path alone, blanks and all.
    QString unquoted;
    // Stays null unless the whole text is in quotes; the null test below tells the two forms
    // apart.
    if (text.size() >= 2 && text.startsWith('"') && text.endsWith('"'))
        unquoted = text.mid(1, text.size() - 2);
    // Tried before option parsing because a path with blanks would otherwise be split. Text that
    // names nothing on disk falls through to the parser.
    if (pathExists(text) || (!unquoted.isNull() && pathExists(unquoted))) {
        enqueueTask(std::make_shared<LoadSceneTaskInfo>(unquoted.isNull() ? text : unquoted));
        m_appProps->setSkipHomeScreen(true);
        return kCommandLineContinue;
    }

    // Read once, so registering the options and evaluating them below follow the same answer.
    const bool renderJob = renderJobOptionsEnabled();
    QCommandLineParser parser;
    // Makes one dash introduce a whole word. In Qt's default mode "-dl" would be read as -d with
    // the value "l".
    parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
    for (const Option& o : optionTable()) {
        if (o.renderJob && !renderJob) continue;
        parser.addOption(QCommandLineOption(o.names, QString(), o.valueName, QString()));
    }
    // parse() reports a fault and returns, where Qt's process() would end the program itself. Qt
    // skips the first list entry as the program name. Unknown options and missing values both fail
    // here.
    if (!parser.parse(collectArguments())) {
        reportCommandLineError(parser.errorText(), kErrorTitle);
        printUsage();
        return kCommandLineError;
    }
    auto fail = [](const QString& message) {
        reportCommandLineError(message, kErrorTitle);
        return kCommandLineError;
    };

    // Outside a console run the help, version and device list are printed and start-up still goes
    // on. In a console run the first of them given ends it, help before version before device
    // list.
    if (parser.isSet("help")) {
        printUsage();
        if (consoleMode) return kCommandLineDone;
    }
    if (parser.isSet("version")) {
        printUtf8Line(versionText());
        if (consoleMode) return kCommandLineDone;
    }
    if (parser.isSet("deviceList")) {
        printDeviceList(m_services.devices);
        if (consoleMode) return kCommandLineDone;
    }
    // The option may be repeated, and each valid index is added. A negative or unreadable value is
    // passed over without an error.
    for (const QString& value : parser.values("device")) {
        int index = 0;
        if (parseDecimal(value, index) && index >= 0) m_deviceSelection.add(index);
    }
    if (!parser.isSet("quiet")) m_appProps->setConsoleStatusEnabled(true);

    // Filled as the options are read, but queued at the end only if it has received an output or
    // video file.
    auto job = std::make_shared<OfflineRenderTaskInfo>(-1);
    job->initiatedFrom = kInitiatedFromCommandLine;
    // -1 marks a side that was not given.
    QSize requested(-1, -1);

    if (parser.isSet("linkPort")) {
        int port = 0;
        // Both ends are allowed: 65534 passes and 65535 fails, as the second server would then
        // need port 65536.
        if (!parseDecimal(parser.value("linkPort"), port) || port < 1 || port > kMaxLinkPort)
            return fail(invalidValue("linkPort"));
        m_appProps->setLiveLinkPortOverride(port);
    }
    // A plain argument beside options names the scene, as -sceneFile does; one scene at most.
    QStringList scenes = parser.positionalArguments();
    // Appended after the plain arguments, so when both are present the value of -sceneFile is the
    // one reported as surplus.
    if (parser.isSet("sceneFile")) scenes.append(parser.value("sceneFile"));
    // Existence is checked before the count: a missing second scene is reported as missing, an
    // existing one as one too many.
    for (int i = 0; i < scenes.size(); ++i) {
        if (!pathExists(scenes[i])) return fail(QString("ERROR: File does not exist: '%1'").arg(scenes[i]));
        if (i > 0) return fail(QString("ERROR: More than one scene file given: '%1'").arg(scenes[i]));
    }
    if (!scenes.isEmpty()) {
        enqueueTask(std::make_shared<LoadSceneTaskInfo>(scenes.front()));
        m_appProps->setSkipHomeScreen(true);
    }
    if (parser.isSet("configFile")) {
        const QString path = parser.value("configFile");
        if (!pathExists(path)) return fail(QString("ERROR: File does not exist: '%1'").arg(path));
        // Queued behind the scene, since the file holds changes to be made to it.
        enqueueTask(std::make_shared<LoadConfigTaskInfo>(path));
    }
    if (parser.isSet("camera")) {
        const QString name = parser.value("camera");
        // "-camera=" parses well and yields an empty name. Whether the camera exists cannot be
        // told yet, because the scene is only queued at this point.
        if (name.isEmpty()) return fail(QString("ERROR: No camera name given for '--%1'").arg("camera"));
        enqueueTask(std::make_shared<SetCameraTaskInfo>(name));
    }
    if (parser.isSet("sceneStateName")) {
        const QString name = parser.value("sceneStateName");
        if (name.isEmpty())
            return fail(QString("ERROR: No scene state name given for '--%1'").arg("sceneStateName"));
        enqueueTask(std::make_shared<SetSceneStateTaskInfo>(name));
    }

    if (renderJob) {
        // The settings travel as tasks instead of being written at once, which places them behind
        // the scene and configuration tasks and ahead of the render job.
        auto setAppProperty = [this](const char* name, const QVariant& value) {
            enqueueTask(std::make_shared<SetAppPropertyTaskInfo>(QByteArray(name), value));
        };
        if (parser.isSet("outputFile")) {
            const QString path = parser.value("outputFile");
            const QFileInfo info(path);
            const QByteArray bytes = pathToBytes(path);
            PathStatus folder;
            // Only the folder has to exist; the output file itself may be new.
            if (!statPath(folderOfPath(bytes), folder) || !folder.directory)
                return fail(QString("ERROR: Output path does not exist: '%1'").arg(path));
            const TsUtils::CharString file(bytes.constData(), static_cast<size_t>(bytes.size()));
            // The ending alone picks still or video, whatever its case: "CLIP.MP4" fills videoFile
            // and leaves outputFile empty, so just one of the two is set.
            if (path.endsWith(".mp4", Qt::CaseInsensitive) || path.endsWith(".mkv", Qt::CaseInsensitive)) {
                job->videoFile = file;
            } else {
                job->outputFile = file;
                // Other still formats keep the element mask the job was created with.
                if (info.suffix().compare("exr", Qt::CaseInsensitive) == 0) job->elementMask = 0x3fff;
            }
        }
        const char* const sizeOptions[] = {"outputWidth", "outputHeight"};
        for (int i = 0; i < 2; ++i) {
            if (!parser.isSet(sizeOptions[i])) continue;
            int size = 0;
            // A side out of range is an error and is not clamped: 128 passes, 127 fails.
            if (!parseDecimal(parser.value(sizeOptions[i]), size) || size < kMinOutputSize ||
                size > kMaxOutputSize)
                return fail(QString("ERROR: Invalid value for '--%1', expected %2 to %3")
                                .arg(sizeOptions[i])
                                .arg(kMinOutputSize)
                                .arg(kMaxOutputSize));
            (i == 0 ? requested.rwidth() : requested.rheight()) = size;
        }
        const bool hasOutput = !job->outputFile.empty() || !job->videoFile.empty();
        // One side alone is not used: with only a width of 1920 the pair is (1920, -1), no size is
        // queued and the configured one stays in force.
        if (requested.width() > 0 && requested.height() > 0)
            setAppProperty("snapshotRes", requested);
        else if (hasOutput)
            std::printf("WARNING: Need both width and height. Using default size instead!\n");

        if (parser.isSet("videoQuality")) {
            static const char* const presets[] = {"high", "medium", "low"};
            const QString value = parser.value("videoQuality").toLower();
            int preset = -1;
            for (int i = 0; i < 3; ++i)
                if (value == presets[i]) preset = i;
            if (preset < 0) return fail(invalidValue("videoQuality"));
            // The queued value is the position in the list: "High" gives 0, "medium" 1 and "low"
            // 2.
            setAppProperty("sequenceVideoPreset", preset);
        }
        if (parser.isSet("frames")) {
            static const QRegularExpression range("(\\d+)-(\\d+)");
            const QRegularExpressionMatch m = range.match(parser.value("frames"));
            int a = 0, b = 0;
            // The digits can match and still exceed an int, so both conversions are checked as
            // well. Equal ends are refused: "5-5" is an error, not a single frame.
            if (!m.hasMatch() || !parseDecimal(m.captured(1), a) || !parseDecimal(m.captured(2), b) || a == b)
                return fail(invalidValue("frames"));
            // The order of the ends does not matter: "100-0" gives start 0 and end 100. The
            // current frame begins at the start.
            job->startFrame = job->currentFrame = std::min(a, b);
            job->endFrame = std::max(a, b);
        }
        if (parser.isSet("samples")) {
            int samples = 0;
            if (!parseDecimal(parser.value("samples"), samples) || samples < 1 || samples > kMaxSamples)
                return fail(QString("ERROR: Invalid value for '--%1', expected 1 to %2")
                                .arg("samples")
                                .arg(kMaxSamples));
            setAppProperty("snapshotSamples", samples);
        }
        if (parser.isSet("noiseThreshold")) {
            bool ok = false;
            const double threshold = parser.value("noiseThreshold").toDouble(&ok);
            // Written as a negated range test so that "nan", which Qt converts without complaint,
            // is refused too: every comparison with it is false.
            if (!ok || !(threshold >= 0.0 && threshold <= 1.0)) return fail(invalidValue("noiseThreshold"));
            enqueueTask(std::make_shared<SetRenderPropertyTaskInfo>(QByteArray("noise_threshold"),
                                                                    QVariant(static_cast<float>(threshold))));
        }
        for (const BoolOverride& b : kBoolOverrides) {
            if (!parser.isSet(b.option)) continue;
            bool ok = false;
            const bool on = parseBoolArgument(parser.value(b.option), ok);
            if (!ok) return fail(invalidValue(b.option));
            setAppProperty(b.property, on);
            // The intermediate denoising setting is cleared whether the denoiser is turned on or
            // off. Wrapping the name in a byte array compares its text; two bare pointers would
            // compare addresses.
            if (QByteArray(b.option) == "denoiser") setAppProperty("snapshotDenoiseIntermediate", false);
        }
        // The values were checked and queued above in the usual way; this only adds the notice, on
        // the console and in the log.
        for (const OptionWithoutEffect& o : kOptionsWithoutEffect) {
            if (!parser.isSet(o.option)) continue;
            std::printf("WARNING: '-%s' has no effect yet: this build has no %s\n", o.option, o.missing);
            logWarning("'-%s' has no effect yet: this build has no %s", o.option, o.missing);
        }
    }

    // A console run closes after its job by default, a windowed one stays open. The property is
    // written even when the option is absent.
    bool autoClose = consoleMode;
    if (renderJob && parser.isSet("autoClose")) {
        bool ok = false;
        autoClose = parseBoolArgument(parser.value("autoClose"), ok);
        if (!ok) return fail(invalidValue("autoClose"));
    }
    m_appProps->setSnapshotAutoClose(autoClose);
    if (renderJob && parser.isSet("headless")) {
        m_appProps->setHeadless(true);
        m_appProps->setSkipHomeScreen(true);
    }
    if (parser.isSet("featureTestMode")) {
        m_appProps->setFeatureTestMode(true);
        m_appProps->setSkipHomeScreen(true);
    }
    // Faults reported before this step are therefore in the first log file; only what follows goes
    // to the new one.
    if (parser.isSet("debugLogFile")) switchLogFile(m_log, parser.value("debugLogFile"));

    if (!job->outputFile.empty() || !job->videoFile.empty()) {
        // A console run has no other source of a scene: without one the job would render an
        // empty sky.
        if (consoleMode && scenes.isEmpty())
            return fail(
                "ERROR: No scene file given for the render job: give it as an argument or with "
                "-sceneFile=<filename>");
        // Last in the queue, after the scene and every setting it renders with.
        enqueueTask(job);
    }
    return kCommandLineContinue;
}

}  // namespace kestrix
