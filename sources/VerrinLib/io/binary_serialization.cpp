/*
 * Writes and reads values as a plain little-endian byte sequence without names or type marks, so a
 * reader must ask for the same values in the same order. An object is collected in memory and
 * stored as its length followed by its body, and nested objects stack up. The writer's current
 * pointer names the innermost open block or the root stream. The reader mirrors this and adds a
 * budget of remaining bytes per level, against which sizes are checked before memory is taken for
 * them.
 */
#include "sources/VerrinLib/io/binary_serialization.h"

#include <algorithm>
#include <bit>
#include <cstring>

#include "sources/VerrinLib/common/array.h"
#include "sources/VerrinLib/common/exception.h"
#include "sources/VerrinLib/common/stack.h"
#include "sources/VerrinLib/io/array_stream.h"
#include "sources/VerrinLib/io/stream.h"
#include "sources/VerrinLib/string/string.h"

namespace Verrin {

namespace {

// Stands for a size not known in advance, which callers see as -1. It needs 63 bits, exactly nine
// groups of seven, so no encoded size is longer than nine bytes.
constexpr int64_t kUnknownSize = INT64_MAX;
// A declared size may lie (a compressed stream's size is only a claim): big reads grow their
// buffer in steps, from 64 KiB and doubling, so memory follows the bytes that actually arrive.
constexpr int64_t kFirstReadChunk = int64_t{1} << 16;

[[noreturn]] void corrupted() { throw Exception(u"The binary stream is corrupted."); }

bool isSurrogate(char16_t c) { return c >= 0xD800 && c <= 0xDFFF; }

// Seven bits per byte, lowest first, with the top bit set while more follow. 300 becomes 0xAC,
// 0x02: 300 & 0x7f is 0x2C, plus 0x80, and 300 >> 7 is 2.
void writeLeb128(Io::BinaryOutputStream& out, int64_t size) {
    uint64_t v = size < 0 ? static_cast<uint64_t>(kUnknownSize) : static_cast<uint64_t>(size);
    uint8_t bytes[10];
    int n = 0;
    while (v >= 128) {
        bytes[n++] = static_cast<uint8_t>((v & 0x7f) | 0x80);
        v >>= 7;
    }
    bytes[n++] = static_cast<uint8_t>(v);
    out.write(bytes, n);
}

template <class T>
void storeLittle(uint8_t* bytes, T value, int size) {
    for (int i = 0; i < size; ++i) bytes[i] = static_cast<uint8_t>(static_cast<uint64_t>(value) >> (8 * i));
}

uint64_t loadLittle(const uint8_t* bytes, int size) {
    uint64_t v = 0;
    for (int i = 0; i < size; ++i) v |= static_cast<uint64_t>(bytes[i]) << (8 * i);
    return v;
}

// Also protects the 8-byte buffers of the callers, which are filled according to size.
void checkIntSize(int size) {
    if (size != 1 && size != 2 && size != 4 && size != 8)
        Detail::throwStopException("sources/VerrinLib/io/BinarySerialization", 71);
}

}  // namespace

IBinaryDataSaver::~IBinaryDataSaver() = default;
IBinaryDataLoader::~IBinaryDataLoader() = default;

// ---- Writing

struct BinarySerializer::State {
    Io::BinaryOutputStream* root = nullptr;
    Stack<AutoPtr<Io::ArrayOutputStream>, HybridAllocator<AutoPtr<Io::ArrayOutputStream>, 4>> blocks;
    // Points to the last of blocks or to root; it has to be set again whenever blocks changes.
    Io::BinaryOutputStream* current = nullptr;
};

BinarySerializer::BinarySerializer(Io::BinaryOutputStream& stream) : m_state(makeAutoPtr<State>()) {
    m_state->root = &stream;
    m_state->current = &stream;
    addContext(
        makeSharedPtr<DecoratorWrapperContext<IBinaryDataSaver>>(static_cast<IBinaryDataSaver*>(this)));
}

// The stream must outlive the serializer, because it is flushed here. An exception leaving a
// destructor would end the program, so a failed flush is only logged. Objects still open are not
// written out.
BinarySerializer::~BinarySerializer() {
    try {
        m_state->root->flush();
    } catch (const std::exception& e) {
        Io::logDroppedStreamError("BinarySerializer::~BinarySerializer", e.what());
    }
}

void BinarySerializer::writeRaw(const void* data, int64_t size) { m_state->current->write(data, size); }

void BinarySerializer::enterValue(const char*) {}

// The length goes in front of the body but is known only at the end, so the body is gathered in a
// buffer of its own.
void BinarySerializer::enterObject(const char*) {
    State& s = *m_state;
    s.blocks.add(makeAutoPtr<Io::ArrayOutputStream>());
    s.current = s.blocks.last().get();
}

void BinarySerializer::enterList(const char*, int64_t size) { writeLeb128(*m_state->current, size); }

void BinarySerializer::endGroup(const char*, GroupType type) {
    State& s = *m_state;
    // Values and lists have nothing to close; only objects opened a block.
    if (type != GroupType::Object || s.blocks.empty()) return;
    AutoPtr<Io::ArrayOutputStream> block = std::move(s.blocks.last());
    s.blocks.removeLast();
    // Must happen before the writes below, so that length and body land in the enclosing block or
    // the root. An object holding one 4-byte integer comes out as 0x04 and its four bytes.
    s.current = s.blocks.empty() ? s.root : s.blocks.last().get();
    const ArrayView<const std::byte> bytes = block->data();
    writeLeb128(*s.current, bytes.size());
    writeRaw(bytes.data(), bytes.size());
}

void BinarySerializer::serializeChar(char16_t c, int) {
    if (isSurrogate(c)) throw Exception(u"A lone surrogate code unit cannot be stored.");
    uint8_t bytes[2];
    storeLittle(bytes, static_cast<uint16_t>(c), 2);
    writeRaw(bytes, 2);
}

// The low bytes of the two's complement form are enough: -2 in two bytes is 0xFE, 0xFF, and
// deserializeInt() restores the sign.
void BinarySerializer::serializeInt(int64_t value, int size) {
    serializeUnsigned(static_cast<uint64_t>(value), size);
}

void BinarySerializer::serializeUnsigned(uint64_t value, int size) {
    checkIntSize(size);
    uint8_t bytes[8];
    storeLittle(bytes, value, size);
    writeRaw(bytes, size);
}

void BinarySerializer::serializeFloat(double value, int size) {
    if (size == 4)
        serializeUnsigned(std::bit_cast<uint32_t>(static_cast<float>(value)), 4);
    else if (size == 8)
        serializeUnsigned(std::bit_cast<uint64_t>(value), 8);
    else
        Detail::throwStopException("sources/VerrinLib/io/BinarySerialization", 130);
}

void BinarySerializer::serializeString(const char16_t* text, int64_t length) {
    // A null text is stored as an empty string, whatever length was passed. Otherwise a negative
    // length means that the text ends at its terminating zero.
    if (!text) length = 0;
    const StringView view = length < 0 ? StringView(text) : StringView(text, length);
    const String::CharBuffer<char> utf8 = String(view).toUtf8();
    // Counts UTF-8 bytes, not UTF-16 units, since that is what the reader has to fetch.
    writeLeb128(*m_state->current, utf8.length());
    writeRaw(utf8.text(), utf8.length());
}

void BinarySerializer::serializeSize(int64_t size) { writeLeb128(*m_state->current, size); }

// Stores no length; the reader must know the size already or have it stored separately.
void BinarySerializer::serializeData(const void* data, int64_t size) { writeRaw(data, size); }

// ---- Reading

namespace {

struct Block {
    AutoPtr<Io::ArrayInputStream> stream;
    // Bytes of this object not yet consumed.
    int64_t budget = 0;
};

}  // namespace

struct BinaryDeserializer::State {
    Io::BinaryInputStream* root = nullptr;
    int64_t rootBudget = 0;
    Stack<Block, HybridAllocator<Block, 4>> blocks;
    Io::BinaryInputStream* current = nullptr;
    int64_t* budget = nullptr;

