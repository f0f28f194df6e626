#include "src/gpu/video_file_muxer.h"

#include <cstring>
#include <stdexcept>

#include "platform/nvidia/ffmpeg_library.h"
#include "sdkutils/base/output_file.h"
#include "sdkutils/log/log.h"

namespace nebx {

namespace {

constexpr uint32_t fourcc(char a, char b, char c, char d) {
    return uint32_t(uint8_t(a)) | uint32_t(uint8_t(b)) << 8 | uint32_t(uint8_t(c)) << 16 |
           uint32_t(uint8_t(d)) << 24;
}

// FFmpeg reads past the end of extradata: it is allocated with padding.
bool setExtradata(const kxnv::FFmpegFunctions* ff, AVCodecParameters* par, const uint8_t* bytes,
                  int32_t size) {
    if (!bytes || size <= 0) return true;
    par->extradata = static_cast<uint8_t*>(ff->av_mallocz(size_t(size) + AV_INPUT_BUFFER_PADDING_SIZE));
    if (!par->extradata) return false;
    std::memcpy(par->extradata, bytes, size_t(size));
    par->extradata_size = size;
    return true;
}

AVStream* addStream(const kxnv::FFmpegFunctions* ff, AVFormatContext* format, AVCodecParameters* par,
                    AVRational timeBase) {
    AVStream* stream = ff->avformat_new_stream(format, nullptr);
    if (stream) {
        ff->avcodec_parameters_copy(stream->codecpar, par);
        stream->time_base = timeBase;
    }
    ff->avcodec_parameters_free(&par);
    return stream;
}

// The innermost reason of an error chain: the system's, not the wrappers'.
std::string innermostMessage(const TsUtils::ErrorCode& error) {
    const TsUtils::ErrorRecord* r = error.first();
    while (r && r->cause) r = r->cause;
    return r ? std::string(r->message) : std::string();
}

}  // namespace

VideoFileMuxer::VideoFileMuxer(const char* target, const MuxerConfig& c)
    : config(c), path(target ? target : ""), output(std::make_unique<TsUtils::OutputFile>()) {
    // The header bytes live in the streams; the copy must not point at the caller's.
    config.videoHeader = nullptr;
    config.audioHeader = nullptr;
    if (c.frameRateNum <= 0 || c.frameRateDen <= 0) throw std::runtime_error("avformat: invalid frame rate");
    if (c.audio && c.audioSampleRate <= 0) throw std::runtime_error("avformat: invalid audio sample rate");
    std::string unavailable;
    ff = kxnv::ffmpegFunctions(&unavailable);
    if (!ff) throw std::runtime_error(unavailable);
    const AVOutputFormat* guessed = ff->av_guess_format(nullptr, path.c_str(), nullptr);
    const bool matroska = guessed && !std::strcmp(guessed->name, "matroska");
    // The container is named: the temporary file's name says nothing of it.
    if (ff->avformat_alloc_output_context2(&format, nullptr, matroska ? "matroska" : "mp4", path.c_str()) !=
            0 ||
        !format)
        throw std::runtime_error("avformat: failed to create output context");
    container = format->oformat->name;

    AVCodecParameters* video = ff->avcodec_parameters_alloc();
    if (video) {
        video->codec_type = AVMEDIA_TYPE_VIDEO;
        video->codec_id = AV_CODEC_ID_H264;
        video->codec_tag = matroska ? fourcc('H', '2', '6', '4') : fourcc('a', 'v', 'c', '1');
        video->width = c.width;
        video->height = c.height;
        video->field_order = AV_FIELD_PROGRESSIVE;
        setExtradata(ff, video, c.videoHeader, c.videoHeaderSize);
    }
    // A tick of 1 / the rate's numerator makes every frame a whole number of ticks (MP4 scales
    // it up by powers of two; Matroska keeps milliseconds whatever is asked): with 1 / 1000, MP4
    // chose 1 / 16000, frames of 666.67 ticks alternated and the stream's rate came out near
    // the job's instead of equal to it.
    AVStream* videoStream = video ? addStream(ff, format, video, AVRational{1, c.frameRateNum}) : nullptr;
    if (!videoStream) {
        ff->avformat_free_context(format);
        throw std::runtime_error("avformat: failed to create video stream");
    }
    // Matroska writes the frame duration only from the stream's rate; without it a reader
    // guesses the rate from millisecond time stamps (289/12 for 24 frames per second).
    ff->av_reduce(&videoStream->avg_frame_rate.num, &videoStream->avg_frame_rate.den, c.frameRateNum,
                  c.frameRateDen, INT32_MAX);
    videoStream->r_frame_rate = videoStream->avg_frame_rate;
    if (c.audio) {
        AVCodecParameters* audio = ff->avcodec_parameters_alloc();
        if (audio) {
            audio->codec_type = AVMEDIA_TYPE_AUDIO;
            audio->codec_id = AV_CODEC_ID_OPUS;
            audio->codec_tag = matroska ? 0xFFFFFFFFu : fourcc('O', 'p', 'u', 's');
            audio->format = AV_SAMPLE_FMT_S16;
            ff->av_channel_layout_default(&audio->ch_layout, 2);
            audio->sample_rate = c.audioSampleRate;
            // Each packet is one 10 ms block of the capture.
            audio->frame_size = c.audioSampleRate / 100;
            setExtradata(ff, audio, c.audioHeader, c.audioHeaderSize);
        }
        if (!audio || !addStream(ff, format, audio, AVRational{1, c.audioSampleRate})) {
            ff->avformat_free_context(format);
            throw std::runtime_error("avformat: failed to create audio stream");
        }
    }
    TsUtils::ErrorCode created;
    // "file:" keeps a colon in the name from being read as a protocol.
    if (!output->create(created, "VideoFileMuxer", path.c_str(), true) ||
        ff->avio_open(&format->pb, (std::string("file:") + output->temporaryName()).c_str(),
                      AVIO_FLAG_WRITE) < 0) {
        if (created.isError())
            logError("Cannot write video file %s: %s", path.c_str(), innermostMessage(created).c_str());
        ff->avformat_free_context(format);
        throw std::runtime_error("avformat: failed to create output file");
    }
    if (const int written = ff->avformat_write_header(format, nullptr); written < 0) {
        // The system's reason too: a disk with no room left fails here, before any frame.
        char text[AV_ERROR_MAX_STRING_SIZE] = {};
        ff->av_strerror(written, text, sizeof text);
        ff->avio_closep(&format->pb);
        ff->avformat_free_context(format);
        throw std::runtime_error(std::string("avformat: failed to write file header (") + text + ")");
    }
}

VideoFileMuxer::~VideoFileMuxer() {
    std::string error;
    finish(error);
}

void VideoFileMuxer::noteFailure(const char* what, int code) {
    if (!failure.empty()) return;
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    ff->av_strerror(code, text, sizeof text);
    failure = std::string(what) + " (" + text + ")";
}

std::string VideoFileMuxer::writeFailure() {
    std::lock_guard<std::mutex> lock(writeMutex);
    // Once finished, the failure holds the whole message.
    if (failure.empty() || finished) return failure;
    return "Cannot write video file " + path + ": " + failure;
}

bool VideoFileMuxer::finish(std::string& error) {
    if (!finished) {
        std::lock_guard<std::mutex> lock(writeMutex);
        finished = true;
        // Every step's result counts: a full disk may show only in the trailer, the last
        // flush or the close.
        const int trailer = ff->av_write_trailer(format);
        if (trailer < 0) noteFailure("the trailer was not written", trailer);
        ff->avio_flush(format->pb);
        if (format->pb->error < 0) noteFailure("a write failed", format->pb->error);
        const int closed = ff->avio_closep(&format->pb);
        if (closed < 0) noteFailure("the file did not close", closed);
        ff->avformat_free_context(format);
        format = nullptr;
        if (failure.empty()) {
            const TsUtils::ErrorCode committed = output->commit("VideoFileMuxer::finish");
            if (committed.isError()) failure = innermostMessage(committed);
        } else {
            output->abandon();
        }
        if (!failure.empty()) {
            failure = "Cannot write video file " + path + ": " + failure;
            logError("%s", failure.c_str());
        }
    }
    error = failure;
    return failure.empty();
}

bool VideoFileMuxer::writeVideoPacket(const uint8_t* data, int32_t size, bool key) {
    if (!format || format->nb_streams == 0) return false;
    // Only the denominator of the time base the container chose counts.
    const double ticks =
        double(format->streams[0]->time_base.den) * config.frameRateDen / config.frameRateNum;
    AVPacket* packet = ff->av_packet_alloc();
    if (!packet) return false;
    packet->data = const_cast<uint8_t*>(data);
    packet->size = size;
    packet->pts = packet->dts = static_cast<int64_t>(double(videoPackets) * ticks);
    packet->duration = static_cast<int64_t>(ticks);
    packet->stream_index = 0;
    packet->flags = key ? AV_PKT_FLAG_KEY : 0;
    packet->pos = -1;
    ++videoPackets;
    int result;
    {
        std::lock_guard<std::mutex> lock(writeMutex);
        result = ff->av_interleaved_write_frame(format, packet);
        // Each frame goes into the file at once, so that a full disk fails the packet that
        // does not fit (and the job stops there) instead of the trailer, the packets held in
        // the buffer until it. The failed write stays in the context: the packet that set it
        // off is counted written all the same.
        ff->avio_flush(format->pb);
        if (result >= 0 && format->pb && format->pb->error < 0) result = format->pb->error;
        if (result < 0) noteFailure("a video packet was not written", result);
    }
    ff->av_packet_free(&packet);
    return result == 0;
}

void VideoFileMuxer::writeAudioChunk(void* user, const uint8_t* data, int32_t size, uint32_t frames) {
    auto* self = static_cast<VideoFileMuxer*>(user);
    if (self->audioHeld) return;
    if (self->format && self->format->nb_streams > 1) {
        const double ticks = double(self->format->streams[1]->time_base.den) / self->config.audioSampleRate;
        AVPacket* packet = self->ff->av_packet_alloc();
        if (packet) {
            packet->data = const_cast<uint8_t*>(data);
            packet->size = size;
            packet->pts = packet->dts = static_cast<int64_t>(double(self->audioSamples) * ticks);
            packet->duration = static_cast<int64_t>(double(frames) * ticks);
            packet->stream_index = 1;
            packet->pos = -1;
            self->audioSamples += frames;
            int result;
            {
                std::lock_guard<std::mutex> lock(self->writeMutex);
                result = self->ff->av_interleaved_write_frame(self->format, packet);
                AVIOContext* pb = self->format->pb;
                if (result >= 0 && pb && pb->error < 0) result = pb->error;
                if (result < 0) self->noteFailure("an audio packet was not written", result);
            }
            self->ff->av_packet_free(&packet);
            if (result == 0) return;
        }
    }
    logError("Error writing audio chunk");
}

}  // namespace nebx
