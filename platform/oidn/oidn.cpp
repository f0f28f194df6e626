/*
 * Implements a C-style denoising API on top of DenoiseFilter: callers create and commit a device,
 * make a filter on it, set images and parameters, commit the filter, then execute it. Setters
 * store views and settings under the filter's mutex and clear its committed flag, so the filter
 * has to be committed again before it runs. Failures go through raise, which stores them on the
 * device, or per thread when there is no device, until oidnGetDeviceError collects them. Devices
 * are reference counted, because filters keep theirs alive.
 */
#include "platform/oidn/oidn.h"

#include <atomic>
#include <cstring>
#include <mutex>
#include <new>
#include <string>

#include "platform/oidn/denoise_filter.h"

namespace kxoidn {

struct OIDNDeviceTag {
    // One reference belongs to whoever created the device and one to each filter made on it.
    std::atomic<int32_t> references{1};
    std::mutex mutex;  // the error state, the callback
    ErrorFunction function = nullptr;
    void* userPtr = nullptr;
    ErrorCode error = ErrorCode::None;
    // reported holds the text last handed out by oidnGetDeviceError, so that pointer survives a
    // new error overwriting message. It lasts until the next query or the device's deletion.
    std::string message, reported;
    bool committed = false;
};

struct OIDNFilterTag {
    struct Image {
        bool set = false;
        ImageView view;
    };
    OIDNDeviceTag* device = nullptr;
    std::mutex mutex;  // one execution at a time
    Image color, albedo, normal, output, samples;
    FilterSettings settings;
    // The value as the caller gave it, kept for the run record; the filter itself only sees
    // settings.highQuality.
    int quality = 0;
    // True only while the images and settings are those the last successful commit checked.
    bool committed = false;
    DenoiseFilter filter;
};

namespace {

// Device creation's error, per thread (there is no device to hold it).
thread_local ErrorCode t_creationError = ErrorCode::None;
// Guards g_lastRun, which all filters share. It is taken while a filter's mutex is held, so don't
// lock a filter while holding it.
std::mutex g_runMutex;
FilterRunRecord g_lastRun;
thread_local std::string t_creationMessage, t_reportedCreationMessage;

// Keeps the first error until it is read: if InvalidArgument is followed by OutOfMemory, a query
// returns InvalidArgument, though the callback hears of both. Without a device there is no
// callback, only the thread's own record.
void raise(OIDNDeviceTag* device, ErrorCode code, const std::string& text) {
    if (!device) {
        if (t_creationError == ErrorCode::None) {
            t_creationError = code;
            t_creationMessage = text;
        }
        return;
    }
    ErrorFunction function;
    void* user;
    {
        std::lock_guard<std::mutex> lock(device->mutex);
        if (device->error == ErrorCode::None) {
            device->error = code;
            device->message = text;
        }
        function = device->function;
        user = device->userPtr;
    }
    // Called after the device's mutex is dropped, so the callback may query the device's error
    // without deadlocking. Filter functions raise with the filter's mutex held, so the callback
    // must not call back into that same filter.
    if (function) function(user, code, text.c_str());
}

// Points into the filter itself, so callers hold its mutex while they use the result. Null stands
// for a missing or unknown name.
OIDNFilterTag::Image* imageNamed(OIDNFilterTag* filter, const char* name) {
    if (!name) return nullptr;
    if (!std::strcmp(name, "color")) return &filter->color;
    if (!std::strcmp(name, "albedo")) return &filter->albedo;
    if (!std::strcmp(name, "normal")) return &filter->normal;
    if (!std::strcmp(name, "output")) return &filter->output;
    if (!std::strcmp(name, "samples")) return &filter->samples;
    return nullptr;
}

// Building a std::string from a null pointer is undefined, hence the substitute text.
std::string quoted(const char* name) { return std::string("\"") + (name ? name : "(null)") + "\""; }

}  // namespace

OIDNDevice oidnNewDevice(DeviceType type) {
    if (type != DeviceType::Default && type != DeviceType::Cpu) {
        raise(nullptr, ErrorCode::UnsupportedHardware, "no device of this type is available");
        return nullptr;
    }
    return new OIDNDeviceTag;
}

OIDNDevice oidnNewCUDADevice(const int*, const CudaStreamHandle*, int) {
    raise(nullptr, ErrorCode::UnsupportedHardware, "no CUDA device is available to the denoiser");
    return nullptr;
}

void oidnSetDeviceErrorFunction(OIDNDevice device, ErrorFunction function, void* userPtr) {
    if (!device) return;
    std::lock_guard<std::mutex> lock(device->mutex);
    device->function = function;
    device->userPtr = userPtr;
}

// Reading an error also clears it, which lets the next one be recorded. A null device asks for the
// calling thread's creation error, so the query must come from the thread whose creation failed.
ErrorCode oidnGetDeviceError(OIDNDevice device, const char** message) {
    ErrorCode code;
    if (!device) {
        code = t_creationError;
        t_reportedCreationMessage = t_creationMessage;
        t_creationError = ErrorCode::None;
        t_creationMessage.clear();
        if (message) *message = code == ErrorCode::None ? nullptr : t_reportedCreationMessage.c_str();
        return code;
    }
    std::lock_guard<std::mutex> lock(device->mutex);
    code = device->error;
    device->reported = device->message;
    device->error = ErrorCode::None;
    device->message.clear();
    if (message) *message = code == ErrorCode::None ? nullptr : device->reported.c_str();
    return code;
}

void oidnCommitDevice(OIDNDevice device) {
    if (device) device->committed = true;
}

void oidnReleaseDevice(OIDNDevice device) {
    // fetch_sub returns the count before the subtraction, so 1 means this was the last reference.
    // With two filters the count is 3; the creator's release leaves 2, and the device goes with
    // the second filter.
    if (device && device->references.fetch_sub(1) == 1) delete device;
}

// A null device yields null with no error recorded; the other refusals are raised on the device.
OIDNFilter oidnNewFilter(OIDNDevice device, const char* type) {
    if (!device) return nullptr;
    if (!device->committed) {
        raise(device, ErrorCode::InvalidOperation, "the device is not committed");
        return nullptr;
    }
    if (!type || std::strcmp(type, "RT") != 0) {
        raise(device, ErrorCode::InvalidArgument, "unknown filter type " + quoted(type));
        return nullptr;
    }
    auto* filter = new OIDNFilterTag;
    filter->device = device;
    device->references.fetch_add(1);
    return filter;
}

void oidnSetFilterBool(OIDNFilter filter, const char* name, bool value) {
    if (!filter) return;
    std::lock_guard<std::mutex> lock(filter->mutex);
    if (name && !std::strcmp(name, "hdr"))
        filter->settings.hdr = value;
    else if (name && !std::strcmp(name, "cleanAux"))
        filter->settings.cleanAux = value;
    else
        return raise(filter->device, ErrorCode::InvalidArgument, "unknown filter parameter " + quoted(name));
    // Reached only when a setting was stored: a refused name returns earlier and leaves the commit
    // state as it was.
    filter->committed = false;
}

void oidnSetFilterInt(OIDNFilter filter, const char* name, int value) {
    if (!filter) return;
    std::lock_guard<std::mutex> lock(filter->mutex);
    if (!name || std::strcmp(name, "quality") != 0)
        return raise(filter->device, ErrorCode::InvalidArgument, "unknown filter parameter " + quoted(name));
    if (value != 0 && value != 4 && value != 5 && value != 6)
        return raise(filter->device, ErrorCode::InvalidArgument,
                     "invalid filter quality " + std::to_string(value));
    // 0, 4 and 5 are accepted but run alike; only 6 selects high quality.
    filter->settings.highQuality = value == 6;
    filter->quality = value;
    filter->committed = false;
}

void oidnSetSharedFilterImage(OIDNFilter filter, const char* name, void* pointer, int32_t format,
                              size_t width, size_t height, size_t byteOffset, size_t pixelByteStride,
                              size_t rowByteStride) {
    if (!filter) return;
    std::lock_guard<std::mutex> lock(filter->mutex);
    OIDNFilterTag::Image* image = imageNamed(filter, name);
    if (!image)
        return raise(filter->device, ErrorCode::InvalidArgument, "unknown filter image " + quoted(name));
    const bool statistics = image == &filter->samples;
    // The samples image takes two floats per pixel and nothing else; the other images take three
    // floats or three halves.
    if (statistics ? format != kFormatFloat2 : format != kFormatFloat3 && format != kFormatHalf3)
        return raise(filter->device, ErrorCode::InvalidArgument,
                     "unsupported format " + std::to_string(format) + " of image " + quoted(name));
    const PixelFormat pixel = statistics               ? PixelFormat::Float2
                              : format == kFormatHalf3 ? PixelFormat::Half3
                                                       : PixelFormat::Float3;
    // A stride of zero passes and is stored as zero; for the row check it counts as the packed
    // pixel size. With a pixel stride of 16 and a width of 100, a nonzero row stride below 1600 is
    // refused.
    if (!pointer || width == 0 || height == 0 || width > UINT32_MAX || height > UINT32_MAX ||
        (pixelByteStride && pixelByteStride < pixelBytes(pixel)) ||
        (rowByteStride && rowByteStride < width * (pixelByteStride ? pixelByteStride : pixelBytes(pixel))))
        return raise(filter->device, ErrorCode::InvalidArgument, "invalid image " + quoted(name));
    image->set = true;
    // Only the address is kept, so the caller's pixels must stay valid until the last execution
    // that uses them.
    image->view.data = static_cast<uint8_t*>(pointer) + byteOffset;
    image->view.format = pixel;
    image->view.width = uint32_t(width);
    image->view.height = uint32_t(height);
    image->view.pixelStride = pixelByteStride;
    image->view.rowStride = rowByteStride;
    filter->committed = false;
}

void oidnUnsetFilterImage(OIDNFilter filter, const char* name) {
    if (!filter) return;
    std::lock_guard<std::mutex> lock(filter->mutex);
    OIDNFilterTag::Image* image = imageNamed(filter, name);
    if (!image)
        return raise(filter->device, ErrorCode::InvalidArgument, "unknown filter image " + quoted(name));
    *image = OIDNFilterTag::Image{};
    filter->committed = false;
}

void oidnCommitFilter(OIDNFilter filter) {
    if (!filter) return;
    std::lock_guard<std::mutex> lock(filter->mutex);
    // Cleared before the checks, so a failed commit also withdraws an earlier successful one.
    filter->committed = false;
    if (!filter->color.set || !filter->output.set)
        return raise(filter->device, ErrorCode::InvalidOperation,
                     "the filter needs a color and an output image");
    FilterInputs in;
    in.colour = filter->color.view;
    // Optional images that are not set keep the default view in FilterInputs.
    if (filter->albedo.set) in.albedo = filter->albedo.view;
    if (filter->normal.set) in.normal = filter->normal.view;
    if (filter->samples.set) in.samples = filter->samples.view;
    const ImageView& out = filter->output.view;
    // This filter does not enlarge: the output is the colour's size.
    const char* why = nullptr;
    if (out.width != in.colour.width || out.height != in.colour.height)
        why = "the output image differs from the color image";
    else
        DenoiseFilter::check(in, out, &why);
    // A non-null reason, from the size comparison or from DenoiseFilter::check, is what marks the
    // commit as failed.
    if (why) return raise(filter->device, ErrorCode::InvalidOperation, why);
    filter->committed = true;
}

void oidnExecuteFilter(OIDNFilter filter) {
    if (!filter) return;
    // Held for the whole run, so setters and other executions of this filter wait until it ends.
    std::lock_guard<std::mutex> lock(filter->mutex);
    if (!filter->committed)
        return raise(filter->device, ErrorCode::InvalidOperation, "the filter is not committed");
    FilterInputs in;
    in.colour = filter->color.view;
    if (filter->albedo.set) in.albedo = filter->albedo.view;
    if (filter->normal.set) in.normal = filter->normal.view;
    if (filter->samples.set) in.samples = filter->samples.view;
    try {
        if (!filter->filter.run(in, filter->output.view, filter->settings)) {
            raise(filter->device, ErrorCode::Unknown, "the filter failed");
        } else {
            std::lock_guard<std::mutex> recordLock(g_runMutex);
            // The old run count is read before the record is replaced, under the same lock, so no
            // run is lost between filters. Failed runs are not counted.
            g_lastRun = {filter->settings.hdr,
                         filter->settings.cleanAux,
                         filter->quality,
                         size_t(filter->output.view.width),
                         size_t(filter->output.view.height),
                         g_lastRun.runs + 1};
        }
    } catch (const std::bad_alloc&) {
        // The filter stays committed, so the caller may simply execute it again.
        raise(filter->device, ErrorCode::OutOfMemory, "not enough memory for the filter");
    }
}

// Runs to completion before returning, so the output is already written and there is nothing to
// wait for.
void oidnExecuteFilterAsync(OIDNFilter filter) { oidnExecuteFilter(filter); }

void oidnReleaseFilter(OIDNFilter filter) {
    if (!filter) return;
    // Saved first because the filter is gone by the time its reference is dropped, and that drop
    // may delete the device.
    OIDNDeviceTag* device = filter->device;
    delete filter;
    oidnReleaseDevice(device);
}

FilterRunRecord lastFilterRunForTesting() {
    std::lock_guard<std::mutex> lock(g_runMutex);
    return g_lastRun;
}

}  // namespace kxoidn
