// What the bitmap manager's tests share: a log many threads may write, and an evaluation
// context of a shaded point with its user attributes.
#pragma once

#include <cstdarg>
#include <map>
#include <mutex>
#include <string>

#include "sdkutils/base/message_log_test.h"
#include "sdkutils/bitmaps/multi_file_names.h"

namespace kxtest {

class SharedLog : public MessageLog {
public:
    void vmessage(int level, const char* format, va_list args) override {
        std::lock_guard<std::mutex> guard(mutex);
        MessageLog::vmessage(level, format, args);
    }
    int checkAbort() override { return aborted; }
    int count(const std::string& text) {
        std::lock_guard<std::mutex> guard(mutex);
        int n = 0;
        for (const std::string& l : lines) n += l.find(text) != std::string::npos;
        return n;
    }
    std::mutex mutex;
    int aborted = 0;
};

// A shaded point: its texture coordinates, frame and wrap mode, and per attribute id a text
// and a value. Counts what it is told.
class PointContext : public TsUtils::BmpEvalContext {
public:
    void getUV(float out[2], int32_t) override {
        out[0] = uv[0];
        out[1] = uv[1];
    }
    int32_t getUserAttributesId() override { return attributesId; }
    const char* getUserAttributeText(TsUtils::UserAttributeText& record) override {
        const auto it = texts.find(record.id);
        if (it == texts.end()) return nullptr;
        record.text = TsUtils::CharString(it->second.c_str());
        return record.text.c_str();
    }
    int32_t getUserAttributeValue(int32_t id) override {
        const auto it = values.find(id);
        return it == values.end() ? 0 : it->second;
    }
    void setFound(int32_t found) override { notFound += found == 0; }
    int32_t getWrapMode() override { return wrapMode; }
    bool getFrame(int32_t* out) override {
        *out = frame;
        return hasFrame;
    }

    float uv[2] = {0.5f, 0.5f};
    int32_t attributesId = 0;
    std::map<int32_t, std::string> texts;
    std::map<int32_t, int32_t> values;
    int32_t wrapMode = 0;
    int32_t frame = 1;
    bool hasFrame = true;
    int notFound = 0;
};

}  // namespace kxtest
