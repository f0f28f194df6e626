/*
 * Renders scenes as tests and compares their images with references kept on disk. loadList or
 * startFolder fills the table of tests. After that the caller runs step once a frame: it waits
 * until the current test has enough samples, evaluates it, appends to the results file and hands
 * out the paths of the next one. The counters samples, loadTime and memory are only read during a
 * run, so the caller must keep them current. A list run ends in exitProcess, while a folder run
 * ends in writeSummary, which resets the state but keeps the totals that statusText shows.
 */
#include "src/app/test_runner.h"

#include <rapidjson/document.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QByteArray>
#include <QList>
#include <QProcess>
#include <QStringList>
#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "platform/os/text_escape.h"
#include "sdkutils/base/files.h"
#include "sdkutils/base/paths.h"
#include "sdkutils/log/log.h"

namespace kestrix {

namespace {

using TsUtils::CharString;

// Bytes read from each file per round in filesEqual; two buffers of this size are held during a
// comparison.
constexpr size_t kCompareBlock = 1048576;
// A test list is a few kilobytes; anything near this is not one.
constexpr int64_t kMaxListBytes = 64ll << 20;
// Bounds the climb in scanFolder even where joining ".." keeps giving a new path text, so that
// neither an unchanged path nor "/" would end it.
constexpr int kMaxConfigSearchSteps = 20;
// The start folder has depth 0. A folder at depth 64 still has its own scenes taken, but its
// sub-folders are not entered.
constexpr int32_t kMaxFolderDepth = 64;
// A test's sample counts stay within the command line's limit (100 times 1000).
constexpr double kMaxSamplesMult = 1000.0;

CharString join(const CharString& directory, const char* path) {
    return TsUtils::joinPath(directory.c_str(), path);
}

// Appends to text, so the caller passes an empty string. On false, text may hold part of the file
// and must not be used. A file of exactly kMaxListBytes is still accepted.
bool readWholeFile(const char* path, std::string& text) {
    FILE* f = TsUtils::fopenUtf8(path, "rb");
    if (!f) return false;
    char buffer[65536];
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0) {
        text.append(buffer, n);
        if (static_cast<int64_t>(text.size()) > kMaxListBytes) {
            std::fclose(f);
            return false;
        }
    }
    // fread returns 0 both at the end of the file and on an error; only ferror tells a whole file
    // from a broken read.
    const bool ok = !std::ferror(f);
    std::fclose(f);
    return ok;
}

// The string member, or "" when absent or of another type.
const char* memberText(const rapidjson::Value& object, const char* name) {
    auto it = object.FindMember(name);
    // The text belongs to the parsed document, so it may be used only while that document is alive
    // and unchanged.
    return it != object.MemberEnd() && it->value.IsString() ? it->value.GetString() : "";
}

bool endsWith(const QByteArray& line, const char* suffix) { return line.endsWith(suffix); }

// Gives the number at the front of a tool line: "12 pixels are different" gives "12". A line
// without a blank comes back whole, and an empty one stays empty.
QByteArray firstWord(const QByteArray& line) {
    const QByteArray trimmed = line.trimmed();
    const int blank = trimmed.indexOf(' ');
    return blank < 0 ? trimmed : trimmed.left(blank);
}

// The scene path with the text after its last "." replaced.
CharString withExtension(const CharString& path, const char* extension) {
    std::string s(path.view());
    const size_t dot = s.rfind('.');
    // A dot before the last slash belongs to a folder name: "/a.b/scene" becomes "/a.b/scene.png",
    // while "/a/car.tsscene" becomes "/a/car.png".
    const size_t slash = s.find_last_of("/\\");
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash))
        return CharString(s + "." + extension);
    return CharString(s.substr(0, dot + 1) + extension);
}

CharString fileStem(const CharString& path) {
    std::string name(TsUtils::getFileName(path.c_str()).view());
    const size_t dot = name.rfind('.');
    // Only the last extension goes: "a.b.tsscene" gives "a.b".
    if (dot != std::string::npos) name.resize(dot);
    return CharString(name);
}

}  // namespace