    // Call it after each push or pop: budget points into the last element of blocks, which may
    // move when the stack grows and is gone after a removal.
    void useInnermost() {
        if (blocks.empty()) {
            current = root;
            budget = &rootBudget;
        } else {
            current = blocks.last().stream.get();
            budget = &blocks.last().budget;
        }
    }
};

BinaryDeserializer::BinaryDeserializer(Io::BinaryInputStream& stream, int64_t limit)
    : m_state(makeAutoPtr<State>()) {
    m_state->root = &stream;
    m_state->rootBudget = limit;
    m_state->useInnermost();
    addContext(
        makeSharedPtr<DecoratorWrapperContext<IBinaryDataLoader>>(static_cast<IBinaryDataLoader*>(this)));
}

BinaryDeserializer::~BinaryDeserializer() = default;

// A short read and an overdrawn budget are both treated as corruption. The budget is charged with
// what really arrived, and a size of zero or less reads nothing.
void BinaryDeserializer::readRaw(void* data, int64_t size) {
    if (size <= 0) return;
    State& s = *m_state;
    const int64_t got = s.current->read(data, size);
    *s.budget -= got;
    if (got < size || *s.budget < 0) corrupted();
}

int64_t BinaryDeserializer::readSize() {
    State& s = *m_state;
    uint8_t bytes[9];
    // Reads up to nine bytes at once and puts back those behind the number. Near the end of the
    // input fewer arrive, which is fine as long as one of them ends the number.
    const int64_t got = s.current->read(bytes, 9);
    int used = 0;
    uint64_t value = 0;
    bool ended = false;
    while (used < got) {
        const uint8_t b = bytes[used];
        value |= static_cast<uint64_t>(b & 0x7f) << (7 * used);
        ++used;
        if (!(b & 0x80)) {
            ended = true;
            break;
        }
    }
    // Either the input stopped in the middle or all nine bytes asked for another. Nine groups give
    // 63 bits, so the value always fits into int64_t.
    if (!ended) corrupted();
    if (used < got) s.current->putBack(bytes + used, got - used);
    *s.budget -= used;
    if (*s.budget < 0) corrupted();
    // Has to come before the comparison with the budget, which the marker for an unknown size
    // would otherwise fail.
    if (value == static_cast<uint64_t>(kUnknownSize)) return -1;
    // With a budget of 3, a size byte of 5 leaves 2 and is refused, as 5 bytes cannot follow. List
    // counts pass through here too, so a count may not exceed the bytes that remain.
    if (value > static_cast<uint64_t>(*s.budget)) corrupted();
    return static_cast<int64_t>(value);
}

namespace {

// size bytes checked against the budget already; the buffer grows with what arrives.
template <class Read>
Array<std::byte> readGrowing(int64_t size, Read read) {
    // The array is indexed with int32_t, and the casts below depend on this limit.
    if (size > INT32_MAX) corrupted();
    Array<std::byte> bytes;
    int64_t have = 0;
    while (have < size) {
        // For 200000 bytes the steps are 65536, 65536 and 68928: the first chunk, then as much
        // again as is already there, then the rest.
        const int64_t step = std::min(size - have, std::max(kFirstReadChunk, have));
        bytes.reserve(static_cast<int32_t>(have + step));
        // Gives the array its new length, so that read() can fill existing elements.
        for (int64_t i = 0; i < step; ++i) bytes.emplace();
        read(bytes.data() + have, step);
        have += step;
    }
    return bytes;
}

}  // namespace

void BinaryDeserializer::enterValue(const char*) {}

void BinaryDeserializer::enterObject(const char*) {
    const int64_t size = readSize();
    if (size < 0) throw Exception(u"Invalid block size.");
    // Takes the whole body from the enclosing level, whose budget pays for it in full, before the
    // new block with its own budget is pushed. In the other order the body would be charged to
    // itself.
    Array<std::byte> bytes = readGrowing(size, [this](std::byte* to, int64_t n) { readRaw(to, n); });
    State& s = *m_state;
    s.blocks.add(Block{makeAutoPtr<Io::ArrayInputStream>(std::move(bytes)), size});
    s.useInnermost();
}

int64_t BinaryDeserializer::enterList(const char*) {
    const int64_t count = readSize();
    if (count < 0) throw Exception(u"Invalid list size.");
    return count;
}

void BinaryDeserializer::endGroup(const char*, GroupType type) {
    State& s = *m_state;
    if (type != GroupType::Object || s.blocks.empty()) return;
    // Drops whatever part of the object was not read. The enclosing level already stands behind
    // the body, so trailing fields a reader does not know are skipped.
    s.blocks.removeLast();
    s.useInnermost();
}

bool BinaryDeserializer::isEndOfList(const char*) {
    State& s = *m_state;
    // Looks at the innermost object or the root and not at a count, so it suits lists that run to
    // the end of their block.
    return *s.budget <= 0 || s.current->eof();
}

char16_t BinaryDeserializer::deserializeChar(int) {
    uint8_t bytes[2];
    readRaw(bytes, 2);
    const auto c = static_cast<char16_t>(loadLittle(bytes, 2));
    if (isSurrogate(c)) corrupted();
    return c;
}

int64_t BinaryDeserializer::deserializeInt(int size) {
    const uint64_t v = deserializeUnsigned(size);
    const int shift = 64 - 8 * size;
    // Moves the sign bit to the top and shifts back arithmetically: two bytes 0xFE, 0xFF give
    // 0xFFFE, shifted by 48 each way, which is -2. Eight bytes need no shift.
    return shift == 0 ? static_cast<int64_t>(v) : static_cast<int64_t>(v << shift) >> shift;
}

uint64_t BinaryDeserializer::deserializeUnsigned(int size) {
    checkIntSize(size);
    uint8_t bytes[8];
    readRaw(bytes, size);
    return loadLittle(bytes, size);
}

double BinaryDeserializer::deserializeFloat(int size) {
    if (size == 4) return std::bit_cast<float>(static_cast<uint32_t>(deserializeUnsigned(4)));
    if (size == 8) return std::bit_cast<double>(deserializeUnsigned(8));
    Detail::throwStopException("sources/VerrinLib/io/BinarySerialization", 268);
}

void BinaryDeserializer::deserializeString(String& out) {
    const int64_t size = readSize();
    if (size < 0) corrupted();
    const Array<std::byte> bytes = readGrowing(size, [this](std::byte* to, int64_t n) { readRaw(to, n); });
    // Byte sequences that are not valid UTF-8 do not fail; '?' is passed as the replacement. The
    // cast to int fits because readGrowing() refuses anything above INT32_MAX.
    out = size == 0
              ? String()
              : String::fromUtf8(reinterpret_cast<const char*>(bytes.data()), static_cast<int>(size), '?');
}

int64_t BinaryDeserializer::deserializeSize() { return readSize(); }

void BinaryDeserializer::deserializeData(void* data, int64_t size) { readRaw(data, size); }

// Lets a caller check a size of its own before allocating for it; nothing is consumed.
void BinaryDeserializer::sanitizeSize(int64_t size) const {
    if (size < 0 || size > *m_state->budget) corrupted();
}

}  // namespace Verrin
