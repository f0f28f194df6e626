/*
 * Grows the per-object record table on demand and sets flag bits on existing records; marking an
 * id without a record adds none.
 */
#include "src/editing/object_records.h"

namespace nebx {

ObjectRecordTable::ObjectRecordTable(int32_t capacity, int32_t step)
    : m_records(size_t(capacity > 0 ? capacity : 0)), m_step(step > 0 ? step : 0) {}

void ObjectRecordTable::cover(int32_t id) {
    if (id < 0) return;
    if (id >= capacity()) {
        // Widened before adding, so the largest id cannot overflow. With step 100, id 250 needs
        // 251 and gets 300.
        const int64_t needed = int64_t(id) + 1;
        int64_t grown = capacity();
        if (m_step > 0)
            grown = (needed + m_step - 1) / m_step * m_step;
        else if (grown == 0)
            grown = needed;
        else
            while (grown < needed) grown *= 2;
        m_records.resize(size_t(grown));
    }
    if (id >= m_count) m_count = id + 1;
}

void ObjectRecordTable::mark(const int32_t* ids, int32_t count, uint32_t bits) {
    for (int32_t i = 0; i < count; ++i)
        if (ObjectRecord* r = find(ids[i])) r->flags |= bits;
}

}  // namespace nebx