bool filesEqual(const char* a, const char* b) {
    if (!a || !b) return false;
    // Equal paths are answered before anything is opened.
    if (kxos::asciiCaseCompare(a, b) == 0) return true;
    FILE* fa = TsUtils::fopenUtf8(a, "rb");
    if (!fa) return false;
    FILE* fb = TsUtils::fopenUtf8(b, "rb");
    if (!fb) {
        std::fclose(fa);
        return false;
    }
    std::vector<char> ba(kCompareBlock), bb(kCompareBlock);
    bool equal = true;
    for (;;) {
        const size_t na = std::fread(ba.data(), 1, kCompareBlock, fa);
        const size_t nb = std::fread(bb.data(), 1, kCompareBlock, fb);
        // fread fills the block unless the file ends or fails, so different counts mean different
        // files. The counts are tested first, as memcmp may look only at bytes that were read in
        // both.
        if (na != nb || std::memcmp(ba.data(), bb.data(), na) != 0) {
            equal = false;
            break;
        }
        // A short block ends both files, since the counts are equal here. Files of exactly one
        // block take a second round that reads 0 bytes from each and ends here.
        if (na < kCompareBlock) {
            // A read error is not an equal end.
            equal = !std::ferror(fa) && !std::ferror(fb);
            break;
        }
    }
    std::fclose(fa);
    std::fclose(fb);
    return equal;
}

CharString memoryText(int64_t bytes) {
    char text[64];
    const double b = static_cast<double>(bytes);
    // The limits are not all at the round value: 1073741824 bytes still shows as "1024.00 M",
    // 1048576 as "1.00 M", 1025 as "1.00 K" and 1024 as plain "1024.00". A negative count falls
    // into the branch without a unit.
    if (bytes >= 1073741825)
        std::snprintf(text, sizeof text, "%.2lf%s", b / 1073741824.0, " G");
    else if (bytes >= 1048576)
        std::snprintf(text, sizeof text, "%.2lf%s", b / 1048576.0, " M");
    else if (bytes < 1025)
        std::snprintf(text, sizeof text, "%.2lf%s", b, "");
    else
        std::snprintf(text, sizeof text, "%.2lf%s", b / 1024.0, " K");
    return CharString(text);
}

CharString findDiffTool(const char* folder, const char* fallbackFolder) {
    auto toolIn = [](const CharString& dir) -> CharString {
        for (const char* name : {"perceptualdiff.exe", "perceptualdiff"}) {
            const CharString path = TsUtils::joinPath(dir.c_str(), name);
            // A folder that happens to bear the tool's name is passed over, and the search goes
            // on.
            if (TsUtils::fileExists(path.c_str()) && !TsUtils::isDirectory(path.c_str())) return path;
        }
        return {};
    };
    CharString dir = TsUtils::normalizePath(folder);
    // Relative run folders are made absolute: the tool's path is handed to a process.
    if (!dir.empty() && TsUtils::isRelativePath(dir.c_str())) {
        // With a null buffer getcwd allocates the text itself, so it must be released with free.
        // If it fails, the walk goes on with the relative path.
        char* cwd = ::getcwd(nullptr, 0);
        if (cwd) {
            dir = TsUtils::joinPath(cwd, dir.c_str());
            std::free(cwd);
        }
    }
    while (!dir.empty()) {
        CharString found = toolIn(dir);
        if (!found.empty()) return found;
        const CharString parent = TsUtils::getFileDirectory(dir.c_str());
        // Ends the climb at a root that is its own parent or at a path with no folder part left;
        // without this the loop would not end there.
        if (parent == dir || parent.empty()) break;
        dir = parent;
    }
    // Only the fallback folder itself is searched, not its parents.
    if (fallbackFolder && *fallbackFolder) return toolIn(CharString(fallbackFolder));
    return {};
}

TestRunner::TestRunner() : tests(-1), groups(-1) {
    // A caller may put in a function that returns, so step brings its state in order before
    // calling it.
    exitProcess = [](int code) { std::exit(code); };
}

