// The binary container's streams against the plain file calls and zlib alone, and the binary
// serializer against a copy of its bytes, and a model of small entities saved and loaded (in
// entities per second, for people). Each line is the median of several rounds, sides
// interleaved; the ratio is container / plain (targets: 1.5 uncompressed, 1.2 deflate).
#include <fcntl.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "sources/VerrinLib/common/stack.h"
#include "sources/VerrinLib/io/array_stream.h"
#include "sources/VerrinLib/io/binary_container.h"
#include "sources/VerrinLib/io/binary_serialization.h"
#include "sources/VerrinLib/lib.h"
#include "sources/VerrinLib/model/dataObjects/property_definition.h"
#include "sources/VerrinLib/model/dataObjects/types/groups/group_type_definition.h"
#include "sources/VerrinLib/model/dataObjects/types/type_database.h"
#include "sources/VerrinLib/model/entities/entity.h"
#include "sources/VerrinLib/model/entities/entity_database.h"
#include "sources/VerrinLib/model/entities/entity_serialization.h"
#include "sources/VerrinLib/model/generic_data_object.h"
#include "sources/VerrinLib/model/io/model_binary_container.h"
#include "sources/VerrinLib/string/string.h"

namespace {

using Clock = std::chrono::steady_clock;

// A value shaped like stored entity data: scalars, text, lists and one nested block.
struct Record {
    int64_t id = 0;
    Verrin::String name;
    double position[3] = {};
    uint32_t flags = 0;
    float weight = 0;
    Verrin::Stack<Verrin::String> tags;
    Verrin::Stack<int32_t> links;
};

// Serves both directions: r is read when serializing and filled when deserializing. One list of
// visits keeps the order of the fields the same on both sides.
void defineSerialization(Verrin::SerializationVisitor v, Record& r) {
    v.visit("id", r.id);
    v.visit("name", r.name);
    // Shared by the two branches below, so the nested block has the same fields written and read.
    const auto block = [&] {
        // The three coordinates share one name, so only their order tells them apart.
        for (double& p : r.position) v.visit("p", p);
        v.visit("flags", r.flags);
        v.visit("weight", r.weight);
    };
    // A visitor without a serializer must carry a deserializer, which is used unchecked.
    if (v.serializer)
        v.serializer->serializeObject("shape", block);
    else
        v.deserializer->deserializeObject("shape", block);
    v.visit("tags", r.tags);
    v.visit("links", r.links);
}

// Fixed values, so every call gives the same record and the size measured once in main holds for
// all the copies.
Record sampleRecord() {
    Record r;
    r.id = 123456789;
    r.name = Verrin::String(u"Glass lamp shade, left");
    r.position[0] = 1.5, r.position[1] = -2.25, r.position[2] = 1e3;
    r.flags = 0x1234;
    r.weight = 0.75f;
    r.tags = {Verrin::String(u"glass"), Verrin::String(u"light"), Verrin::String(u"interior")};
    r.links = {3, 5, 8, 13, 21};
    return r;
}
using Verrin::BinaryContainer;

// By default a stream gets 256 MiB / 64 = 4 MiB, written in four pieces. Keep total a multiple of
// both streams and piece: the container and zlib sides write total / streams per stream, and
// plainWrite writes whole pieces only.
struct Setup {
    int streams = 64;
    int64_t total = int64_t{256} << 20;
    int64_t piece = int64_t{1} << 20;  // bytes per write and read call
    // Bytes of serialized records to aim for in the serializer rounds; main turns it into a number
    // of copies.
    int64_t corpus = int64_t{64} << 20;
    int rounds = 5;
};

// Wall time of one call. Whatever f creates is also destroyed inside the measured span, so the
// closing of a container counts.
template <class F>
double seconds(F&& f) {
    const auto start = Clock::now();
    f();
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// Takes a copy because it sorts. The list must not be empty; for an even count it gives the upper
// of the two middle values (index 2 of 4).
double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

// Text-like content: words picked at random, which deflate packs about four to one.
std::vector<char> content(int64_t n) {
    static const char* const words[] = {"light ", "path ", "sample ", "bounce ", "shade ",
                                        "ray ",   "tree ", "glass ",  "metal ",  "sky ",
                                        "lamp ",  "mesh ", "cloth ",  "stone "};
    std::vector<char> bytes;
    bytes.reserve(static_cast<size_t>(n));
    // A fixed start value, so every run compresses the same bytes.
    uint32_t state = 7;
    while (static_cast<int64_t>(bytes.size()) < n) {
        // A linear congruential step, wrapping modulo 2^32. The word is picked from the top byte
        // because the low bits of such a generator repeat after short cycles.
        state = state * 1664525u + 1013904223u;
        const char* w = words[(state >> 24) % 14];
        // Also stops at n, so the last word may be cut short.
        for (; *w && static_cast<int64_t>(bytes.size()) < n; ++w) bytes.push_back(*w);
        // Three of the 256 values of the low byte add a digit, about one word in 85, which breaks
        // up the plain run of words.
        if ((state & 0xff) < 3) bytes.push_back(static_cast<char>('0' + (state >> 8) % 10));
    }
    // The digit is added without checking the length, so the loop can end at n + 1 bytes; this
    // trims it to n.
    bytes.resize(static_cast<size_t>(n));
    return bytes;
}

void containerWrite(const std::string& path, const Setup& s, const std::vector<char>& data,
                    Verrin::Optional<BinaryContainer::Compression> compression) {
    // An empty compression stores the streams uncompressed. The streams are written one after
    // another, each closed before the next is added.
    BinaryContainer c(Verrin::Io::Path(Verrin::String::fromUtf8(path.c_str(), '?')),
                      BinaryContainer::Open::Write);
    auto list = c.getDataStreamList();
    const int64_t each = s.total / s.streams;
    for (int i = 0; i < s.streams; ++i) {
        auto out = list->addStream()->openForWriting(compression);
        // The last piece may be shorter. In the quick run a stream is only 32 KiB, so min turns
        // the 1 MiB piece into a single write of 32 KiB.
        for (int64_t at = 0; at < each; at += s.piece)
            out->write(data.data() + i * each + at, std::min(s.piece, each - at));
        out->close();
    }
    c.finalize();  // flushes, syncs and commits
}

// Takes no compression argument: the same call reads back the uncompressed and the deflated
// container. Returns the bytes read.
int64_t containerRead(const std::string& path, const Setup& s, std::vector<char>& into) {
    BinaryContainer c(Verrin::Io::Path(Verrin::String::fromUtf8(path.c_str(), '?')),
                      BinaryContainer::Open::Read);
    auto list = c.getDataStreamList();
    int64_t total = 0;
    for (int32_t i = 0; i < list->size(); ++i) {
        // Each read overwrites the start of the buffer, so into needs room for one piece, not for
        // the stream.
        auto in = list->at(i)->openForReading();
        while (!in->eof()) total += in->read(into.data(), s.piece);
    }
    return total;
}

void plainWrite(const std::string& path, const Setup& s, const std::vector<char>& data) {
    FILE* f = std::fopen(path.c_str(), "wb");
    for (int64_t at = 0; at < s.total; at += s.piece)
        std::fwrite(data.data() + at, 1, static_cast<size_t>(s.piece), f);
    // fflush hands stdio's buffer to the system and fsync then pushes it to storage; in the other
    // order the buffered tail would miss the sync. This matches the sync that the container's
    // finalize pays for.
    std::fflush(f);
    ::fsync(fileno(f));
    std::fclose(f);
}

int64_t plainRead(const std::string& path, const Setup& s, std::vector<char>& into) {
    FILE* f = std::fopen(path.c_str(), "rb");
    int64_t total = 0;
    size_t n;
    // fread returns 0 at the end of the file and on an error alike, so the total tells how much
    // really came in.
    while ((n = std::fread(into.data(), 1, static_cast<size_t>(s.piece), f)) > 0)
        total += static_cast<int64_t>(n);
    std::fclose(f);
    return total;
}

// zlib alone: each stream compressed whole, written, read back and uncompressed.
void zlibWrite(const std::string& path, const Setup& s, const std::vector<char>& data,
               std::vector<uLongf>& sizes) {
    FILE* f = std::fopen(path.c_str(), "wb");
    const int64_t each = s.total / s.streams;
    // compressBound gives the worst case for one stream, incompressible data included, so one
    // buffer serves all the streams in turn.
    std::vector<Bytef> packed(compressBound(static_cast<uLong>(each)));
    // The caller passes the same vector every round; without this the sizes of earlier rounds
    // would stay in front of the new ones.
    sizes.clear();
    for (int i = 0; i < s.streams; ++i) {
        // In and out: the buffer's capacity going in, the packed length coming back. It has to be
        // set anew for every stream.
        uLongf n = static_cast<uLongf>(packed.size());
        compress2(packed.data(), &n, reinterpret_cast<const Bytef*>(data.data() + i * each),
                  static_cast<uLong>(each), Z_DEFAULT_COMPRESSION);
        std::fwrite(packed.data(), 1, n, f);
        // The file holds the packed streams back to back with nothing between them, so these sizes
        // are the only record of where each one ends.
        sizes.push_back(n);
    }
    std::fflush(f);
    ::fsync(fileno(f));
    std::fclose(f);
}

// Needs the sizes that zlibWrite gave for this same file, in the same order.
int64_t zlibRead(const std::string& path, const Setup& s, const std::vector<uLongf>& sizes,
                 std::vector<char>& into) {
    FILE* f = std::fopen(path.c_str(), "rb");
    const int64_t each = s.total / s.streams;
    std::vector<Bytef> packed;
    int64_t total = 0;
    for (uLongf n : sizes) {
        packed.resize(n);
        // A short read ends the loop, and the total then covers only the streams before it.
        if (std::fread(packed.data(), 1, n, f) != n) break;
        // In and out again: the room for one whole stream going in, the unpacked length coming
        // back. into must therefore hold total / streams bytes.
        uLongf out = static_cast<uLongf>(each);
        uncompress(reinterpret_cast<Bytef*>(into.data()), &out, packed.data(), n);
        total += static_cast<int64_t>(out);
    }
    std::fclose(f);
    return total;
}

// ---- A model of many small entities: a name and a number each, their type in the definitions.

struct ItemGroup {};

// Has no fields of its own: name and value live in the generic data object that make attaches,
// described by the group type built there.
class Item : public Verrin::Entity {
public:
    // Empty until main stores the result of the class registration here, so that has to happen
    // before items are made and saved.
    static inline Verrin::StringView className;
    Verrin::StringView getClassName() const override { return className; }
    Verrin::EntityHolder<Verrin::Entity> createInstance() const override { return make(); }
    static Verrin::EntityHolder<Verrin::Entity> make() {
        // Built on the first call and shared by every item after that. Building it in the static's
        // initialiser also makes the type registration below run only once.
        static const Verrin::SharedPtr<Verrin::DataObjects::GroupTypeDefinition> s_group = [] {
            using namespace Verrin::DataObjects;
            const auto typeOf = [](Verrin::TypeIndex t) {
                return TypeDatabase::lookupNativeTypeDefinition(t);
            };
            GroupLayout layout;
            layout.addProperty(Verrin::makeSharedPtr<SimplePropertyDefinition>(
                Verrin::String(u"name"), typeOf(Verrin::TypeIndex::of<Verrin::String>())));
            layout.addProperty(Verrin::makeSharedPtr<SimplePropertyDefinition>(
                Verrin::String(u"value"), typeOf(Verrin::TypeIndex::of<int32_t>())));
            // The layout is closed after its last property and before it is moved into the group.
            layout.endLayout();
            auto group = Verrin::makeSharedPtr<GroupTypeDefinition>(Verrin::String(u"BenchItem"), 1,
                                                                    std::move(layout));
            // ItemGroup is an empty struct that only lends its type index as the key of this
            // registration.
            TypeDatabase::registerNativeType(group, Verrin::TypeIndex::of<ItemGroup>());
            return group;
        }();
        // The lambda needs no capture, as s_group is static. Each item gets a data object of its
        // own over the one shared type.
        return Verrin::Entity::construct<Item>(
            [] { return Verrin::makeAutoPtr<Verrin::GenericDataObject>(s_group); });
    }
};

// A function static, so the reference stays valid, and saving and loading name the same type.
const Verrin::Io::ContentType& itemsType() {
    static const Verrin::Io::ContentType s_type(Verrin::String(u"application/vnd.bench.items"));
    return s_type;
}

// Item 7 gets the value 7 and the name "item 7", so the names all differ.
std::vector<Verrin::EntityHolder<Verrin::Entity>> makeItems(int64_t count) {
    std::vector<Verrin::EntityHolder<Verrin::Entity>> items;
    items.reserve(static_cast<size_t>(count));
    for (int64_t i = 0; i < count; ++i) {
        items.push_back(Item::make());
        // The property names must match those of the layout in Item::make, and the value is cast
        // to int32_t because the layout declares it so.
        items.back()->getData()->mutateProperty(Verrin::String(u"value"), [&](Verrin::GenericProperty& p) {
            p.setValue(static_cast<int32_t>(i));
        });
        items.back()->getData()->mutateProperty(Verrin::String(u"name"), [&](Verrin::GenericProperty& p) {
            p.setValue(Verrin::String::fromAscii(("item " + std::to_string(i)).c_str()));
        });
    }
    return items;
}

// One caller stream holding a reference to every item; the items themselves go to the
// entity-data stream and their type to the type definitions.
void modelSave(const std::string& path, const std::vector<Verrin::EntityHolder<Verrin::Entity>>& items) {
    Verrin::ModelBinaryContainer model(Verrin::Io::Path(Verrin::String::fromUtf8(path.c_str(), '?')));
    model.setCompression(BinaryContainer::Compression::Deflate);
    Verrin::ModelWriter writer = model.openForWriting(itemsType(), 1, Verrin::TaskProgress());
    writer.serializeToStream(
        Verrin::Io::Path(Verrin::String(u"items")), itemsType(), [&](Verrin::ISerializer& s) {
            // Written ahead of the references, because modelLoad reads it first to know how many
            // follow.
            s.serialize("count", static_cast<int64_t>(items.size()));
            for (const auto& item : items)
                Verrin::Detail::serializeEntityReference(s, item, Verrin::anyEntityReferenceInfo(0));
        });
    writer.finalize();
}

// Returns how many references came back as an entity. main prints that next to the number saved,
// so a loss shows in the output.
int64_t modelLoad(const std::string& path) {
    Verrin::ModelBinaryContainer model(Verrin::Io::Path(Verrin::String::fromUtf8(path.c_str(), '?')));
    // Opened with the same content type and number as in modelSave.
    Verrin::ModelReader reader = model.openForReading(itemsType(), 1, Verrin::TaskProgress());
    int64_t loaded = 0;
    reader.deserializeFromStream(
        Verrin::Io::Path(Verrin::String(u"items")), itemsType(), [&](Verrin::IDeserializer& d) {
            int64_t count = 0;
            d.deserialize("count", count);
            for (int64_t i = 0; i < count; ++i)
                if (Verrin::Detail::deserializeEntityReference(d, Verrin::anyEntityReferenceInfo(0)))
                    ++loaded;
        });
    reader.finalize();
    return loaded;
}

// Takes seconds and prints milliseconds. The ratio is that of the two medians, not a median of
// ratios: 0.3 s against 0.2 s prints 1.50, and above 1 the first side is the slower one.
void line(const char* what, const std::vector<double>& ours, const std::vector<double>& theirs) {
    const double a = median(ours), b = median(theirs);
    std::printf("%-34s %9.1f ms  against %9.1f ms   ratio %.2f\n", what, a * 1e3, b * 1e3, a / b);
}

}  // namespace

int main(int argc, char** argv) {
    Setup s;
    // Only --quick is looked for; other arguments are ignored.
    for (int i = 1; i < argc; ++i)
        if (std::string(argv[i]) == "--quick") {
            s.total = int64_t{2} << 20;
            s.corpus = int64_t{1} << 20;
            s.rounds = 1;
        }
    // The process id keeps two runs at the same time out of each other's files.
    const std::string folder =
        (std::filesystem::temp_directory_path() / ("binary_container_bench_" + std::to_string(::getpid())))
            .string();
    std::filesystem::create_directories(folder);
    const std::string ours = folder + "/ours.bin", theirs = folder + "/theirs.bin";
    const std::vector<char> data = content(s.total);
    // Sized for both ways of reading: container and plain reads need one piece, zlibRead a whole
    // stream. That is 4 MiB by default, and 1 MiB in the quick run, where the piece is larger than
    // a stream.
    std::vector<char> into(static_cast<size_t>(std::max(s.piece, s.total / s.streams)));
    std::printf("%d streams, %lld MiB, pieces of %lld KiB, median of %d rounds\n", s.streams,
                static_cast<long long>(s.total >> 20), static_cast<long long>(s.piece >> 10), s.rounds);

    // First letter: c container, p plain, d container with deflate, z zlib alone. Second letter: w
    // write, r read.
    std::vector<double> cw, cr, pw, pr, dw, dr, zw, zr;
    std::vector<uLongf> sizes;
    for (int r = 0; r < s.rounds; ++r) {
        // The order matters: the reads use the files just written, and the deflate half reuses
        // both paths, so the uncompressed reads must be done before it starts.
        cw.push_back(seconds([&] { containerWrite(ours, s, data, {}); }));
        pw.push_back(seconds([&] { plainWrite(theirs, s, data); }));
        cr.push_back(seconds([&] { containerRead(ours, s, into); }));
        pr.push_back(seconds([&] { plainRead(theirs, s, into); }));
        dw.push_back(seconds([&] { containerWrite(ours, s, data, BinaryContainer::Compression::Deflate); }));
        zw.push_back(seconds([&] { zlibWrite(theirs, s, data, sizes); }));
        dr.push_back(seconds([&] { containerRead(ours, s, into); }));
        zr.push_back(seconds([&] { zlibRead(theirs, s, sizes, into); }));
    }
    line("write, uncompressed / fwrite", cw, pw);
    line("read, uncompressed / fread", cr, pr);
    line("write, deflate / compress2", dw, zw);
    line("read, deflate / uncompress", dr, zr);

    // The record repeated to the size, through the serializer and back, against a copy.
    Verrin::Io::ArrayOutputStream once;
    {
        // The serializer lives in its own block, so it is gone before the bytes in once are
        // counted.
        Verrin::BinarySerializer ser(once);
        ser.serialize(nullptr, sampleRecord());
    }
    // The record's size is taken from a real encoding. A record of 200 bytes, say, would give
    // 67108864 / 200 = 335544 copies; at least one is made even if the record were larger than the
    // corpus.
    const int64_t copies = std::max<int64_t>(1, s.corpus / once.data().size());
    const Record sample = sampleRecord();
    std::vector<double> sw, sr, mc;
    // Allocated and zero-filled ahead of the rounds, so the memcpy time holds no allocation.
    std::vector<char> copy(static_cast<size_t>(copies * once.data().size()));
    for (int r = 0; r < s.rounds; ++r) {
        // A fresh stream each round, so the growth of its storage counts as serializer time.
        // Declared outside the timed call because the deserializer below reads the same bytes.
        Verrin::Io::ArrayOutputStream out;
        sw.push_back(seconds([&] {
            Verrin::BinarySerializer ser(out);
            for (int64_t i = 0; i < copies; ++i) ser.serialize(nullptr, sample);
        }));
        mc.push_back(seconds([&] {
            for (int64_t i = 0; i < copies; ++i)
                std::memcpy(copy.data() + i * once.data().size(), once.data().data(),
                            static_cast<size_t>(once.data().size()));
        }));
        sr.push_back(seconds([&] {
            Verrin::Io::MemoryInputStream in(out.data().data(), out.data().size());
            Verrin::BinaryDeserializer des(in, out.data().size());
            // One record takes all the copies in turn, so its strings and lists are filled again
            // over earlier contents.
            Record back;
            for (int64_t i = 0; i < copies; ++i) des.deserialize(nullptr, back);
        }));
    }
    std::printf("record of %lld bytes x %lld\n", static_cast<long long>(once.data().size()),
                static_cast<long long>(copies));
    line("serializer / memcpy", sw, mc);
    line("deserializer / memcpy", sr, mc);

    // The model figure: items saved to a deflated model file and loaded back.
    Verrin::Lib::startup();
    // Comes after the library's startup and before makeItems, since the items report this name as
    // their class.
    Item::className = Verrin::EntityClassRegistration<Item>::registerConcrete([] { return Item::make(); });
    // One round marks the quick run here.
    const int64_t itemCount = s.rounds == 1 ? 2000 : 100000;
    // Made once and outside the timing; every round saves these same entities.
    const auto items = makeItems(itemCount);
    std::vector<double> ms, ml;
    int64_t loaded = 0;
    for (int r = 0; r < s.rounds; ++r) {
        // Overwrites the container left by the stream rounds; the load beside it reads what this
        // save has just written.
        ms.push_back(seconds([&] { modelSave(ours, items); }));
        ml.push_back(seconds([&] { loaded = modelLoad(ours); }));
    }
    std::printf("model of %lld entities with type definitions, deflate (%lld loaded)\n",
                static_cast<long long>(itemCount), static_cast<long long>(loaded));
    // Count over median seconds: 100000 items in 0.5 s print as 200000.
    std::printf("%-34s %9.0f entities/s\n", "model save", static_cast<double>(itemCount) / median(ms));
    std::printf("%-34s %9.0f entities/s\n", "model load", static_cast<double>(itemCount) / median(ml));
    std::filesystem::remove_all(folder);
    return 0;
}
