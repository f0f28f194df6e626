// The recording file: an H.264 stream from the encoder's thread and, with sound, an Opus
// stream from the capture's thread, written into MP4 or (for ".mkv") Matroska. It is written
// under a hidden temporary name beside the final one and takes that name only once it is
// complete, so that a failed recording never replaces an older file.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

struct AVFormatContext;

namespace kxnv {
struct FFmpegFunctions;
}

namespace TsUtils {
class OutputFile;
}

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
    // Creates the temporary file and writes its header; throws std::runtime_error with the
    // reason (FFmpeg that cannot be loaded among them). A frame rate of 0 or less is refused (it
    // would divide the time stamps by zero).
    VideoFileMuxer(const char* path, const MuxerConfig& config);
    // Finishes the file when finish was not called.
    ~VideoFileMuxer();
    VideoFileMuxer(const VideoFileMuxer&) = delete;
    VideoFileMuxer& operator=(const VideoFileMuxer&) = delete;

    // One video packet (Annex B); false when the file has no stream or FFmpeg refused it.
    bool writeVideoPacket(const uint8_t* data, int32_t size, bool key);
    // The capture's chunk writer: one audio packet of `frames` sample frames; logs
    // "Error writing audio chunk" when there is no audio stream or the write failed. While
    // the sound is held the chunk is left out, and the sound goes on without a gap after it.
    static void writeAudioChunk(void* muxer, const uint8_t* data, int32_t size, uint32_t frames);

    // Writes the trailer, closes the file and gives it the final name. False when a packet,
    // the trailer or the close failed: the temporary file is removed, the final name keeps
    // what it held, and error says which file and why (also logged). Called once the
    // writers have stopped; later calls give the first result again.
    bool finish(std::string& error);

    // The first packet or write that failed, in finish's words ("Cannot write video file ...,"
    // the system's reason with it); empty while the file takes every packet. The packets are
    // written on the encoder's thread: a frame's failure shows once its packet was written.
    std::string writeFailure();

    // "matroska" or "mp4".
    const char* containerName() const { return container; }
    uint64_t videoPacketCount() const { return videoPackets; }

    MuxerConfig config;
    AVFormatContext* format = nullptr;
    uint64_t videoPackets = 0;
    // Counted on the capture's thread, read by others while it runs.
    std::atomic<uint64_t> audioSamples{0};
    // Set while the picture is paused (it leaves the pause out), so that the sound stays with it.
    std::atomic<bool> audioHeld{false};
    std::mutex writeMutex;

private:
    // Keeps the first failure's reason, FFmpeg's text for code appended; under writeMutex.
    void noteFailure(const char* what, int code);

    const kxnv::FFmpegFunctions* ff = nullptr;
    std::string path;
    const char* container = "";
    std::unique_ptr<TsUtils::OutputFile> output;
    bool finished = false;
    std::string failure;
};

}  // namespace nebx
