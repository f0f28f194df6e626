// The part of undo tracking that every entity reads: whether its tracker is recording. The
// tracker itself comes with undo recording.
#pragma once

#include <cstdint>

#include "sources/VerrinLib/common/memory.h"
#include "sources/VerrinLib/verrin_api.h"

namespace Verrin {

class Entity;

class VERRIN_API IUndoTracker : public Polymorphic {
public:
    enum class InternalState : int32_t {
        Idle = 0,
        Recording = 1,
        ClearingHistory = 2,
        Replaying = 3,
        PermanentTracking = 4
    };

    ~IUndoTracker() override;

protected:
    friend class Entity;
    virtual InternalState getInternalState() const = 0;
};

}  // namespace Verrin