// Leaves alone current, samples, lastScene, core, listFolder, the tool's path and the finished
// totals. loadList therefore relies on its caller to set current to -1, and writeSummary can reset
// while the totals stay on display.
void TestRunner::reset() {
    active = false;
    refusedList = false;
    refusal.clear();
    m_loadFailed = false;
    m_resultsLost = false;
    mode = 0;
    basePath = CharString();
    resultsPath = CharString();
    // With a samples_mult of 1, the frame rate is taken over the 75 samples from 25 to 100.
    fpsStartSamples = 25;
    fpsEndSamples = 100;
    forceReload = false;
    tests.clear();
    groups.clear();
}

bool TestRunner::loadList(const char* listFile) {
    // Done before the file is read, so even a file that turns out to be no test list ends the run
    // that was active.
    reset();
    // Every .kestrix file opened is offered here first, and most are scene-changes files: one
    // that cannot be read or parsed is left to their reader, which names the fault, rather than
    // reported as a broken test list the user never asked for.
    std::string text;
    if (!readWholeFile(listFile, text)) return false;
    rapidjson::Document doc;
    doc.Parse(text.data(), text.size());
    if (doc.HasParseError() || !doc.IsObject()) return false;
    auto testsIt = doc.FindMember("tests");
    if (testsIt == doc.MemberEnd() || !testsIt->value.IsObject()) return false;
    const rapidjson::Value& list = testsIt->value;
    basePath = CharString(memberText(list, "base_path"));
    // Scenes are found below base_path, but the results file, the changes files and the images all
    // lie relative to the list's own folder.
    listFolder = TsUtils::getFileDirectory(listFile);
    const char* results = memberText(list, "results_file");
    resultsPath = *results ? join(listFolder, results) : CharString();
    auto reload = list.FindMember("force_reload");
    // A force_reload that is not a JSON boolean, such as 1 or "true", counts as false.
    forceReload = reload != list.MemberEnd() && reload->value.IsBool() && reload->value.GetBool();
    auto cases = list.FindMember("test_cases");
    std::string fault;
    // Each name's test: what it renders and to how many samples.
    std::map<std::string, std::string, std::less<>> names;
    if (cases != list.MemberEnd() && cases->value.IsArray()) {
        for (const rapidjson::Value& c : cases->value.GetArray()) {
            // Entries that are no objects are skipped without a fault and do not count as tests.
            if (!c.IsObject()) continue;
            TestCase test;
            test.name = CharString(memberText(c, "name"));
            test.scenePath = join(basePath, memberText(c, "tsscene"));
            const char* nebx = memberText(c, "nebx");
            test.configPath = *nebx ? join(listFolder, nebx) : CharString();
            auto mult = c.FindMember("samples_mult");
            if (mult != c.MemberEnd() && mult->value.IsNumber()) {
                // A count past the int range read as a negative one: the test was taken at
                // once, with a frame rate of billions.
                const double m = mult->value.GetDouble();
                // Only the first fault is kept, and the loop still runs to its end, because the
                // number of tests decides below whether the file is a test list at all. The top
                // value, 1000, asks for 100 * 1000 = 100000 samples.
                if (fault.empty() && !(m > 0.0 && m <= kMaxSamplesMult)) {
                    char text[160];
                    std::snprintf(text, sizeof text, "': samples_mult %g is not above 0 and at most %g", m,
                                  kMaxSamplesMult);
                    fault = "test '" + std::string(test.name.view()) + text;
                }
                test.samplesMult = static_cast<float>(m);
            }
            // The images are named after the test in the list's folder: a name with a folder in
            // it wrote elsewhere, and the temporary's name made its reference the temporary.
            const std::string_view name = test.name.view();
            if (fault.empty() && (name.empty() || name == "." || name == ".." || name == "__tmp" ||
                                  name.find_first_of("/\\") != std::string_view::npos))
                fault = "test '" + std::string(name) +
                        "': the name is no file name of the list's folder (one without '/', not empty, "
                        "not '__tmp')";
            // Two tests of one name take one reference: another test of the name (another scene,
            // changes file or sample count) would be compared with the first one's image.
            const std::string rendered = std::string(test.scenePath.view()) + '\n' +
                                         std::string(test.configPath.view()) + '\n' +
                                         std::to_string(test.samplesMult);
            // emplace leaves an existing entry as it is, so named->second is what the first test
            // of this name renders. A repeat with the same scene, changes file and multiplier is
            // allowed and shares the reference.
            const auto [named, first] = names.emplace(name, rendered);
            if (fault.empty() && !first && named->second != rendered)
                fault = "test '" + std::string(name) + "': another test of the list has this name";
            // Must stay the last step of the loop: name is a view into test.name, which the move
            // gives away.
            tests.add(std::move(test));
        }
    }
    // A changed image is kept as "<name> CHANGED.png": a test of that name would have its
    // reference replaced by the other's changed image, and deleted when the other passes.
    constexpr std::string_view kChanged = " CHANGED";
    for (const auto& entry : names) {
        if (!fault.empty()) break;
        const std::string& name = entry.first;
        // With tests "car" and "car CHANGED" the second is refused. The size test is strict, so a
        // test named just " CHANGED" has no shorter name to clash with.
        if (name.size() > kChanged.size() &&
            name.compare(name.size() - kChanged.size(), kChanged.size(), kChanged) == 0 &&
            names.count(std::string_view(name).substr(0, name.size() - kChanged.size())))
            fault = "test '" + name + "': its reference is the changed image of test '" +
                    name.substr(0, name.size() - kChanged.size()) + "'";
    }
    // Decided before the fault is looked at: a file that lacks a base path, a results file or
    // tests is not taken for a test list, and its faults go unreported.
    active = !basePath.empty() && !resultsPath.empty() && tests.count() > 0;
    mode = 0;
    if (active && !fault.empty()) {
        // A test list beyond doubt: told why it does not run, not read as scene changes.
        logError("Test list %s cannot run: %s", listFile, fault.c_str());
        refusedList = true;
        refusal = fault;
        active = false;
    }
    return active;
}

