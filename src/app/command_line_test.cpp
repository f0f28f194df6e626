/*
 * Holds the command line's helpers and the application's parser to exact results: the whole text
 * on standard output, the returned code, the queued task records and the preferences. The first
 * tests call the helpers directly; the others go through the CommandLine fixture, whose
 * parsePrinting() runs one parse with its output captured. Three things shared between tests
 * decide the outcome: the global consoleMode, the variable NEBX_ENABLE_EXPERIMENTAL_FEATURES and
 * the adapters of the simulated machine. They have to be set before the parse they are meant for,
 * and a loop over cases calls app.reset() first so that the next parse starts from a new
 * application.
 */
#include "src/app/command_line.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QSize>
#include <algorithm>
#include <cerrno>
#include <filesystem>

#include "platform/os/user_folders.h"
#include "src/app/native_paths.h"
#include "src/app/testdata/app_test_support.h"
#include "src/preferences/app_props.h"

namespace kestrix {
namespace {

using testing::AppTest;
using testing::readFile;
using testing::recordedBoxes;
using testing::ScopedEnv;
using ::testing::internal::CaptureStderr;
using ::testing::internal::CaptureStdout;
using ::testing::internal::GetCapturedStderr;
using ::testing::internal::GetCapturedStdout;

// The expected usage is written out here rather than taken from the code under test. It is
// compared as one whole string, here and in the parser tests that expect the usage after an error,
// so a changed word or column in the real text has to be changed here as well.
const char* const kGeneralUsage =
    "  General:\n"
    "    -help (-h)                         This message\n"
    "    -version (-v)                      Print version and exit\n"
    "    -quiet (-q)                        Do not print progress updates\n"
    "    -debugLogFile=<filename> (-dLog)   Debug log file; one that cannot be written leaves the log in\n"
    "                                       the default one (in the per-user data folder, else the\n"
    "                                       private temporary folder)\n"
    "    -linkPort=<integer> (-lp)          Set live link port\n"
    "    -sceneFile=<filename> (-s)         Load given scene file\n"
    "    -configFile=<filename> (-conf)     Load .kestrix file with changes\n"
    "    -camera=<name> (-cam)              Set camera to render\n"
    "    -sceneStateName=<name> (-ssName)   Set scene state to render\n"
    "\n"
    "  Devices (GPUs):\n"
    "    -deviceList (-dl)              Print list of devices available for rendering.\n"
    "    -device=<integer> (-d)         Use device at given index in the list. Can be passed multiple "
    "times.\n";

// Starts with its own blank line, so that usage() can put it between the other two parts or leave
// it out without touching either of them.
const char* const kRenderJobUsage =
    "\n"
    "  Render job (default values taken from app config if not set):\n"
    "    -outputFile=<filename> (-o)        If this is set Kestrix will render the image in\n"
    "                                       'offline' mode. See following arguments: \n"
    "    -outputWidth=<integer> (-ow)       Output file width in pixels (128 to 16384)\n"
    "    -outputHeight=<integer> (-oh)      Output file height in pixels (128 to 16384)\n"
    "    -videoQuality=<string> (-vq)       Quality level if output is in video format:\n"
    "                                       \"High\" (default), \"Medium\", \"Low\"\n"
    "    -frames=<range>                    If this is set, an animation sequence is rendered (otherwise "
    "just\n"
    "                                       one still image). Format is 'startFrame-endFrame' (e.g. 0-100).\n"
    "    -samples=<integer>                 Samples per frame when rendering to output file\n"
    "    -noiseThreshold=<float> (-nt)      Noise threshold for offline rendering (0.0 to 1.0)\n"
    "    -autoExposure=<boolean>            Whether to apply auto-exposure for offline rendering\n"
    "    -denoiser=<boolean>                Whether to use the denoiser for offline rendering (default:\n"
    "                                       ON; the settings file does not change it); 1 also denoises\n"
    "                                       only the final image, not each sample shown on the way\n"
    "    -antiFlicker=<boolean>             Temporally stable denoising for animations (if denoiser is on)\n"
    "    -lightCache=<boolean> (-lc)        Whether to use the Light Cache for offline rendering\n"
    "    -motionBlur=<boolean> (-mb)        Whether to enable post-process motion blur for offline "
    "rendering\n"
    "    -pngAlpha=<boolean>                Whether to save the alpha channel if the output type is PNG\n"
    "    -autoClose=<boolean>               Quit after completing the offline render job. Defaults to ON "
    "when\n"
    "                                       started from the console wrapper.\n"
    "    -headless                          Render the job without a window (no display needed)\n"
    "\n"
    "  Accepted, but without effect in this build yet:\n"
    "    -antiFlicker                       (no temporal denoising)\n"
    "    -lightCache                        (no light cache)\n";

// Printed with and without the render-job part. The two options listed here are accepted in both
// cases too, and their lines have the same four-blank indent that ListsEveryAcceptedOption
// searches for.
const char* const kExitCodes =
    "\n"
    "  Also accepted:\n"
    "    -featureTestMode                   Regression-test mode (a scene-changes file's test samples)\n"
    "    -noStartupScene                    Kept for older command lines; has no effect\n"
    "\n"
    "  Asset library (a scene's imported packages, the window's browser):\n"
    "    KESTRIX_ASTREL_SERVICE=<host:port> Where the asset service is reached (default\n"
    "                                       127.0.0.1:30305; its page over HTTPS on the next port)\n"
    "\n"
    "  Exit codes:\n"
    "    0 done, 1 failed (start-up, display, scene, camera, frame range...), 2 command-line error,\n"
    "    3 a render job could not render or write its output\n";

// Builds the expected text for one program name and one state of the render-job switch. With
// "kestrix" the first line reads "Usage: kestrix <scenefile> OR kestrix [arguments...]", the name
// standing in it twice.
std::string usage(const char* program, bool renderJob) {
    std::string text = std::string("Usage: ") + program + " <scenefile> OR " + program + " [arguments...]\n";
    return text + kGeneralUsage + (renderJob ? kRenderJobUsage : "") + kExitCodes;
}

// Two independent choices are checked together: consoleMode selects the program name, the variable
// selects the render-job part. "0x1" and "7" are non-zero integers and switch the part on; "0",
// "abc" and an unset variable leave it off, so text that is no number counts as off.
TEST(Usage, BothProgramNamesWithAndWithoutTheRenderJobPart) {
    // consoleMode is a global that outlives the test, and no fixture sets it here, so the test
    // puts it back itself. The checks in the loop are EXPECTs, which do not leave the function, so
    // the last line is reached after a failed comparison too.
    const bool saved = consoleMode;
    struct Case {
        bool console;
        const char* variable;
        const char* program;
        bool renderJob;
    };
    for (const Case& c : {Case{true, nullptr, "kestrix_console", false}, Case{false, "0", "kestrix", false},
                          Case{true, "0x1", "kestrix_console", true}, Case{false, "7", "kestrix", true},
                          Case{false, "abc", "kestrix", false}}) {
        consoleMode = c.console;
        // Declared inside the loop so that each case runs under its own value; a null pointer
        // stands for the variable being unset, as the failure text below also says.
        ScopedEnv env("NEBX_ENABLE_EXPERIMENTAL_FEATURES", c.variable);
        CaptureStdout();
        printUsage();
        EXPECT_EQ(GetCapturedStdout(), usage(c.program, c.renderJob)) << (c.variable ? c.variable : "unset");
    }
    consoleMode = saved;
}

// Every option the parser accepts has its line, "-name" followed by its value or its text.
TEST(Usage, ListsEveryAcceptedOption) {
    const bool saved = consoleMode;
    consoleMode = true;
    // One pass for each state of the switch: with "0" the general options are looked up in the
    // short usage, with "1" the render job's are added on both sides.
    for (const char* variable : {"0", "1"}) {
        ScopedEnv env("NEBX_ENABLE_EXPERIMENTAL_FEATURES", variable);
        CaptureStdout();
        printUsage();
        const std::string text = GetCapturedStdout();
        const QStringList names = acceptedOptionNames(renderJobOptionsEnabled());
        // "headless" stands for the whole render-job group: it has to be among the names exactly
        // when the switch is on. Without this check a list that ignored the switch could pass one
        // of the two rounds unnoticed.
        EXPECT_EQ(names.contains("headless"), renderJobOptionsEnabled());
        for (const QString& name : names) {
            // The line break and the four blanks tie the match to the start of an option's line,
            // so a mention inside another option's description does not count. The blank or "=<"
            // after the name rules out longer names: "device" is not satisfied by the line of
            // "-deviceList".
            const std::string line = "\n    -" + name.toStdString();
            EXPECT_TRUE(text.find(line + " ") != std::string::npos ||
                        text.find(line + "=<") != std::string::npos)
                << name.toStdString() << " with NEBX_ENABLE_EXPERIMENTAL_FEATURES=" << variable << "\n"
                << text;
        }
    }
    consoleMode = saved;
}

// The number in brackets is the adapter's place in the full enumeration. The hidden adapter
// therefore keeps its line and its #1, and the third one stays #2; closing the gap would shift the
// indices that -device takes.
TEST(DeviceList, OneLinePerAdapterWithTheReservedAdapterHidden) {
    DeviceEnumeration enumeration;
    enumeration.listDevices = [](std::vector<DeviceInfo>& devices) {
        devices = {testing::fakeAdapter("nv2"), testing::fakeAdapter("basic"), testing::fakeAdapter("intel")};
        // 0.125 is exact in binary and lies midway between 0.12 and 0.13, so the expected "0.12"
        // also fixes how the size is rounded to two places.
        devices[2].memoryGB = 0.125f;
        return true;
    };
    CaptureStdout();
    printDeviceList(enumeration);
    EXPECT_EQ(GetCapturedStdout(),
              "Devices detected on the system:\n"
              " [#0] 2x \"Soft NV Adapter\" 8.00 GB, compatible\n"
              " [#1] <system reserved>\n"
              " [#2] 1x \"Soft Intel Adapter\" 0.12 GB, INCOMPATIBLE\n");

    // An enumeration that reports failure still gives the heading, with no adapter lines after it.
    enumeration.listDevices = [](std::vector<DeviceInfo>&) { return false; };
    CaptureStdout();
    printDeviceList(enumeration);
    EXPECT_EQ(GetCapturedStdout(), "Devices detected on the system:\n");
}

// Integers follow one rule, 1 is true and any other is false, so "2" and "-1" are valid and false.
// "1.0", "0x1" and the empty text are no decimal integers and none of the known words, so they are
// refused.
TEST(BoolArgument, DecimalIntegersAndWords) {
    struct Case {
        const char* text;
        bool ok, value;
    };
    for (const Case& c : {Case{"1", true, true}, Case{"0", true, false}, Case{"2", true, false},
                          Case{"-1", true, false}, Case{"TRUE", true, true}, Case{"On", true, true},
                          Case{"yes", true, true}, Case{"false", true, false}, Case{"OFF", true, false},
                          Case{"No", true, false}, Case{"maybe", false, false}, Case{"", false, false},
                          Case{"1.0", false, false}, Case{"0x1", false, false}}) {
        // Starts as the opposite of what is expected, so a parser that forgets to set ok fails for
        // valid and for invalid text alike.
        bool ok = !c.ok;
        const bool value = parseBoolArgument(c.text, ok);
        EXPECT_EQ(ok, c.ok) << c.text;
        // The returned value is compared only for accepted text; after a refusal it carries no
        // meaning for the caller.
        if (ok) {
            EXPECT_EQ(value, c.value) << c.text;
        }
    }
}

// Fixture of the parser tests. Tests begin in console mode, where errors are printed and can be
// compared as text; those about a windowed run set consoleMode to false before they parse.
class CommandLine : public AppTest {
protected:
    // Console mode is set after the base's own set-up, so it holds whatever the base leaves
    // behind.
    void SetUp() override {
        AppTest::SetUp();
        consoleMode = true;
    }
    // Parses in console mode and returns what it printed.
    std::string parsePrinting(const QStringList& args, CommandLineResult expected) {
        // The capture encloses the parse alone and is ended before the result is checked. A
        // failure message of the check would otherwise land in the captured text, and be lost from
        // the report.
        CaptureStdout();
        const CommandLineResult result = parse(args);
        std::string out = GetCapturedStdout();
        EXPECT_EQ(result, expected) << args.join(' ').toStdString() << "\n" << out;
        return out;
    }
    QString folder() const { return QString::fromStdString(home.path("tmp")); }
    // Gives the queued record at a position as its concrete type. The cast is unchecked: T has to
    // be the type that was really queued there, which is why tests look at the record count, and
    // often at the type field, first. The reference points into the application's queue, so it
    // must not be used after app.reset().
    template <class T>
    const T& task(size_t i) const {
        return static_cast<const T&>(*app->tasks().records().at(i));
    }
};

// Even in console mode the status output stays off when there is nothing to read: it is the
// reading of options that turns it on, as SwitchesThatSetPreferences shows for a windowed run.
TEST_F(CommandLine, EmptyLineStartsWithNothingQueued) {
    parsePrinting({}, kCommandLineContinue);
    EXPECT_TRUE(app->tasks().records().empty());
    EXPECT_TRUE(app->appProps()->skipHomeScreen());  // console runs never show the home screen
    EXPECT_FALSE(app->appProps()->consoleStatusEnabled());
}

// Split at its blanks, the path becomes three words, ".../my", "scene" and "-v.tsscene", and the
// last one looks like the short version option. The parse must see that the line as a whole names
// one existing file before it reads any word as an option.
TEST_F(CommandLine, ABareScenePathWithBlanksLoadsThatScene) {
    consoleMode = false;
    const QString scene = folder() + "/my scene -v.tsscene";
    // The file has to exist, if only empty: a scene path that leads nowhere ends the parse with an
    // error.
    testing::writeFile(scene.toStdString(), "");
    for (const QString& text : {scene, "\"" + scene + "\""}) {
        // The parse after this works on a new application, so the queue and the preferences of the
        // case before do not count in the checks.
        app.reset();
        parsePrinting(text.split(' '), kCommandLineContinue);
        ASSERT_EQ(app->tasks().records().size(), 1u);
        EXPECT_EQ(app->tasks().records()[0]->type, kTaskLoadScene);
        EXPECT_EQ(task<LoadSceneTaskInfo>(0).path, scene);
        EXPECT_TRUE(app->appProps()->skipHomeScreen());
        EXPECT_FALSE(app->appProps()->consoleStatusEnabled());  // no options were read
    }
}

TEST_F(CommandLine, RenderJobOptionsNeedTheExperimentalVariable) {
    // The cast gives both list elements the type const char*. With a bare nullptr beside a string
    // literal the element type of the list could not be deduced.
    for (const char* variable : {static_cast<const char*>(nullptr), "0"}) {
        ScopedEnv env("NEBX_ENABLE_EXPERIMENTAL_FEATURES", variable);
        app.reset();
        const std::string out = parsePrinting({"-outputFile=" + folder() + "/out.png"}, kCommandLineError);
        // With the switch off the option is unknown, not merely refused. Errors of this kind name
        // the option without its dash, have no "ERROR: " in front and are followed by the usage,
        // here without the render-job part; errors about a value print one line and no usage.
        EXPECT_EQ(out, "Unknown option 'outputFile'.\n" + usage("kestrix_console", false));
        EXPECT_TRUE(app->tasks().records().empty());
    }
}

// A range given backwards is put in order: 20-10 becomes start 10 and end 20, and the current
// frame begins at the lower one. The upper-case extension must be recognised as well, since it
// decides the element mask and whether the path goes into outputFile or videoFile.
TEST_F(CommandLine, AnExrSequenceWithItsRangeReversed) {
    ScopedEnv env("NEBX_ENABLE_EXPERIMENTAL_FEATURES", "0x1");
    consoleMode = false;  // a console run refuses a job without a scene
    const QString out = folder() + "/frames.EXR";
    // No size given: the settings' one, with no word of a missing half.
    const std::string printed = parsePrinting({"-o", out, "-frames=20-10"}, kCommandLineContinue);
    EXPECT_EQ(printed, "");
    ASSERT_EQ(app->tasks().records().size(), 1u);
    const auto& job = task<OfflineRenderTaskInfo>(0);
    EXPECT_EQ(job.type, kTaskOfflineRender);
    EXPECT_EQ(QString::fromUtf8(job.outputFile.c_str()), out);
    EXPECT_TRUE(job.videoFile.empty());
    EXPECT_EQ(job.startFrame, 10);
    EXPECT_EQ(job.currentFrame, 10);
    EXPECT_EQ(job.endFrame, 20);
    EXPECT_EQ(job.elementMask, 0x3fffu);
    EXPECT_EQ(job.initiatedFrom, kInitiatedFromCommandLine);
    EXPECT_EQ(job.state, kOfflineQueued);
    // The job is the first record and so has id 0. A size given on the line would have queued a
    // property record ahead of it.
    EXPECT_EQ(job.taskId, 0);
}

// Each case gives one bad value and expects three things: the error result, the message as the
// complete output, and an empty queue.
TEST_F(CommandLine, InvalidValuesEndTheParseWithTheirMessage) {
    ScopedEnv env("NEBX_ENABLE_EXPERIMENTAL_FEATURES", "1");
    const QString missing = folder() + "/missing";
    // A folder that is a file is named as such, not as missing.
    const QString plain = folder() + "/plain";
    testing::writeFile(plain.toStdString(), "x");
    // The reason is asked from the same function for ENOTDIR instead of being spelled out. It has
    // to be the same for a file directly under the plain file and for one a level deeper.
    const QString notFolder = "ERROR: Output path cannot be used (" +
                              QString::fromStdString(systemErrorText(ENOTDIR)) + "): '" + plain;
    // This hint belongs only to paths that begin with "~/". The last case, "a~/out.png", has its
    // '~' elsewhere and expects the plain message.
    const QString home =
        " (a '~' after '=' is not the home folder: give the path as a word of its own, -o ~/shot.png, or "
        "with $HOME)";
    struct Case {
        QStringList args;
        QString message;
    };
    const QString expectedFrames = "expected startFrame-endFrame, for example 0-100";
    const QString expectedBoolean = ", expected 1 or 0, true or false, on or off, yes or no";
    // Numeric limits are tried one step outside: 0 and 100001 for the samples, 127 and 16385 for
    // the size, 0 and 65535 for the port. The accepted end values are in
    // ValidValuesReachTheirSettings, so a limit changed in the parser has to be changed in both
    // tests. "nan" has a case because it compares false with both ends of a range, so a test for
    // "too small or too large" alone would let it pass.
    const Case cases[] = {
        {{"-frames=5-5"},
         "ERROR: Invalid value for '--frames': 5-5 is one frame, and a sequence needs two different "
         "frames (without -frames, one still image is rendered)"},
        {{"-frames=abc"}, "ERROR: Invalid value for '--frames': " + expectedFrames},
        {{"-frames=1-99999999999"}, "ERROR: Invalid value for '--frames': frame numbers go up to 2147483647"},
        // Only the first range of these would be rendered.
        {{"-frames=0-5,8-9"}, "ERROR: Invalid value for '--frames': " + expectedFrames},
        {{"-frames=1-3-5"}, "ERROR: Invalid value for '--frames': " + expectedFrames},
        {{"-frames=-2-5"}, "ERROR: Invalid value for '--frames': " + expectedFrames},
        {{"-samples=0"}, "ERROR: Invalid value for '--samples', expected 1 to 100000"},
        {{"-samples=100001"}, "ERROR: Invalid value for '--samples', expected 1 to 100000"},
        {{"-ow=127"}, "ERROR: Invalid value for '--outputWidth', expected 128 to 16384"},
        {{"-outputHeight=16385"}, "ERROR: Invalid value for '--outputHeight', expected 128 to 16384"},
        {{"-denoiser=maybe"}, "ERROR: Invalid value for '--denoiser'" + expectedBoolean},
        {{"-mb=2.5"}, "ERROR: Invalid value for '--motionBlur'" + expectedBoolean},
        {{"-autoClose=perhaps"}, "ERROR: Invalid value for '--autoClose'" + expectedBoolean},
        {{"-vq=ultra"}, "ERROR: Invalid value for '--videoQuality', expected High, Medium or Low"},
        {{"-nt=1.5"}, "ERROR: Invalid value for '--noiseThreshold', expected 0.0 to 1.0"},
        {{"-nt=-0.1"}, "ERROR: Invalid value for '--noiseThreshold', expected 0.0 to 1.0"},
        {{"-nt=nan"}, "ERROR: Invalid value for '--noiseThreshold', expected 0.0 to 1.0"},
        // The second live-link server listens on the port after the first.
        {{"-linkPort=0"}, "ERROR: Invalid value for '--linkPort', expected 1 to 65534"},
        {{"-lp=65535"}, "ERROR: Invalid value for '--linkPort', expected 1 to 65534"},
        {{"--linkport", "70000"}, "ERROR: Invalid value for '--linkPort', expected 1 to 65534"},
        {{"-linkPort=20x"}, "ERROR: Invalid value for '--linkPort', expected 1 to 65534"},
        {{"-s=" + missing}, "ERROR: File does not exist: '" + missing + "'"},
        {{"-conf", missing}, "ERROR: File does not exist: '" + missing + "'"},
        {{"-camera="}, "ERROR: No camera name given for '--camera'"},
        {{"-ssName="}, "ERROR: No scene state name given for '--sceneStateName'"},
        {{"-o=" + missing + "/out.png"}, "ERROR: Output path does not exist: '" + missing + "/out.png'"},
        {{"-o=" + plain + "/out.png"}, notFolder + "/out.png'"},
        {{"-o=" + plain + "/sub/out.png"}, notFolder + "/sub/out.png'"},
        {{"-o="}, "ERROR: No output file name given for '--outputFile'"},
        {{"-outputFile", ""}, "ERROR: No output file name given for '--outputFile'"},
        // The shell leaves a '~' after '=' as written.
        {{"-o=~/kx-renders/out.png"}, "ERROR: Output path does not exist: '~/kx-renders/out.png'" + home},
        {{"-s=~/kx-scene.tsscene"}, "ERROR: File does not exist: '~/kx-scene.tsscene'" + home},
        {{"-conf=~/kx-scene.kestrix"}, "ERROR: File does not exist: '~/kx-scene.kestrix'" + home},
        {{"-o=a~/out.png"}, "ERROR: Output path does not exist: 'a~/out.png'"},
    };
    for (const Case& c : cases) {
        app.reset();
        EXPECT_EQ(parsePrinting(c.args, kCommandLineError), c.message.toStdString() + "\n");
        EXPECT_EQ(app->tasks().records().size(), 0u) << c.args.join(' ').toStdString();
    }
}

// A bad number ends the parse with one message, on standard output and not again on standard
// error, that names the option by its first name whichever name was written, and what it takes;
// the log keeps it.
TEST_F(CommandLine, ABadNumberIsReportedOnceUnderTheOptionsFirstName) {
    ScopedEnv env("NEBX_ENABLE_EXPERIMENTAL_FEATURES", "1");
    // One adapter makes the message name the single index 0 instead of a range, and makes "-d 1"
    // the first index past the list.
    machine.adapters = {testing::fakeAdapter("nv")};
    const QString size = ", expected 128 to 16384", samples = ", expected 1 to 100000";
    const QString device = ", expected 0, the index -deviceList shows";
    struct Case {
        QStringList args;
        QString message;
    };
    // Several values are refused for their form, not their size: 1e3 would be 1000 and 0x200 would
    // be 512, both within 128 to 16384, but a size has to be a plain decimal integer. In the case
    // with -oh=200 the valid height given first does not rescue the bad one after it.
    const Case cases[] = {
        {{"-outputHeight=abc"}, "ERROR: Invalid value for '--outputHeight'" + size},
        {{"-outputWidth=-5"}, "ERROR: Invalid value for '--outputWidth'" + size},
        {{"-samples=x"}, "ERROR: Invalid value for '--samples'" + samples},
        {{"-oh", "abc"}, "ERROR: Invalid value for '--outputHeight'" + size},
        {{"--outputHeight=1e3"}, "ERROR: Invalid value for '--outputHeight'" + size},
        {{"-outputheight=0x200"}, "ERROR: Invalid value for '--outputHeight'" + size},
        {{"-ow="}, "ERROR: Invalid value for '--outputWidth'" + size},
        {{"-ow=300", "-oh=200", "-outputHeight=12.5"}, "ERROR: Invalid value for '--outputHeight'" + size},
        {{"-samples=2.5"}, "ERROR: Invalid value for '--samples'" + samples},
        {{"-samples=99999999999"}, "ERROR: Invalid value for '--samples'" + samples},
        {{"-lp=abc"}, "ERROR: Invalid value for '--linkPort', expected 1 to 65534"},
        {{"-noiseThreshold="}, "ERROR: Invalid value for '--noiseThreshold', expected 0.0 to 1.0"},
        {{"-frames=a-b"},
         "ERROR: Invalid value for '--frames': expected startFrame-endFrame, for example 0-100"},
        {{"-device=abc"}, "ERROR: Invalid value for '--device'" + device},
        {{"-d", "1"}, "ERROR: Invalid value for '--device'" + device},
    };
    for (const Case& c : cases) {
        app.reset();
        // Standard error is captured around the whole of parsePrinting(), which captures standard
        // output on its own, so the message can be required on one stream and ruled out on the
        // other.
        CaptureStderr();
        const std::string out = parsePrinting(c.args, kCommandLineError);
        const std::string err = GetCapturedStderr();
        const std::string message = c.message.toStdString();
        EXPECT_EQ(out, message + "\n") << c.args.join(' ').toStdString();
        EXPECT_EQ(err.find(message), std::string::npos) << err;
        EXPECT_TRUE(app->tasks().records().empty()) << c.args.join(' ').toStdString();
        // The application is destroyed before its log file is read, so the file is seen as a
        // finished run leaves it.
        app.reset();
        EXPECT_NE(readFile(logPath()).find("[ERR] " + message + "\n"), std::string::npos)
            << readFile(logPath());
    }
}

// An option whose value is missing would take the next option as its value (the job would
// write a file named "-ow=128", at the settings' size): a command-line error instead. A value
// that only starts with a minus is still a value.
TEST_F(CommandLine, AnOptionFollowedByAnotherOptionHasNoValue) {
    ScopedEnv env("NEBX_ENABLE_EXPERIMENTAL_FEATURES", "1");
    struct Case {
        QStringList args;
        QString message;
    };
    // These messages quote the option as it was typed, "-o" or "-cam", while errors about a value
    // use its first name. In the last case "-2-5" is no option, so it is taken as the value of
    // -frames and then refused by the range check.
    const Case cases[] = {
        {{"-o", "-ow=128"}, "ERROR: No value given for '-o': the argument after it, '-ow=128', is an option"},
        {{"-ow=128", "--samples", "--headless"},
         "ERROR: No value given for '--samples': the argument after it, '--headless', is an option"},
        {{"-cam", "-ssName=Night"},
         "ERROR: No value given for '-cam': the argument after it, '-ssName=Night', is an option"},
        {{"-frames", "-2-5"},
         "ERROR: Invalid value for '--frames': expected startFrame-endFrame, for "
         "example 0-100"},
    };
    for (const Case& c : cases) {
        app.reset();
        EXPECT_EQ(parsePrinting(c.args, kCommandLineError), c.message.toStdString() + "\n");
        // Options before the faulty one leave nothing behind either: the valid -ow=128 of the
        // second case queues no record.
        EXPECT_TRUE(app->tasks().records().empty()) << c.args.join(' ').toStdString();
    }
    app.reset();
    // "-Top" begins with a dash but is no known option, so it is accepted as the camera's name.
    parsePrinting({"-cam", "-Top"}, kCommandLineContinue);
    ASSERT_EQ(app->tasks().records().size(), 1u);
    EXPECT_EQ(task<SetCameraTaskInfo>(0).name, "-Top");
}

// Settings from the command line arrive as queued records, not as immediate changes, so the queue
// is compared with the properties and values expected. The live-link port at the end is the
// exception: it is read from the preferences directly.
TEST_F(CommandLine, ValidValuesReachTheirSettings) {
    ScopedEnv env("NEBX_ENABLE_EXPERIMENTAL_FEATURES", "1");
    struct Expect {
        const char* property;
        QVariant value;
    };
    struct Case {
        QStringList args;
        std::vector<Expect> settings;
    };
    // The expected records are in the order of the queue, not of the line: the last case gives
    // -pngAlpha first, and its record comes last. One option can make two records, as -denoiser
    // does, and two options can make one, as -ow and -oh do with a single QSize. "-denoiser=2" is
    // false because only 1 counts as true among the integers.
    const Case cases[] = {
        {{"-samples=100000"}, {{"snapshotSamples", 100000}}},
        {{"-samples", "1"}, {{"snapshotSamples", 1}}},
        {{"-denoiser=2"}, {{"snapshotDenoise", false}, {"snapshotDenoiseIntermediate", false}}},
        {{"-denoiser=YES"}, {{"snapshotDenoise", true}, {"snapshotDenoiseIntermediate", false}}},
        {{"-vq=Medium"}, {{"sequenceVideoPreset", 1}}},
        {{"-videoQuality=LOW"}, {{"sequenceVideoPreset", 2}}},
        {{"-ow=128", "-oh=16384"}, {{"snapshotRes", QSize(128, 16384)}}},
        {{"-pngAlpha=on", "-lc=0", "-autoExposure=true", "-antiFlicker=off"},
         {{"snapshotAutoExp", true},
          {"snapshotTemporal", false},
          {"snapshotLightCache", false},
          {"snapshotPngSaveAlpha", true}}},
    };
    for (const Case& c : cases) {
        app.reset();
        parsePrinting(c.args, kCommandLineContinue);
        // Has to be an ASSERT: the loop below indexes the queue by the number of expected settings
        // and must not run when the queue is shorter.
        ASSERT_EQ(app->tasks().records().size(), c.settings.size()) << c.args.join(' ').toStdString();
        for (size_t i = 0; i < c.settings.size(); ++i) {
            const auto& t = task<SetAppPropertyTaskInfo>(i);
            EXPECT_EQ(t.type, kTaskSetAppProperty);
            EXPECT_EQ(t.name, c.settings[i].property);
            EXPECT_EQ(t.value, c.settings[i].value) << c.settings[i].property;
        }
    }

    app.reset();
    // Characters around the range are tolerated: "x12-34y" is read as 12 to 34, which the job
    // further down confirms. Extra numbers are not, as the refused "0-5,8-9" and "1-3-5" show.
    parsePrinting({"-nt=0.25", "-frames=x12-34y"}, kCommandLineContinue);
    ASSERT_EQ(app->tasks().records().size(), 1u);  // no output file: no job
    const auto& threshold = task<SetRenderPropertyTaskInfo>(0);
    EXPECT_EQ(threshold.type, kTaskSetRenderProperty);
    EXPECT_EQ(threshold.name, "noise_threshold");
    // The kind stored in the variant is checked apart from the number, because toFloat() would
    // also convert a double and hide the difference. The cast to int lets the variant's own type
    // enum be compared with the QMetaType value.
    EXPECT_EQ(static_cast<int>(threshold.value.type()), QMetaType::Float);
    EXPECT_FLOAT_EQ(threshold.value.toFloat(), 0.25f);

    app.reset();
    consoleMode = false;  // a console run refuses a job without a scene
    const QString video = folder() + "/walk.MKV";
    // Half a size is only a warning: the run goes on, the lone width is dropped and no size record
    // is queued, so the job is record 0. The upper-case .MKV sends the path to videoFile and
    // leaves outputFile empty, with an element mask of 0.
    EXPECT_EQ(parsePrinting({"-o=" + video, "-frames=x12-34y", "-ow=640"}, kCommandLineContinue),
              "WARNING: Need both width and height. Using default size instead!\n");
    const auto& job = task<OfflineRenderTaskInfo>(0);
    EXPECT_EQ(QString::fromUtf8(job.videoFile.c_str()), video);
    EXPECT_TRUE(job.outputFile.empty());
    EXPECT_EQ(job.elementMask, 0u);
    EXPECT_EQ(job.startFrame, 12);
    EXPECT_EQ(job.endFrame, 34);

    // Both ends of the port range, to go with 0 and 65535, which are refused.
    for (const char* port : {"1", "65534"}) {
        app.reset();
        parsePrinting({QString("-linkPort=") + port}, kCommandLineContinue);
        EXPECT_EQ(app->appProps()->liveLinkPortOverride(), QString(port).toInt());
    }
}

// Options whose passes are not built yet are kept but named, so that an unchanged image is
// not taken for a fault of the command line; the ones that act stay silent.
TEST_F(CommandLine, OptionsWithoutEffectYetAreNamedOnce) {
    ScopedEnv env("NEBX_ENABLE_EXPERIMENTAL_FEATURES", "1");
    struct Case {
        QStringList args;
        std::string printed;
    };
    // The warning depends on the option being present, not on its value: -lc=0 and -antiFlicker=0
    // are named although they ask for the pass to be off.
    const Case cases[] = {
        {{"-lc=0"}, "WARNING: '-lightCache' has no effect yet: this build has no light cache\n"},
        // The noise threshold, the denoiser, auto exposure, motion blur and video output act:
        // no warning for them.
        {{"-nt=0.5", "-denoiser=1"}, ""},
        {{"-vq=low", "-mb=1", "-antiFlicker=0", "-autoExposure=1"},
         "WARNING: '-antiFlicker' has no effect yet: this build has no temporal denoising\n"},
        {{"-samples=4", "-pngAlpha=1", "-autoClose=0"}, ""},
    };
    for (const Case& c : cases) {
        app.reset();
        EXPECT_EQ(parsePrinting(c.args, kCommandLineContinue), c.printed) << c.args.join(' ').toStdString();
    }
    // A bad value still ends the parse with its own message before any warning.
    app.reset();
    // Values are judged before warnings are given, so a refused value for an option without effect
    // yields its error alone.
    const std::string out = parsePrinting({"-lc=maybe"}, kCommandLineError);
    EXPECT_EQ(out.find("has no effect"), std::string::npos) << out;
}

// The order of the queue is fixed by the parser and does not follow the command line. The line
// below gives the output first and the scene near the end; the queue still holds scene, changes
// file, camera, scene state, settings and then the job, behind everything queued for it.
TEST_F(CommandLine, QueuedRecordsFollowTheOptionOrder) {
    ScopedEnv env("NEBX_ENABLE_EXPERIMENTAL_FEATURES", "1");
    const QString scene = folder() + "/a.tsscene", changes = folder() + "/a.kestrix";
    testing::writeFile(scene.toStdString(), "");
    testing::writeFile(changes.toStdString(), "");
    parsePrinting({"-o=" + folder() + "/x.png", "-samples=5", "-ssName=Night", "-cam=Top", "-conf=" + changes,
                   "-s=" + scene, "-ow=256", "-oh=256"},
                  kCommandLineContinue);
    std::vector<int32_t> types, ids;
    for (const TaskPointer& t : app->tasks().records()) {
        types.push_back(t->type);
        ids.push_back(t->taskId);
    }
    // Eight options make seven records: -ow and -oh share one property record, and the samples
    // make the other.
    EXPECT_EQ(types,
              (std::vector<int32_t>{kTaskLoadScene, kTaskLoadConfig, kTaskSetCamera, kTaskSetSceneState,
                                    kTaskSetAppProperty, kTaskSetAppProperty, kTaskOfflineRender}));
    // Ids are handed out in queue order from 0, so here an id equals its record's position.
    EXPECT_EQ(ids, (std::vector<int32_t>{0, 1, 2, 3, 4, 5, 6}));
    EXPECT_EQ(task<SetCameraTaskInfo>(2).name, "Top");
    EXPECT_EQ(task<SetSceneStateTaskInfo>(3).name, "Night");
    EXPECT_TRUE(app->appProps()->skipHomeScreen());
}

// A plain argument counts as the scene wherever it stands, before or after the options, just like
// -sceneFile. A second scene is refused whichever way each was given, and the message names the
// second one.
TEST_F(CommandLine, APlainArgumentNamesTheSceneAndAConsoleJobNeedsOne) {
    ScopedEnv env("NEBX_ENABLE_EXPERIMENTAL_FEATURES", "1");
    const QString scene = folder() + "/a.tsscene", other = folder() + "/b.tsscene";
    const QString missing = folder() + "/missing.tsscene", out = "-o=" + folder() + "/x.png";
    testing::writeFile(scene.toStdString(), "");
    testing::writeFile(other.toStdString(), "");
    struct Case {
        bool console;
        QStringList args;
        CommandLineResult result;
        QString printed;
        QString loaded;  // the scene queued first; empty: no scene and no job queued
    };
    const Case cases[] = {
        {true, {scene, out, "-ow=128", "-oh=128"}, kCommandLineContinue, "", scene},
        {true, {"-ow=128", "-oh=128", scene, out}, kCommandLineContinue, "", scene},
        {true, {"-sceneFile=" + scene, out, "-ow=128", "-oh=128"}, kCommandLineContinue, "", scene},
        {true, {missing, out}, kCommandLineError, "ERROR: File does not exist: '" + missing + "'\n", ""},
        {true,
         {scene, other, out},
         kCommandLineError,
         "ERROR: More than one scene file given: '" + other + "'\n",
         ""},
        {true,
         {scene, "-s=" + other},
         kCommandLineError,
         "ERROR: More than one scene file given: '" + other + "'\n",
         ""},
        {true,
         {out, "-ow=128", "-oh=128"},
         kCommandLineError,
         "ERROR: No scene file given for the render job: give it as an argument or with "
         "-sceneFile=<filename>\n",
         ""},
        // A windowed run may get its scene later, from the user.
        {false, {out, "-ow=128", "-oh=128"}, kCommandLineContinue, "", ""},
    };
    for (const Case& c : cases) {
        consoleMode = c.console;
        app.reset();
        const std::string printed = parsePrinting(c.args, c.result);
        EXPECT_EQ(printed, c.printed.toStdString());
        std::vector<int32_t> types;
        for (const TaskPointer& t : app->tasks().records()) types.push_back(t->type);
        // The job has to be the last record, not just somewhere in the queue. The test for an
        // empty queue comes first because back() must not be called on an empty vector, which is
        // what the error cases leave.
        const bool jobQueued = !types.empty() && types.back() == kTaskOfflineRender;
        EXPECT_EQ(jobQueued, c.result == kCommandLineContinue) << c.args.join(' ').toStdString();
        // Covers the error cases and the windowed run without a scene: in neither may a scene load
        // be queued, even where a valid scene stood on the line ahead of the error.
        if (c.loaded.isEmpty()) {
            EXPECT_EQ(std::count(types.begin(), types.end(), kTaskLoadScene), 0);
            continue;
        }
        ASSERT_EQ(types.front(), kTaskLoadScene);
        EXPECT_EQ(task<LoadSceneTaskInfo>(0).path, c.loaded);
        EXPECT_EQ(std::count(types.begin(), types.end(), kTaskLoadScene), 1);
    }
}

// The names hold the bytes ff, fe and e9 in places where they are not valid UTF-8. An ordinary
// conversion to QString would replace them and the path would no longer lead to the file, so
// pathFromBytes() and pathToBytes() must carry them through unchanged, for the scene and for the
// output alike.
TEST_F(CommandLine, PathsKeepBytesThatAreNotUtf8) {
    ScopedEnv env("NEBX_ENABLE_EXPERIMENTAL_FEATURES", "1");
    const QByteArray dir = pathToBytes(folder()) + "/sc\xff\xfe";
    std::filesystem::create_directories(dir.toStdString());
    const QByteArray scene = dir + "/a\xe9.tsscene", out = dir + "/out\xe9.png";
    testing::writeFile(scene.toStdString(), "");
    parsePrinting({pathFromBytes(scene), "-o=" + pathFromBytes(out), "-ow=128", "-oh=128"},
                  kCommandLineContinue);
    // Scene, size and job: the job is therefore record 2.
    ASSERT_EQ(app->tasks().records().size(), 3u);
    EXPECT_EQ(pathToBytes(task<LoadSceneTaskInfo>(0).path), scene);
    const auto& job = task<OfflineRenderTaskInfo>(2);
    EXPECT_EQ(QByteArray(job.outputFile.c_str()), out);

    // The scene alone, as the whole command line.
    app.reset();
    parsePrinting({pathFromBytes(scene)}, kCommandLineContinue);
    ASSERT_EQ(app->tasks().records().size(), 1u);
    EXPECT_EQ(pathToBytes(task<LoadSceneTaskInfo>(0).path), scene);
}

// The selection keeps the order of the command line, 1 before 0, and does not sort it. The two
// ways to give a value, as the next word and after '=', are mixed on purpose, as are one and two
// dashes.
TEST_F(CommandLine, DevicesInOrderAndOnlyThoseTheMachineHas) {
    machine.adapters = {testing::fakeAdapter("nv"), testing::fakeAdapter("amd")};
    parsePrinting({"-d", "1", "--d=0"}, kCommandLineContinue);
    const auto& selection = app->deviceSelection();
    ASSERT_EQ(selection.count(), 2);
    EXPECT_EQ(selection[0], 1);
    EXPECT_EQ(selection[1], 0);

    // No integer, or an index past the list: the job would run on another device than the
    // one asked for.
    const QString two = ", expected 0 to 1, the indices -deviceList shows";
    struct Case {
        std::vector<DeviceInfo> adapters;
        QStringList args;
        QString message;
    };
    // The expected range follows the number of adapters: two give "0 to 1", one gives "0", none
    // gives a message of its own. The cases hold copies of the two-adapter list, so the loop can
    // overwrite machine.adapters without changing later cases.
    const Case cases[] = {
        {machine.adapters, {"-device=x"}, "ERROR: Invalid value for '--device'" + two},
        {machine.adapters, {"-d=-3"}, "ERROR: Invalid value for '--device'" + two},
        {machine.adapters, {"-d", "2"}, "ERROR: Invalid value for '--device'" + two},
        {machine.adapters, {"-d=1", "--device=5"}, "ERROR: Invalid value for '--device'" + two},
        {machine.adapters, {"-d="}, "ERROR: Invalid value for '--device'" + two},
        {machine.adapters, {"-d=0.5"}, "ERROR: Invalid value for '--device'" + two},
        {{testing::fakeAdapter("nv")},
         {"-device=99"},
         "ERROR: Invalid value for '--device', expected 0, the index -deviceList shows"},
        {{}, {"-d=0"}, "ERROR: Invalid value for '--device': no device was detected"},
    };
    for (const Case& c : cases) {
        // The adapters are replaced before the new application parses, because the index is
        // checked against the list of the machine at that time.
        machine.adapters = c.adapters;
        app.reset();
        EXPECT_EQ(parsePrinting(c.args, kCommandLineError), c.message.toStdString() + "\n");
    }
}

// Help and version stop the parse in either mode at the point where they stand. The device list
// does so only in console mode; a windowed run prints it and goes on reading.
TEST_F(CommandLine, HelpAndVersionEndEveryRunTheDeviceListAConsoleOne) {
    machine.adapters = {testing::fakeAdapter("nv")};
    const std::string version = versionText().toStdString() + "\n";
    const std::string devices =
        "Devices detected on the system:\n [#0] 1x \"Soft NV Adapter\" 8.00 GB, compatible\n";
    struct Case {
        const char* option;
        std::string printed;
    };
    for (const Case& c :
         {Case{"-help", usage("kestrix_console", false)}, Case{"-v", version}, Case{"-dl", devices}}) {
        app.reset();
        EXPECT_EQ(parsePrinting({c.option, "-d=1"}, kCommandLineDone), c.printed);
        EXPECT_EQ(app->deviceSelection().count(), 0);  // nothing after it was read
    }
    consoleMode = false;
    for (const Case& c : {Case{"-h", usage("kestrix", false)}, Case{"-version", version}}) {
        app.reset();
        EXPECT_EQ(parsePrinting({c.option, "-deviceList", "-d=0"}, kCommandLineDone), c.printed);
        EXPECT_EQ(app->deviceSelection().count(), 0);
    }
    // The window opens after the list.
    app.reset();
    // That the run goes on after the list is shown by -d=0 behind it: it is still read and selects
    // one device.
    EXPECT_EQ(parsePrinting({"-deviceList", "-d=0"}, kCommandLineContinue), devices);
    EXPECT_EQ(app->deviceSelection().count(), 1);
}

// Before the application exists: what the command line answers alone ends the run with its exit
// code, everything else goes on (-1) without a word; a job's errors wait for its log.
TEST_F(CommandLine, WhatTheCommandLineAnswersBeforeTheApplication) {
    consoleMode = false;
    // The blank before "-h" makes the last word of the split path look like a help request; the
    // call must recognise the whole line as a scene and return -1.
    const QString scene = folder() + "/my scene -h.tsscene";
    testing::writeFile(scene.toStdString(), "");
    const std::string version = versionText().toStdString() + "\n";
    struct Case {
        QStringList args;
        bool answerErrors;
        int exitCode;
        std::string out;
    };
    // An unknown option outweighs a help request on the same line: with answerErrors the result is
    // 2, without it -1 and no output, so the help is left unanswered as well. "-camera -h" is an
    // option lacking its value and does not print the help, while in "-camera=-h" the "-h" is the
    // value and the run goes on.
    const Case cases[] = {
        {{}, true, -1, ""},
        {{"-h"}, true, 0, usage("kestrix", false)},
        {{"-h"}, false, 0, usage("kestrix", false)},
        {{"--help", "-bogus=1"}, true, 2, "Unknown option 'bogus'.\n" + usage("kestrix", false)},
        {{"--help", "-bogus=1"}, false, -1, ""},
        {{"-version", "-camera=A"}, true, 0, version},
        {{"-camera", "-h"},
         true,
         2,
         "ERROR: No value given for '-camera': the argument after it, '-h', is an option\n"},
        {{"-camera", "-h"}, false, -1, ""},
        // Values are the application's to judge, and a scene path alone is no option.
        {{"-lp=0", "-v"}, true, 0, version},
        {{"-lp=0"}, true, -1, ""},
        {{"-camera=-h"}, true, -1, ""},
        {scene.split(' '), true, -1, ""},
    };
    for (const Case& c : cases) {
        QStringList arguments = c.args;
        // The function expects the program's name first in the arguments, but the joined line
        // without it, so the name is added to the list only.
        arguments.prepend("kestrix");
        CaptureStdout();
        const int exitCode = answerCommandLineAlone(arguments, c.args.join(' '), c.answerErrors);
        const std::string out = GetCapturedStdout();
        EXPECT_EQ(exitCode, c.exitCode) << c.args.join(' ').toStdString() << " " << c.answerErrors;
        EXPECT_EQ(out, c.out) << c.args.join(' ').toStdString() << " " << c.answerErrors;
    }
    // consoleMode is false here, yet the errors went to standard output: no box may be opened at
    // this early point.
    EXPECT_TRUE(recordedBoxes().empty());
}

// Without the option the preference follows consoleMode; an explicit value wins in both
// directions. "-autoclose" also shows that the case of an option's name does not matter.
TEST_F(CommandLine, AutoCloseDefaultsToConsoleMode) {
    ScopedEnv env("NEBX_ENABLE_EXPERIMENTAL_FEATURES", "1");
    struct Case {
        bool console;
        QStringList args;
        bool autoClose;
    };
    for (const Case& c : {Case{true, {"-q"}, true}, Case{false, {"-q"}, false},
                          Case{true, {"-autoClose=off"}, false}, Case{false, {"-autoclose=1"}, true}}) {
        consoleMode = c.console;
        app.reset();
        parsePrinting(c.args, kCommandLineContinue);
        EXPECT_EQ(app->appProps()->snapshotAutoClose(), c.autoClose) << c.args.join(' ').toStdString();
    }
    app.reset();
    // The default must not depend on the experimental switch: a console run closes by itself with
    // the render-job options unavailable too.
    ScopedEnv off("NEBX_ENABLE_EXPERIMENTAL_FEATURES", nullptr);
    consoleMode = true;
    parsePrinting({"-q"}, kCommandLineContinue);
    EXPECT_TRUE(app->appProps()->snapshotAutoClose());
}

TEST_F(CommandLine, SwitchesThatSetPreferences) {
    ScopedEnv env("NEBX_ENABLE_EXPERIMENTAL_FEATURES", "1");
    consoleMode = false;
    parsePrinting({"-headless", "-noStartupScene"}, kCommandLineContinue);
    EXPECT_TRUE(app->appProps()->headless());
    EXPECT_TRUE(app->appProps()->skipHomeScreen());
    // Options were read and -quiet was not among them, so the status output is on; the second half
    // adds -quiet and expects it off.
    EXPECT_TRUE(app->appProps()->consoleStatusEnabled());
    EXPECT_FALSE(app->appProps()->featureTestMode());

    app.reset();
    parsePrinting({"-featureTestMode", "-quiet"}, kCommandLineContinue);
    EXPECT_TRUE(app->appProps()->featureTestMode());
    EXPECT_TRUE(app->appProps()->skipHomeScreen());
    // Set by the first parse, the preference must not reach the new application.
    EXPECT_FALSE(app->appProps()->headless());
    EXPECT_FALSE(app->appProps()->consoleStatusEnabled());
}

// In a windowed run a bad value is reported in the box alone, and nothing is printed. For an
// unknown option the output is split: the message goes into the box and the usage still goes to
// standard output.
TEST_F(CommandLine, ErrorsInAWindowedRunShowAnAlertBox) {
    consoleMode = false;
    EXPECT_EQ(parsePrinting({"-camera="}, kCommandLineError), "");
    ASSERT_EQ(recordedBoxes().size(), 1u);
    EXPECT_EQ(recordedBoxes()[0].title, "Command line error");
    EXPECT_EQ(recordedBoxes()[0].text, "ERROR: No camera name given for '--camera'");
    EXPECT_EQ(recordedBoxes()[0].kind, AppMessageKind::Alert);
    EXPECT_EQ(recordedBoxes()[0].buttons, kButtonOk);

    app.reset();
    // The recorded boxes are not part of the application and survive its reset, so they are
    // cleared by hand before the next count.
    recordedBoxes().clear();
    EXPECT_EQ(parsePrinting({"-bogus"}, kCommandLineError), usage("kestrix", false));
    ASSERT_EQ(recordedBoxes().size(), 1u);
    EXPECT_EQ(recordedBoxes()[0].text, "Unknown option 'bogus'.");
}

// The log that cannot be where the manual puts it is named at the start, with where it went.
TEST_F(CommandLine, ALogThatCannotBeInTheDataFolderIsNamedWithWhereItIs) {
    std::filesystem::create_directories(logPath());  // a folder where the file should be
    std::string temp;
    // Everything below is built from this path, both the expected messages and the folder that
    // blocks the log, so the test cannot go on without it.
    ASSERT_EQ(kxos::privateTempFolder(temp), 0);
    const std::string text = "The log file " + logPath() + " cannot be written (Is a directory): ";
    // A console run, which has no Debug Log window and shows warnings only once a scene loads,
    // prints it on the terminal.
    struct Case {
        bool console;
        bool tempBlocked;
        std::string where;
    };
    // The order matters. A case with tempBlocked leaves a folder in place of the fallback log file
    // until the loop has ended, so the cases that need this file to be writable have to come
    // first.
    for (const Case& c :
         {Case{false, false, "the log is written to " + temp + "/debug_log.txt"},
          Case{true, false, "the log is written to " + temp + "/debug_log.txt"},
          Case{false, true, "no log file could be opened; the log is only in the Debug Log window"},
          Case{true, true, "no log file could be opened"}}) {
        SCOPED_TRACE(c.where + (c.console ? " (console)" : ""));
        if (c.tempBlocked) {
            // The earlier cases wrote a log file at this path, and a folder cannot be created over
            // a file. In the second blocked case the call removes the empty folder left by the
            // first.
            std::filesystem::remove(temp + "/debug_log.txt");
            std::filesystem::create_directories(temp + "/debug_log.txt");
        }
        consoleMode = c.console;
        CaptureStdout();
        makeApp();
        // A windowed run prints nothing; its user finds the same sentence in the log records,
        // where it starts with "Warning: " and ends in a line-break tag.
        EXPECT_EQ(GetCapturedStdout(), c.console ? "WARNING: " + text + c.where + ".\n" : "");
        const std::string& records = app->log().state.records;
        EXPECT_NE(records.find("Warning: " + text + c.where + ".<br>"), std::string::npos) << records;
        EXPECT_EQ(app->log().file.isOpen(), !c.tempBlocked);
        // Ends the use of the records reference above and lets go of the log file before the next
        // case replaces it with a folder.
        app.reset();
    }
    std::filesystem::remove_all(temp + "/debug_log.txt");
    // Where it can be written, nothing is said.
    std::filesystem::remove(logPath());
    makeApp();
    EXPECT_EQ(app->log().state.records.find("cannot be written"), std::string::npos);
    EXPECT_EQ(app->log().file.path(), logPath());
}

TEST_F(CommandLine, DebugLogFileMovesTheLogOnlyWhenTheFileCanBeWritten) {
    makeApp();
    logInfo("before the switch");
    // The folders "logs" and "deeper" are not created by the test, so the switch has to make them
    // before it opens the file.
    const std::string moved = home.path("tmp") + "/logs/deeper/mine.txt";
    parsePrinting({"-dLog=" + QString::fromStdString(moved)}, kCommandLineContinue);
    logInfo("after the switch");
    EXPECT_EQ(app->log().file.path(), moved);

    // A path under a file cannot be created: the log stays where it is.
    const std::string blocked = home.path("tmp") + "/plain";
    testing::writeFile(blocked, "x");
    // The path that fails is given in the process arguments, while the line passed to the parse
    // holds just "x". The warning expected at the end names the path from the arguments, so these
    // are what the options are read from.
    app->setProcessArguments({"kestrix", "-debugLogFile", QString::fromStdString(blocked + "/log.txt")});
    CaptureStdout();
    // A log file that cannot be had does not stop the run: the result is to continue, with a
    // warning in the log that is still open.
    EXPECT_EQ(app->parseCommandLine("-debugLogFile x"), kCommandLineContinue);
    // The text is dropped, but the call is needed to end the capture that was started above.
    GetCapturedStdout();
    logInfo("still here");
    app.reset();

    // Both files are read after the application is gone. Lines stay where they were written: the
    // switch does not copy earlier ones into the new file, nor do later ones still reach the old
    // file.
    const std::string first = readFile(logPath()), second = readFile(moved);
    EXPECT_NE(first.find("before the switch"), std::string::npos);
    EXPECT_EQ(first.find("after the switch"), std::string::npos);
    EXPECT_NE(second.find("after the switch"), std::string::npos);
    EXPECT_NE(second.find("still here"), std::string::npos);
    EXPECT_EQ(second.find("before the switch"), std::string::npos);
    // The file that could not be had is named, with the one the log stays in.
    EXPECT_NE(second.find("[Wrn] The debug log file " + blocked + "/log.txt cannot be written (" +
                          systemErrorText(ENOTDIR) + "): the log stays in " + moved + "\n"),
              std::string::npos)
        << second;
}

// An id set beforehand is kept and does not move the counter: after the 7 the next record gets 0,
// not 8. The render job made with -1 takes the counter's next number, 1, and is marked as queued
// when it is added.
TEST_F(CommandLine, QueuedIdsComeFromTheCounterUnlessGiven) {
    makeApp();
    auto given = std::make_shared<SetCameraTaskInfo>("A");
    given->taskId = 7;
    app->enqueueTask(given);
    app->enqueueTask(std::make_shared<SetCameraTaskInfo>("B"));
    app->enqueueTask(std::make_shared<OfflineRenderTaskInfo>(-1));
    ASSERT_EQ(app->tasks().records().size(), 3u);
    EXPECT_EQ(app->tasks().records()[0]->taskId, 7);
    EXPECT_EQ(app->tasks().records()[1]->taskId, 0);
    EXPECT_EQ(app->tasks().records()[2]->taskId, 1);
    EXPECT_EQ(task<OfflineRenderTaskInfo>(2).state, kOfflineQueued);
}

}  // namespace
}  // namespace kestrix
