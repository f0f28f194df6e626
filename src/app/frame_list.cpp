// Frame lists and sequence frame files: which frames a sequence job renders, in what order,
// and the file each one is written to.
#include "src/app/frame_list.h"

#include <QStringList>
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "sdkutils/base/files.h"
#include "sdkutils/log/log.h"
#include "src/app/task_info.h"

namespace kestrix {

namespace {

bool parseFrameNumber(const QString& text, int& value) {
    bool ok = false;
    const qlonglong n = text.toLongLong(&ok, 10);
    if (!ok || n < 0 || n > kMaxListFrame) return false;
    value = static_cast<int>(n);
    return true;
}

// One item of a frame list: a frame, or a range whose "-" follows its first character.
bool parseFrameItem(const QString& item, int& first, int& last, bool& isRange) {
    const int dash = item.indexOf('-', 1);
    isRange = dash > 0;
    if (!isRange) {
        if (!parseFrameNumber(item, first)) return false;
        last = first;
        return true;
    }
    return parseFrameNumber(item.left(dash), first) && parseFrameNumber(item.mid(dash + 1), last);
}

}  // namespace

bool parseFrameList(OfflineRenderTaskInfo& job, const QString& text) {
    QString compact;
    for (QChar c : text)
        if (!c.isSpace()) compact.append(c);
    std::vector<std::pair<int, int>> runs;
    for (const QString& item : compact.split(',')) {
        int first = 0, last = 0;
        bool isRange = false;
        if (item.isEmpty() || !parseFrameItem(item, first, last, isRange)) return false;
        if (first > last) std::swap(first, last);
        runs.emplace_back(first, last);
    }
    // The union as maximal runs of consecutive frames, however the items overlap.
    std::sort(runs.begin(), runs.end());
    std::vector<std::pair<int, int>> merged;
    for (const auto& r : runs) {
        if (!merged.empty() && r.first <= merged.back().second + 1)
            merged.back().second = std::max(merged.back().second, r.second);
        else
            merged.push_back(r);
    }
    QString canonical;
    int count = 0;
    for (size_t i = 0; i < merged.size(); ++i) {
        if (i > 0) canonical += ',';
        canonical += QString::number(merged[i].first);
        if (merged[i].second != merged[i].first) canonical += '-' + QString::number(merged[i].second);
        count += merged[i].second - merged[i].first + 1;
    }
    job.frameList = canonical;
    job.startFrame = merged.front().first;
    job.endFrame = merged.back().second;
    job.frameCount = count;
    job.frameStep = 1;
    return true;
}

bool OfflineRenderTaskInfo::advanceFrame() {
    if (!frameList.isEmpty()) {
        bool found = false;
        for (const QString& item : frameList.split(',')) {
            int first = 0, last = 0;
            bool isRange = false;
            if (!parseFrameItem(item, first, last, isRange) || first > last) {
                const QByteArray text = item.toUtf8();
                if (isRange)
                    logError("Failed to process frame list range string '%s'", text.constData());
                else
                    logError("Failed to process frame list string '%s'", text.constData());
                currentFrame = endFrame;
                return false;
            }
            if (currentFrame + 1 >= first && currentFrame + 1 <= last) {
                currentFrame += 1;
                found = true;
                break;
            }
            if (currentFrame < first) {
                currentFrame = first;
                found = true;
                break;
            }
        }
        // Past the list's last frame: the next finished frame ends the job.
        if (!found) currentFrame = endFrame;
    } else {
        currentFrame += frameStep;
    }
    ++frameIndex;
    return true;
}

std::vector<FrameRun> sequenceFrameRuns(const OfflineRenderTaskInfo& job) {
    std::vector<FrameRun> runs;
    if (job.frameList.isEmpty()) {
        runs.push_back({job.startFrame, job.endFrame, std::max(1, job.frameStep)});
        return runs;
    }
    for (const QString& item : job.frameList.split(',')) {
        int first = 0, last = 0;
        bool isRange = false;
        if (!parseFrameItem(item, first, last, isRange) || first > last) return {};
        runs.push_back({first, last, 1});
    }
    return runs;
}

namespace {

// The first frame of the run at or after frame (64 bits: near the largest frame the step passes
// it).
int64_t firstRunFrameFrom(const FrameRun& run, int64_t frame) {
    if (frame <= run.first) return run.first;
    return run.first + (frame - run.first + run.step - 1) / run.step * run.step;
}

bool runsShareAFrame(const FrameRun& a, const FrameRun& b) {
    const int64_t lo = std::max(a.first, b.first), hi = std::min(a.last, b.last);
    // a's frames from lo meet b's step again after at most b.step of them.
    int64_t x = firstRunFrameFrom(a, lo);
    for (int i = 0; i < b.step && x <= hi; ++i, x += a.step)
        if ((x - b.first) % b.step == 0) return true;
    return false;
}

}  // namespace

bool sequencesShareAFrame(const OfflineRenderTaskInfo& a, const OfflineRenderTaskInfo& b) {
    const std::vector<FrameRun> ra = sequenceFrameRuns(a), rb = sequenceFrameRuns(b);
    for (const FrameRun& x : ra)
        for (const FrameRun& y : rb)
            if (runsShareAFrame(x, y)) return true;
    return false;
}

bool cutSequenceFrames(OfflineRenderTaskInfo& job, int lo, int hi) {
    if (job.frameList.isEmpty()) {
        const FrameRun run{job.startFrame, job.endFrame, std::max(1, job.frameStep)};
        const int64_t first = firstRunFrameFrom(run, lo), last = std::min(job.endFrame, hi);
        if (first > last) return false;
        job.startFrame = int(first);
        job.endFrame = int(last);
        job.frameCount = int((last - first) / run.step + 1);
    } else {
        QStringList kept;
        int count = 0, first = 0, last = 0;
        for (const FrameRun& run : sequenceFrameRuns(job)) {
            const int a = std::max(run.first, lo), b = std::min(run.last, hi);
            if (a > b) continue;
            if (kept.isEmpty()) first = a;
            last = b;
            kept << (a == b ? QString::number(a) : QStringLiteral("%1-%2").arg(a).arg(b));
            count += b - a + 1;
        }
        if (kept.isEmpty()) return false;
        job.frameList = kept.join(',');
        job.startFrame = first;
        job.endFrame = last;
        job.frameCount = count;
    }
    job.oneFrameLeft = job.startFrame == job.endFrame;
    return true;
}

TsUtils::CharString frameFileName(const TsUtils::CharString& path, int frame) {
    // A frame form of the file's name ("shot.%04d.png") takes the number, as the EXR writer's
    // and the element files' names do.
    if (std::string expanded; TsUtils::expandFileFrameForm(std::string(path.view()), frame, expanded))
        return TsUtils::CharString(std::string_view(expanded));
    const std::string_view name = path.view();
    const size_t slash = name.find_last_of("/\\");
    const size_t dot = name.rfind('.');
    const size_t cut = (dot != std::string_view::npos && (slash == std::string_view::npos || dot > slash))
                           ? dot
                           : name.size();
    char number[24];
    std::snprintf(number, sizeof number, ".%05d", frame);
    std::string out(name.substr(0, cut));
    out += number;
    out += name.substr(cut);
    return TsUtils::CharString(std::string_view(out));
}

}  // namespace kestrix