void TestRunner::startFolder(TestRunnerCore* runCore, const char* folder, bool amd) {
    core = runCore;
    amdInUse = amd;
    if (core) core->resetState(false);
    runTimer.restart(1);
    finished = false;
    // reset clears the mode, the paths and both tables, so it has to come before they are filled
    // below.
    reset();
    mode = 1;
    basePath = TsUtils::normalizePath(folder);
    listFolder = basePath;
    resultsPath = join(basePath, "test_results.txt");
    scanFolder(basePath.c_str(), "", -1, 0);
    active = tests.count() > 0;
    lastScene = CharString();
    // -1 makes the first step create the results file instead of evaluating a test.
    current = -1;
    samples = 0;
    diffToolPath = findDiffTool(basePath.c_str(), toolFallbackFolder.c_str());
}

// Takes the changes file for the folder's scenes in this order: its own test_cfg.nebx, the one
// handed down by the enclosing folder, then the nearest one found while climbing the parents.
// Recurses into sub-folders, handing down the choice.
void TestRunner::scanFolder(const char* folder, const char* inheritedConfig, int32_t parent, int32_t depth) {
    const CharString folderPath(folder);
    CharString config = join(folderPath, "test_cfg.nebx");
    if (!TsUtils::fileExists(config.c_str())) {
        config = CharString();
        if (*inheritedConfig && TsUtils::fileExists(inheritedConfig)) {
            config = CharString(inheritedConfig);
        } else {
            CharString dir = folderPath;
            for (int i = 0; i < kMaxConfigSearchSteps; ++i) {
                const CharString up = join(dir, "..");
                if (up == dir || up.empty()) break;
                dir = up;
                const CharString candidate = join(dir, "test_cfg.nebx");
                if (TsUtils::fileExists(candidate.c_str())) {
                    config = candidate;
                    break;
                }
                // The root's own candidate has been tried by now, so there is nowhere further to
                // climb.
                if (dir == "/") break;
            }
        }
    }

    TsUtils::FileList entries(join(folderPath, "*").c_str());
    // The sorted order is the order in which the tests run and appear in the results.
    entries.sort();
    if (entries.count() == 0) return;
    TestGroup newGroup;
    newGroup.folder = folderPath;
    newGroup.parent = parent;
    newGroup.depth = depth;
    // Added before any sub-folder is scanned, so a parent has a lower index than its children.
    // groups[0] is thus the start folder, and the summary can print the tree by walking the table
    // once.
    const int32_t group = groups.add(std::move(newGroup));
    if (group < 0) return;
    bool keptSubGroup = false;
    for (int32_t i = 0; i < entries.count(); ++i) {
        const char* entry = entries.at(i);
        if (!entry) continue;
        const CharString extension = TsUtils::getFileExtension(entry);
        // Only entries without an extension are considered as folders. lstat looks at the entry
        // itself, so a link is not followed.
        if (extension.empty()) {
            // A link to a folder may lead back up the tree: only real sub-folders are scanned,
            // and not deeper than any suite goes.
            struct stat st {};
            if (::lstat(entry, &st) != 0 || !S_ISDIR(st.st_mode) || depth >= kMaxFolderDepth) continue;
            // The count before and after shows whether the scan left a group behind; an empty
            // sub-folder removes its own again.
            const int32_t before = groups.count();
            scanFolder(entry, config.c_str(), group, depth + 1);
            keptSubGroup = keptSubGroup || groups.count() > before;
        } else if (kxos::asciiCaseCompare(extension.c_str(), "tsscene") == 0) {
            TestCase test;
            test.name = TsUtils::getFileName(entry);
            test.scenePath = CharString(entry);
            test.configPath = config;
            test.group = group;
            const int32_t index = tests.add(std::move(test));
            // The group is reached by index each time, because the recursion adds to the table,
            // and a reference kept across it would rely on the elements staying in place.
            if (index >= 0) groups[group].tests.push_back(index);
        }
    }
    // The groups of sub-folders come after this one, so an empty group is still the last.
    if (groups[group].tests.empty() && !keptSubGroup && group == groups.count() - 1) groups.remove(group);
}

