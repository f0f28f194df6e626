// Tests: the records a sender emitted, each message's event unpacked, in the order sent; for
// tests that read what a run reported without a statistics server.
#pragma once

#include <QMetaObject>
#include <vector>

#include "src/telemetry/tamiro_telemetry.h"
#include "tamiro.pb.h"

namespace kestrix::testing {

class SentRecords {
public:
    explicit SentRecords(TamiroTelemetry& telemetry);
    ~SentRecords();
    SentRecords(const SentRecords&) = delete;
    SentRecords& operator=(const SentRecords&) = delete;

    std::vector<morvekgroup::telemetrics::tamiro::EventSceneStart> sceneStarts;
    std::vector<morvekgroup::telemetrics::tamiro::EventSceneSave> sceneSaves;
    std::vector<morvekgroup::telemetrics::tamiro::EventSceneEnd> sceneEnds;

private:
    QMetaObject::Connection m_connection;
};

}  // namespace kestrix::testing
