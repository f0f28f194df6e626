// ffprobe and ffmpeg as the judges of recorded files (tests).
#pragma once

#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "platform/os/child_process_for_tests.h"

namespace nebx::testing {

inline std::string runCommand(const std::string& command) { return kxos::commandOutput(command); }

// ffprobe's flat keys of the file's format and streams (frames counted), e.g.
// "streams.stream.0.codec_name" -> "h264"; quotes removed. Empty for an unreadable file.
inline std::map<std::string, std::string> probeVideo(const std::string& path) {
    std::map<std::string, std::string> keys;
    const std::string out = runCommand(
        "ffprobe -v error -count_frames -show_entries "
        "format=format_name,duration,nb_streams:stream=codec_name,codec_type,width,height,nb_read_frames,"
        "sample_rate,channels,duration -of flat '" +
        path + "' 2>&1");
    size_t start = 0;
    while (start < out.size()) {
        size_t end = out.find('\n', start);
        if (end == std::string::npos) end = out.size();
        const std::string line = out.substr(start, end - start);
        const size_t eq = line.find('=');
        if (eq != std::string::npos) {
            std::string value = line.substr(eq + 1);
            if (value.size() >= 2 && value.front() == '"') value = value.substr(1, value.size() - 2);
            keys[line.substr(0, eq)] = value;
        } else if (!line.empty()) {
            keys["error"] += line;
        }
        start = end + 1;
    }
    return keys;
}

// The packets' time stamps of one stream ("v:0", "a:0") in its time base.
inline std::vector<long> packetTimes(const std::string& path, const char* stream) {
    std::vector<long> times;
    const std::string out = runCommand(std::string("ffprobe -v error -select_streams ") + stream +
                                       " -show_entries packet=pts -of csv=p=0 '" + path + "'");
    size_t start = 0;
    while (start < out.size()) {
        size_t end = out.find('\n', start);
        if (end == std::string::npos) end = out.size();
        if (end > start) times.push_back(std::strtol(out.c_str() + start, nullptr, 10));
        start = end + 1;
    }
    return times;
}

// Frame `index` of the file decoded to RGB bytes (width * height * 3), empty on failure.
inline std::vector<uint8_t> decodeFrame(const std::string& path, int index) {
    const std::string out = runCommand("ffmpeg -v error -i '" + path + "' -vf 'select=eq(n\\," +
                                       std::to_string(index) + ")' -frames:v 1 -f rawvideo -pix_fmt rgb24 -");
    return std::vector<uint8_t>(out.begin(), out.end());
}

}  // namespace nebx::testing