// The flag stays set until reset, so one failed write is enough to turn a list run's exit code
// into 1.
void TestRunner::noteResultsLost() {
    if (!m_resultsLost) logError("Cannot write the test results file %s", resultsPath.c_str());
    m_resultsLost = true;
}

void TestRunner::appendResults(const char* format, ...) {
    // Opened and closed for each call, so the lines of finished tests are handed over even if a
    // later scene ends the process.
    FILE* f = TsUtils::fopenUtf8(resultsPath.c_str(), "ab");
    if (!f) {
        noteResultsLost();
        return;
    }
    va_list args;
    va_start(args, format);
    std::vfprintf(f, format, args);
    va_end(args);
    // Text still in the buffer is written by fclose, so a full disk may show only here.
    if (std::fclose(f) != 0) noteResultsLost();
}

// Returning with the paths untouched means there is nothing to load, so the caller should pass
// them in empty. samples is not set back here: the caller must restart it for each test, or the
// next one would be judged at once on the old count.
void TestRunner::step(CharString& scenePath, CharString& configPath) {
    if (!active) return;
    // A failed load skips the wait, as its samples would never arrive.
    if (current != -1 && !m_loadFailed) {
        if (mode == 1 && samples < minSamples) return;
        if (mode == 0 && samples < fpsEnd) return;
    }
    // Reached only when the run moves on to another test, not in the frames spent waiting.
    if (core) core->setTestMode(mode == 0 ? 2 : 1);

    if (current == -1) {
        // "wb" drops the results of an earlier run; everything after this header is appended.
        if (FILE* f = TsUtils::fopenUtf8(resultsPath.c_str(), "wb")) {
            if (mode == 0) {
                std::fputs("Test, load (s.), Mem. (GBs), FPS\n", f);
            } else {
                const std::time_t now = std::time(nullptr);
                std::tm local{};
                ::localtime_r(&now, &local);
                std::fprintf(f, "Running tests on %d-%02d-%02d %02d:%02d:%02d\n", local.tm_year + 1900,
                             local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec);
            }
            if (std::fclose(f) != 0) noteResultsLost();
        } else {
            noteResultsLost();
        }
    } else if (current < tests.count()) {
        TestCase& test = tests[current];
        // The core still holds the image of the scene before: none of it may be saved.
        TestRunnerCore* const imageSource = core;
        // A null core sends both evaluate functions down their path without an image, so the test
        // fails. The pointer is put back on every way out.
        if (m_loadFailed) core = nullptr;
        if (mode == 0) {
            evaluateListTest(test);
            if (current == tests.count() - 1) {
                // elapsed(1) counts milliseconds, while elapsed(2), used elsewhere, counts
                // microseconds. 125000 gives 125 seconds, printed as 2 minutes and 5 seconds.
                const int64_t seconds = runTimer.elapsed(1) / 1000;
                appendResults("Tests ran for %d minute(s) %d second(s) !\n", static_cast<int>(seconds / 60),
                              static_cast<int>(seconds % 60));
                // Nothing may step again while the process winds down.
                active = false;
                core = imageSource;
                m_loadFailed = false;
                exitProcess(m_resultsLost ? 1 : 0);
                return;
            }
        } else {
            evaluateFolderTest(test);
        }
        core = imageSource;
        m_loadFailed = false;
    }

    ++current;
    if (mode == 0 && current < tests.count()) {
        // The casts cut off the fraction: a multiplier of 0.5 gives a start of 12 (from 12.5) and
        // an end of 50.
        fpsStart = static_cast<int32_t>(static_cast<float>(fpsStartSamples) * tests[current].samplesMult);
        fpsEnd = static_cast<int32_t>(static_cast<float>(fpsEndSamples) * tests[current].samplesMult);
    }
    // writeSummary resets the runner, so active is false from here on and later calls do nothing.
    if (mode == 1 && current >= tests.count()) {
        writeSummary();
        return;
    }
    if (current >= tests.count()) return;
    const TestCase& next = tests[current];
    // Consecutive tests of one scene that differ only in their changes file get a new configPath
    // but no new scenePath, which spares the reload.
    if (!(next.scenePath == lastScene) || forceReload) {
        lastScene = next.scenePath;
        scenePath = next.scenePath;
    }
    configPath = next.configPath;
}

