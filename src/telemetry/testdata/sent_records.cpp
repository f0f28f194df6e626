/*
 * Subscribes to a sender's message signal for its own lifetime and sorts the unpacked scene
 * records into one list per kind. Order is kept within a kind, not between kinds.
 */
#include "src/telemetry/testdata/sent_records.h"

#include "telemetrics_message.pb.h"

namespace kestrix::testing {

SentRecords::SentRecords(TamiroTelemetry& telemetry) {
    m_connection =
        QObject::connect(&telemetry, &TamiroTelemetry::message, [this](int, const QByteArray& data) {
            morvekgroup::telemetrics::TelemetricsMessage message;
            // Bodies that do not parse or do not hold exactly one event are passed over, as are
            // session records further down.
            if (!message.ParseFromArray(data.constData(), data.size()) || message.events_size() != 1) return;
            const google::protobuf::Any& details = message.events(0).details();
            if (details.Is<morvekgroup::telemetrics::tamiro::EventSceneStart>())
                details.UnpackTo(&sceneStarts.emplace_back());
            else if (details.Is<morvekgroup::telemetrics::tamiro::EventSceneSave>())
                details.UnpackTo(&sceneSaves.emplace_back());
            else if (details.Is<morvekgroup::telemetrics::tamiro::EventSceneEnd>())
                details.UnpackTo(&sceneEnds.emplace_back());
        });
}

// The slot captures this, so it must not outlive the lists it fills.
SentRecords::~SentRecords() { QObject::disconnect(m_connection); }

}  // namespace kestrix::testing
