// The recording file: an H.264 stream from the encoder's thread and, with sound, an Opus
// stream from the capture's thread, written into MP4 or (for ".mkv") Matroska.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>

struct AVFormatContext;

namespace nebx {

struct MuxerConfig {
    int32_t width = 0;
    int32_t height = 0;
    bool audio = false;
    int32_t frameRateNum = 30000;  // frames per 1000 seconds
    int32_t frameRateDen = 1000;
    int32_t audioSampleRate = 48000;
    const uint8_t* videoHeader = nullptr;  // H.264 sequence header
    int32_t videoHeaderSize = 0;
    const uint8_t* audioHeader = nullptr;  // Opus identification header
    int32_t audioHeaderSize = 0;
};

class VideoFileMuxer {
public:
    // Creates the file and writes its header; throws std::runtime_error with the reason.
    // A frame rate of 0 or less is refused (it would divide the time stamps by zero).
    VideoFileMuxer(const char* path, const MuxerConfig& config);
    // Writes the trailer and closes the file.
    ~VideoFileMuxer();
    VideoFileMuxer(const VideoFileMuxer&) = delete;
    VideoFileMuxer& operator=(const VideoFileMuxer&) = delete;

    // One video packet (Annex B); false when the file has no stream or FFmpeg refused it.
    bool writeVideoPacket(const uint8_t* data, int32_t size, bool key);
    // The capture's chunk writer: one audio packet of `frames` sample frames; logs
    // "Error writing audio chunk" when there is no audio stream or the write failed.
    static void writeAudioChunk(void* muxer, const uint8_t* data, int32_t size, uint32_t frames);

    // "matroska" or "mp4".
    const char* containerName() const;
    uint64_t videoPacketCount() const { return videoPackets; }

    MuxerConfig config;
    AVFormatContext* format = nullptr;
    uint64_t videoPackets = 0;
    // Counted on the capture's thread, read by others while it runs.
    std::atomic<uint64_t> audioSamples{0};
    std::mutex writeMutex;
};

}  // namespace nebx