// Without a reference the present image becomes one and the test counts as generated. Otherwise
// the image goes to a temporary file first, so a reference is not overwritten in a list run.
void TestRunner::evaluateListTest(TestCase& test) {
    std::string base(test.name.view());
    const CharString reference = join(listFolder, (base + ".png").c_str());
    const CharString changed = join(listFolder, (base + " CHANGED.png").c_str());
    const CharString temporary = join(listFolder, "__tmp.png");
    if (TsUtils::fileExists(reference.c_str())) {
        if (core && core->saveOutput(temporary.c_str())) {
            if (filesEqual(reference.c_str(), temporary.c_str())) {
                test.status = kTestPassed;
                TsUtils::deleteFile(temporary.c_str());
                // Removes the changed image that an earlier failing run may have left.
                TsUtils::deleteFile(changed.c_str());
            } else {
                TsUtils::moveFile(temporary.c_str(), changed.c_str());
                test.status = kTestFailed;
            }
        } else {
            // No image to compare is a change, never a pass.
            test.status = kTestFailed;
        }
    } else {
        test.status = core && core->saveOutput(reference.c_str()) ? kTestGenerated : kTestFailed;
    }
    const double seconds = static_cast<double>(fpsTimer.elapsed(2)) / 1e6;
    // A scene that did not load rendered no samples: no rate, rather than a negative one.
    const double fps =
        seconds > 0.0 && samples > fpsStart ? static_cast<double>(samples - fpsStart) / seconds : 0.0;
    // The mark covers each kind of failure: a different image, one that could not be saved and a
    // scene that did not load.
    appendResults("%s, %.1f, %s, %.2f%s\n", test.name.c_str(), static_cast<double>(loadTime),
                  memoryText(memory).c_str(), fps, test.status == kTestFailed ? ", CHANGE" : "");
}

