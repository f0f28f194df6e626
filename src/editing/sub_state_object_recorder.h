// The object edits' recorder that writes into the scene's sub-state store, and notes the
// store's objects category for the edits' undo to put back.
#pragma once

#include "src/editing/object_actions.h"

namespace nebx {

class SubStateStore;

class SubStateObjectRecorder final : public ObjectChangeRecorder {
public:
    explicit SubStateObjectRecorder(SubStateStore* store = nullptr) : store(store) {}

    void recordObjectTransforms(const TsUtils::Table<int32_t>* ids, const Transform& delta,
                                int32_t phase) override;
    void recordPivotChange(const TsUtils::Table<int32_t>* ids, const float delta[3]) override;
    std::shared_ptr<const ObjectRecordingNote> noteObjects() const override;
    bool restoreObjects(const ObjectRecordingNote& before, const ObjectRecordingNote& after) override;

    // Null: nothing recorded (the scene has no store yet).
    SubStateStore* store;

private:
    mutable std::shared_ptr<const ObjectRecordingNote> m_last;
};

}  // namespace nebx
