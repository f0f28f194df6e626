// FFmpeg, loaded on first use instead of linked: only recordings and video jobs need it, and
// loading and relocating its libraries at every start of the program cost more than the rest
// of the start-up's library loading. The headers give the types and macros; the functions are
// called through one table, resolved once from the libraries of the majors the headers are of.
#pragma once

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/frame.h>
#include <libavutil/log.h>
#include <libavutil/mem.h>
#include <libavutil/opt.h>
#include <libavutil/rational.h>
#include <libswscale/swscale.h>
}

#include <string>

namespace kxnv {

enum FFmpegLibrary { kAvutil, kSwscale, kAvcodec, kAvformat, kFFmpegLibraryCount };

// Every FFmpeg function the program calls, with the library that exports it.
#define KXNV_FFMPEG_FUNCTIONS(X)                 \
    X(kAvutil, av_channel_layout_default)        \
    X(kAvutil, av_frame_alloc)                   \
    X(kAvutil, av_frame_free)                    \
    X(kAvutil, av_frame_get_buffer)              \
    X(kAvutil, av_frame_make_writable)           \
    X(kAvutil, av_log_set_level)                 \
    X(kAvutil, av_mallocz)                       \
    X(kAvutil, av_opt_set)                       \
    X(kAvutil, av_reduce)                        \
    X(kAvutil, av_strerror)                      \
    X(kSwscale, sws_freeContext)                 \
    X(kSwscale, sws_getContext)                  \
    X(kSwscale, sws_scale)                       \
    X(kAvcodec, av_packet_alloc)                 \
    X(kAvcodec, av_packet_free)                  \
    X(kAvcodec, av_packet_unref)                 \
    X(kAvcodec, avcodec_alloc_context3)          \
    X(kAvcodec, avcodec_find_encoder_by_name)    \
    X(kAvcodec, avcodec_free_context)            \
    X(kAvcodec, avcodec_open2)                   \
    X(kAvcodec, avcodec_parameters_alloc)        \
    X(kAvcodec, avcodec_parameters_copy)         \
    X(kAvcodec, avcodec_parameters_free)         \
    X(kAvcodec, avcodec_receive_packet)          \
    X(kAvcodec, avcodec_send_frame)              \
    X(kAvformat, av_guess_format)                \
    X(kAvformat, av_interleaved_write_frame)     \
    X(kAvformat, av_write_trailer)               \
    X(kAvformat, avformat_alloc_output_context2) \
    X(kAvformat, avformat_free_context)          \
    X(kAvformat, avformat_new_stream)            \
    X(kAvformat, avformat_write_header)          \
    X(kAvformat, avio_closep)                    \
    X(kAvformat, avio_flush)                     \
    X(kAvformat, avio_open)

struct FFmpegFunctions {
#define KXNV_FFMPEG_SLOT(library, name) decltype(&::name) name = nullptr;
    KXNV_FFMPEG_FUNCTIONS(KXNV_FFMPEG_SLOT)
#undef KXNV_FFMPEG_SLOT
};

// The file names the libraries are loaded by, one per FFmpegLibrary.
struct FFmpegLibraryNames {
    const char* file[kFFmpegLibraryCount];
};

// The sonames of the headers' majors: "libavcodec.so.59" and so on.
FFmpegLibraryNames ffmpegSonames();

// Loads the named libraries and resolves every function of the table. False when a library
// cannot be loaded or lacks a function: error names it (and why), the libraries loaded are
// released and table is left as it was.
bool loadFFmpegFunctions(const FFmpegLibraryNames& names, FFmpegFunctions& table, std::string& error);

// The process's table, from the sonames, loaded by the first call whichever thread makes it;
// null when FFmpeg cannot be used, with error (when given) saying why. The outcome holds for
// the rest of the process.
const FFmpegFunctions* ffmpegFunctions(std::string* error = nullptr);

}  // namespace kxnv