void TestRunner::evaluateFolderTest(TestCase& test) {
    const CharString folder = TsUtils::getFileDirectory(test.scenePath.c_str());
    const CharString reference = withExtension(test.scenePath, "png");
    // Not another test's reference: a scene named __tmp had its temporary as its reference,
    // passed without a comparison and lost it.
    CharString temporary = join(folder, "__tmp.png");
    // Tries __tmp.png, __tmp1.png and so on until no test has that path as its reference. With
    // scenes __tmp and __tmp1 in the folder it settles on __tmp2.png. The loop ends because the
    // tests are finite in number.
    for (int n = 1;
         std::any_of(tests.begin(), tests.end(),
                     [&](const TestCase& t) { return withExtension(t.scenePath, "png") == temporary; });
         ++n)
        temporary = join(folder, ("__tmp" + std::to_string(n) + ".png").c_str());
    const CharString failedImage =
        join(folder, (std::string(fileStem(test.scenePath).view()) + ".FAILED.png").c_str());

    if (!TsUtils::fileExists(reference.c_str())) {
        test.status = core && core->saveOutput(reference.c_str()) ? kTestGenerated : kTestFailed;
    } else if (!core || !core->saveOutput(temporary.c_str())) {
        // Without an image there is nothing to accept.
        test.status = kTestFailed;
    } else if (filesEqual(reference.c_str(), temporary.c_str())) {
        test.status = kTestPassed;
        TsUtils::deleteFile(temporary.c_str());
        TsUtils::deleteFile(failedImage.c_str());
    } else {
        // A size that cannot be read gives a ratio of 0, which lies outside the accepted range
        // below.
        const int64_t tempSize = TsUtils::getFileSize(temporary.c_str());
        const int64_t refSize = TsUtils::getFileSize(reference.c_str());
        test.sizeRatio =
            tempSize >= 0 && refSize > 0 ? static_cast<float>(tempSize) / static_cast<float>(refSize) : 0.0f;
        bool accepted;
        // Images that differ in bytes get a second chance. Normally the tool decides, and with no
        // tool found the test fails. With amdInUse only the file sizes count: 101000 against
        // 100000 bytes gives 1.01 and is accepted, 97000 gives 0.97 and fails.
        if (!amdInUse)
            accepted = !diffToolPath.empty() && runDiffTool(test, reference.c_str(), temporary.c_str());
        else
            accepted = test.sizeRatio > 0.98f && test.sizeRatio < 1.02f;
        if (accepted) {
            // The accepted image replaces the reference, so the next run is compared with this
            // one.
            TsUtils::moveFile(temporary.c_str(), reference.c_str());
            TsUtils::deleteFile(failedImage.c_str());
            test.status = kTestRegenerated;
        } else {
            TsUtils::moveFile(temporary.c_str(), failedImage.c_str());
            test.status = kTestFailed;
        }
    }

    // Counts the test in its own group and in every enclosing one, so groups[0] holds the totals
    // of the whole run.
    for (int32_t g = test.group; g >= 0 && g < groups.count(); g = groups[g].parent) {
        ++groups[g].run;
        if (test.status == kTestFailed) ++groups[g].failed;
    }

    // Passed tests leave no line of their own; they show only in the counts of the summary.
    if (test.status == kTestPassed) return;
    const char* tag = test.status == kTestFailed      ? "FAIL "
                      : test.status == kTestGenerated ? "GEN  "
                                                      : "REGEN";
    if (test.status == kTestGenerated) {
        // Keeps the offset inside the string, so at worst the path printed is empty.
        const size_t skip = std::min(basePath.length(), test.scenePath.length());
        appendResults("[%s] %s\n", tag, test.scenePath.c_str() + skip);
    } else {
        // Figures that were not measured keep their defaults: a test without an image prints zeros
        // and a ratio of 1.
        appendResults("[%s] %s   =dpx=%d =err=%f =norm=%f =fratio=%f\n", tag, test.scenePath.c_str(),
                      test.differentPixels, static_cast<double>(test.errorSum),
                      static_cast<double>(test.normalizedErrorSum), static_cast<double>(test.sizeRatio));
    }
}

// The exit code alone decides; the printed figures are only stored in the test for the results
// line. Blocks the calling thread until the tool ends, as the waits have no time limit.
bool TestRunner::runDiffTool(TestCase& test, const char* reference, const char* image) {
    QProcess tool;
    // Keeps the tool's error output out of the lines parsed below.
    tool.setProcessChannelMode(QProcess::SeparateChannels);
    // The arguments go to the process as a list, without a shell, so paths with blanks need no
    // quoting.
    tool.start(QString::fromUtf8(diffToolPath.c_str()),
               QStringList{QString::fromUtf8(reference), QString::fromUtf8(image), "-sum-errors", "-fov",
                           "85.0", "-threshold", "5"});
    if (!tool.waitForStarted(-1)) {
        logWarning("The image-difference tool %s did not start", diffToolPath.c_str());
        return false;
    }
    // The tool gets no input: should it read any, it meets the end at once instead of waiting.
    tool.closeWriteChannel();
    tool.waitForFinished(-1);
    if (tool.exitStatus() != QProcess::NormalExit) return false;
    const QList<QByteArray> lines = tool.readAllStandardOutput().split('\n');
    for (QByteArray line : lines) {
        // Without this a line ending in CR LF would match none of the suffixes.
        if (line.endsWith('\r')) line.chop(1);
        // The order matters: the normalized line also ends in "error sum" and would land in
        // errorSum if that were tested first. A number that cannot be read is stored as 0.
        if (endsWith(line, "pixels are different"))
            test.differentPixels = firstWord(line).toInt();
        else if (endsWith(line, "normalzied error sum"))
            test.normalizedErrorSum = firstWord(line).toFloat();
        else if (endsWith(line, "error sum"))
            test.errorSum = firstWord(line).toFloat();
    }
    return tool.exitCode() == 0;
}

void TestRunner::writeSummary() {
    runSeconds = static_cast<float>(static_cast<double>(runTimer.elapsed(2)) / 1e6);
    const std::string rule(100, '-');
    const int seconds = static_cast<int>(runSeconds);
    std::string text = rule + "\nSummary\n" + rule + "\n";
    char line[1024];
    std::snprintf(line, sizeof line, "Tests ran for %d minute(s) %d second(s) !\n", seconds / 60,
                  seconds % 60);
    text += line;
    // Table order puts each folder before its sub-folders, and depth gives the number of tabs, so
    // the lines form an indented tree.
    for (const TestGroup& g : groups) {
        text.append(static_cast<size_t>(g.depth), '\t');
        const CharString name = TsUtils::getFileName(g.folder.c_str());
        if (g.failed > 0)
            std::snprintf(line, sizeof line, "%s - failed %d / %d tests\n", name.c_str(), g.failed, g.run);
        else
            std::snprintf(line, sizeof line, "%s - passed all %d tests\n", name.c_str(), g.run);
        text += line;
    }
    // One write, so that a reader sees the summary whole.
    appendResults("%s", text.c_str());
    finished = true;
    // Copied out because reset empties groups; statusText shows these once the run is over.
    failedCount = groups.count() > 0 ? groups[0].failed : 0;
    runCount = groups.count() > 0 ? groups[0].run : 0;
    if (core) core->setTestMode(0);
    // Has to come last, since it clears resultsPath, which appendResults needs, and the groups the
    // totals come from.
    reset();
}

void TestRunner::statusText(char buffer[512]) const {
    buffer[0] = 0;
    // A list run has no live status. Before the first step current is -1, so the line appears
    // without a scene name.
    if (active && mode == 1 && groups.count() > 0) {
        std::string prefix;
        if (current >= 0 && current < tests.count()) {
            prefix = std::string(TsUtils::getFileName(tests[current].scenePath.c_str()).view());
            // Cuts off ".tsscene", which is 8 characters long: "car.tsscene" becomes "car". A
            // shorter name becomes empty rather than wrapping the size below zero.
            prefix.resize(prefix.size() >= 8 ? prefix.size() - 8 : 0);
            prefix += '\n';
        }
        std::snprintf(buffer, 512, "%sTests - failed / run / total : %d / %d / %d", prefix.c_str(),
                      groups[0].failed, groups[0].run, tests.count());
    } else if (finished) {
        std::snprintf(buffer, 512, "Failed %d of %d tests, ran for %.2f s.", failedCount, runCount,
                      static_cast<double>(runSeconds));
    }
}

}  // namespace kestrix
