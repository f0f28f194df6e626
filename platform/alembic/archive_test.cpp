// Archives written by our writer and read back: objects, metadata, properties, samples and
// their compression, instances, layers, the factory, and damaged or forged files.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <iterator>

#include "platform/alembic/abc_error.h"
#include "platform/alembic/archive_check.h"
#include "platform/alembic/archive_writer.h"
#include "platform/alembic/detail/readers.h"
#include "platform/alembic/factory.h"
#include "platform/alembic/ogawa.h"
#include "platform/alembic/typed_properties.h"
#include "platform/alembic/testdata/scratch_files.h"

namespace kxabc {
namespace {

// A failed open is recorded but does not stop the test, because EXPECT_TRUE goes on; the caller
// then holds an invalid handle.
IArchive open(const std::string& path) {
    IFactory::CoreType type;
    IArchive a = IFactory().getArchive(path, type);
    EXPECT_TRUE(a.valid()) << path;
    return a;
}

// Builds metadata of one pair, enough for the objects and properties written here.
MetaData md(const char* key, const std::string& value) {
    MetaData m;
    m.set(key, value);
    return m;
}

// /a (metadata) with a float array of 4 samples (1, 1, 2, 2 values) timed at 24 fps from 1 s,
// a constant int scalar of 3 samples, a string array and a compound; /a/b with a long,
// inline metadata; /c.
std::string writeSample(const std::string& name) {
    const std::string path = scratch(name);
    OArchive archive(path, md("app", "tests"));
    // The writer already holds a default sampling at index 0, so this one gets index 1.
    const uint32_t ts = archive.addTimeSampling(TimeSampling(1.0 / 24.0, 1.0));
    OObject a = archive.getTop().addChild("a", md("schema", "Test_v1"));
    OCompoundProperty props = a.getProperties();
    OArrayProperty floats = props.addArray("floats", DataType(kFloat32POD, 1), md("interpretation", ""), ts);
    const float one[] = {1.0f}, two[] = {2.0f, 3.0f};
    // Repeats are added on purpose. The one change is at sample 2, so the writer stores samples 0
    // and 2 and records a changed range from 2 to 2; samples 1 and 3 must be rebuilt from it when
    // read.
    floats.addSample(one, 1);
    floats.addSample(one, 1);
    floats.addSample(two, 2);
    floats.addSample(two, 2);
    OScalarProperty count = props.addScalar("count", DataType(kInt32POD, 1));
    const int32_t seven = 7;
    // Three equal samples make the property constant: one is stored, and the count of 3 is kept in
    // the header.
    for (int i = 0; i < 3; ++i) count.addSample(&seven);
    // The empty string in the middle checks that the terminators alone keep the strings apart.
    props.addArray("names", DataType(kStringPOD, 1)).addStrings({"x", "", "yz"});
    OCompoundProperty nested = props.addCompound("nested", md("kind", "group"));
    const double box[6] = {0, 1, 2, 3, 4, 5};
    nested.addScalar("box", DataType(kFloat64POD, 6), md("interpretation", "box")).addSample(box);
    // Texts above 255 bytes do not go into the archive's shared metadata table, so this one is
    // written inline in the child's header.
    a.addChild("b", md("long", std::string(300, 'm')));
    archive.getTop().addChild("c");
    // Nothing reaches the disk before close, so it must come before the path is handed to a
    // reader.
    archive.close();
    return path;
}

TEST(Archive, ObjectsAndMetadataReadBackAsWritten) {
    const IArchive archive = open(writeSample("objects.abc"));
    const IObject top = archive.getTop();
    EXPECT_EQ(top.getFullName(), "/");
    // The metadata given to the archive is also that of its top object.
    EXPECT_EQ(top.getMetaData().get("app"), "tests");
    ASSERT_EQ(top.getNumChildren(), 2u);
    const IObject a = top.getChild("a");
    EXPECT_EQ(a.getFullName(), "/a");
    EXPECT_EQ(a.getMetaData().get("schema"), "Test_v1");
    // The cast selects the overload that takes an index rather than a name.
    const IObject b = a.getChild(size_t(0));
    EXPECT_EQ(b.getFullName(), "/a/b");
    EXPECT_EQ(b.getMetaData().get("long"), std::string(300, 'm'));
    EXPECT_EQ(b.getParent().getFullName(), "/a");
    EXPECT_EQ(top.getChild("c").getNumChildren(), 0u);
    // A name that is not there and an index past the end both give an invalid handle, and so does
    // the parent of the top; none of them throws.
    EXPECT_FALSE(top.getChild("none").valid());
    EXPECT_FALSE(top.getChild(size_t(5)).valid());
    EXPECT_FALSE(top.getParent().valid());
}

TEST(Archive, SamplesReadBackWithTheirTimesAndCompression) {
    const IArchive archive = open(writeSample("samples.abc"));
    const ICompoundProperty props = archive.getTop().getChild("a").getProperties();
    ASSERT_EQ(props.getNumProperties(), 4u);

    const IArrayProperty floats = props.getArray("floats");
    ASSERT_TRUE(floats.valid());
    EXPECT_EQ(floats.getNumSamples(), 4);
    EXPECT_FALSE(floats.isConstant());
    // Sample 2 of a sampling that starts at 1 s with 24 samples a second lies at 1 + 2/24.
    EXPECT_DOUBLE_EQ(floats.getTimeSampling()->getSampleTime(2), 1.0 + 2.0 / 24.0);
    // Sizes and first values are checked for all four samples, including the two that were not
    // stored.
    const size_t sizes[] = {1, 1, 2, 2};
    for (index_t i = 0; i < 4; ++i) {
        ArraySamplePtr s;
        floats.get(s, i);
        ASSERT_EQ(s->size(), sizes[i]) << i;
        EXPECT_EQ(static_cast<const float*>(s->getData())[0], i < 2 ? 1.0f : 2.0f);
    }
    ArraySamplePtr byTime;
    // The time lies 2.4 steps after the start, so the floor rule picks sample 2, which has two
    // values.
    floats.get(byTime, ISampleSelector(1.0 + 2.4 / 24.0, ISampleSelector::kFloorIndex));
    EXPECT_EQ(byTime->size(), 2u);

    const ITypedScalarProperty<Int32TPTraits> count(props, "count");
    ASSERT_TRUE(count.valid());
    EXPECT_EQ(count.getNumSamples(), 3);
    EXPECT_TRUE(count.isConstant());
    // The last index of a constant property must lead back to its single stored sample.
    EXPECT_EQ(count.getValue(index_t(2)), 7);

    ArraySamplePtr names;
    props.getArray("names").get(names);
    ASSERT_EQ(names->size(), 3u);
    EXPECT_EQ(names->strings()[2], "yz");
    EXPECT_EQ(names->strings()[1], "");

    const ICompoundProperty nested = props.getCompound("nested");
    EXPECT_EQ(nested.getMetaData().get("kind"), "group");
    const IBox3dProperty box(nested, "box");
    ASSERT_TRUE(box.valid());
    EXPECT_EQ(box.getValue()[5], 5.0);
    // Kinds and types that do not match give invalid handles.
    EXPECT_FALSE(props.getScalar("floats").valid());
    // The first handle differs in element type (int against float), the second in extent (3
    // against 1). The third fits both and shows that the refusals are not due to the property
    // itself.
    EXPECT_FALSE(ITypedArrayProperty<Int32TPTraits>(props, "floats").valid());
    EXPECT_FALSE(ITypedArrayProperty<V3fTPTraits>(props, "floats").valid());
    EXPECT_TRUE(ITypedArrayProperty<Float32TPTraits>(props, "floats").valid());
}

// The header is an array of three floats marked "normal". Strict matching turns down the plain
// vector because its interpretation differs and accepts the normal type; loose matching lets both
// pass. The single float type has no interpretation, so its extent of 1 is not held against the 3,
// while the two-component vector is refused for its extent. The last line fails because the header
// is an array and a scalar is asked for.
TEST(Archive, TypedMatchingComparesExtentsOnlyWithAnInterpretation) {
    PropertyHeader h;
    h.propertyType = kArrayProperty;
    h.dataType = DataType(kFloat32POD, 3);
    h.metaData.set("interpretation", "normal");
    EXPECT_TRUE(ITypedArrayProperty<V3fTPTraits>::matches(h, kNoMatching));
    EXPECT_FALSE(ITypedArrayProperty<V3fTPTraits>::matches(h, kStrictMatching));
    EXPECT_TRUE(ITypedArrayProperty<N3fTPTraits>::matches(h, kStrictMatching));
    EXPECT_TRUE(ITypedArrayProperty<Float32TPTraits>::matches(h, kNoMatching));
    EXPECT_FALSE(ITypedArrayProperty<V2fTPTraits>::matches(h, kNoMatching));
    EXPECT_FALSE(ITypedScalarProperty<V3fTPTraits>::matches(h, kNoMatching));
}

// An object's name goes into its parent's children digest, not into its own properties digest, so
// "one" and "two" must agree.
TEST(Archive, EqualPropertiesHaveEqualHashesWhateverTheObjectsAreCalled) {
    const std::string path = scratch("hashes.abc");
    {
        OArchive archive(path);
        const float p[] = {1, 2, 3};
        for (const char* name : {"one", "two", "three"}) {
            OObject o = archive.getTop().addChild(name);
            // "three" gets the same property with no points, so its properties differ only by the
            // sample's contents.
            o.getProperties()
                .addArray("P", DataType(kFloat32POD, 3))
                .addSample(p, std::string(name) == "three" ? 0 : 1);
        }
        archive.close();
    }
    // The archive handle is a temporary that ends with this line, so the object has to keep what
    // it reads from alive.
    const IObject top = open(path).getTop();
    Digest one, two, three;
    ASSERT_TRUE(top.getChild("one").getPropertiesHash(one));
    ASSERT_TRUE(top.getChild("two").getPropertiesHash(two));
    ASSERT_TRUE(top.getChild("three").getPropertiesHash(three));
    EXPECT_EQ(one, two);
    EXPECT_FALSE(one == three);
}

TEST(Archive, InstancesStandForTheirSourceUnderTheirOwnPath) {
    const std::string path = scratch("instances.abc");
    {
        OArchive archive(path);
        OObject group = archive.getTop().addChild("group");
        OObject source = group.addChild("source", md("schema", "Thing"));
        source.addChild("leaf");
        // The instance is placed under a different parent than its source, so a path taken from
        // the source by mistake would show.
        archive.getTop().addChild("other").addInstance("copy", "/group/source");
        archive.close();
    }
    const IObject top = open(path).getTop();
    const IObject other = top.getChild("other");
    const IObject copy = other.getChild("copy");
    ASSERT_TRUE(copy.valid());
    EXPECT_TRUE(copy.isInstanceRoot());
    EXPECT_EQ(copy.instanceSourcePath(), "/group/source");
    EXPECT_EQ(copy.getName(), "copy");
    EXPECT_EQ(copy.getFullName(), "/other/copy");
    // The instance was written without metadata; the schema seen here comes from its source.
    EXPECT_EQ(copy.getMetaData().get("schema"), "Thing");
    EXPECT_EQ(copy.getParent().getFullName(), "/other");
    const IObject leaf = copy.getChild("leaf");
    // Paths below an instance follow the way taken to them, not the place where the leaf is
    // stored.
    EXPECT_EQ(leaf.getFullName(), "/other/copy/leaf");
    EXPECT_TRUE(leaf.isInstanceDescendant());
    // Just the object that names the source is a root; what lies below it is a descendant. The
    // source, reached by its own path, is neither.
    EXPECT_FALSE(leaf.isInstanceRoot());
    EXPECT_EQ(leaf.getParent().getFullName(), "/other/copy");
    EXPECT_FALSE(top.getChild("group").getChild("source").isInstanceDescendant());
}

TEST(Archive, InstancesThatWouldContainThemselvesOrNameNothingAreErrors) {
    struct Case {
        const char* what;
        const char* holder;
        const char* source;
    };
    // In the first three rows the source holds the instance, so expanding it would have no end.
    // The last row names a path that does not exist.
    const Case cases[] = {{"its own parent", "/a", "/a"},
                          {"the top", "/a", "/"},
                          {"an ancestor", "/a/b", "/a"},
                          {"nothing", "/a", "/missing"}};
    for (const Case& c : cases) {
        const std::string path = scratch("cycle.abc");
        {
            OArchive archive(path);
            OObject a = archive.getTop().addChild("a");
            OObject b = a.addChild("b");
            (std::string(c.holder) == "/a" ? a : b).addInstance("loop", c.source);
            archive.close();
        }
        // Opening succeeds in every row, since instances are resolved while objects are read; the
        // error must come from the walk.
        const IArchive archive = open(path);
        EXPECT_THROW(readWholeArchive(archive), Exception) << c.what;
    }
}

// Here neither source holds its own instance directly. /a/toB stands for /b, whose child toA
// stands for /a, which has toB again, so the loop shows only after both have been followed.
TEST(Archive, InstancesOfEachOtherEndInAnError) {
    const std::string path = scratch("mutual.abc");
    {
        OArchive archive(path);
        archive.getTop().addChild("a").addInstance("toB", "/b");
        archive.getTop().addChild("b").addInstance("toA", "/a");
        archive.close();
    }
    EXPECT_THROW(readWholeArchive(open(path)), Exception);
}

// Two layers: the top one overrides /a's property "x" and adds /a/new and property "y"; the
// lower one has /a/old and /b.
std::vector<std::string> writeLayers() {
    const std::string lower = scratch("lower.abc"), upper = scratch("upper.abc");
    {
        OArchive archive(lower);
        OObject a = archive.getTop().addChild("a", md("from", "lower"));
        const int32_t one = 1;
        a.getProperties().addScalar("x", DataType(kInt32POD, 1)).addSample(&one);
        // Both layers have a compound "c" with different members, to show that compounds are
        // merged and not replaced as a whole.
        a.getProperties().addCompound("c").addScalar("low", DataType(kInt32POD, 1)).addSample(&one);
        a.addChild("old");
        archive.getTop().addChild("b");
        archive.close();
    }
    {
        OArchive archive(upper);
        OObject a = archive.getTop().addChild("a", md("from", "upper"));
        const int32_t two = 2;
        a.getProperties().addScalar("x", DataType(kInt32POD, 1)).addSample(&two);
        a.getProperties().addScalar("y", DataType(kInt32POD, 1)).addSample(&two);
        a.getProperties().addCompound("c").addScalar("high", DataType(kInt32POD, 1)).addSample(&two);
        a.addChild("new");
        archive.close();
    }
    // The order matters: the first path is the overriding layer.
    return {upper, lower};
}

TEST(Archive, LayersMergeObjectsAndPropertiesTheFirstOverriding) {
    IFactory::CoreType type;
    const IArchive archive = IFactory().getArchive(writeLayers(), type);
    ASSERT_TRUE(archive.valid());
    EXPECT_EQ(type, IFactory::kLayer);
    const IObject top = archive.getTop();
    ASSERT_EQ(top.getNumChildren(), 2u);
    EXPECT_EQ(top.getChildHeader(0).name, "a");
    EXPECT_EQ(top.getChildHeader(1).name, "b");
    const IObject a = top.getChild("a");
    EXPECT_EQ(a.getMetaData().get("from"), "upper");
    ASSERT_EQ(a.getNumChildren(), 2u);
    // The lower layer's children come first and the upper one's additions follow, although the
    // upper layer wins where names meet.
    EXPECT_EQ(a.getChildHeader(0).name, "old");
    EXPECT_EQ(a.getChildHeader(1).name, "new");
    const ICompoundProperty props = a.getProperties();
    // Both layers hold "x", with 1 below and 2 above, so 2 proves the override; "y" is found only
    // in the upper layer.
    EXPECT_EQ(ITypedScalarProperty<Int32TPTraits>(props, "x").getValue(), 2);
    EXPECT_EQ(ITypedScalarProperty<Int32TPTraits>(props, "y").getValue(), 2);
    const ICompoundProperty c = props.getCompound("c");
    EXPECT_EQ(c.getNumProperties(), 2u);
    EXPECT_TRUE(c.getScalar("low").valid() && c.getScalar("high").valid());
    // The five are the top, /a, /a/old, /a/new and /b; /a counts once although both files have it.
    EXPECT_EQ(readWholeArchive(archive).objects, 5u);
}

TEST(Archive, TheFactoryKeepsOnlyReadableFilesAndRefusesHdf5) {
    const std::string good = writeSample("good.abc");
    const std::string hdf5 = scratch("old.abc"), garbage = scratch("garbage.abc");
    // The length is given so that the string takes exactly the eight signature bytes; the zeros
    // after it are padding.
    std::ofstream(hdf5, std::ios::binary) << std::string("\x89HDF\r\n\x1a\n", 8) << std::string(64, '\0');
    // The text starts with the right word, so a check of the first letters alone would not be
    // enough to turn it away.
    std::ofstream(garbage, std::ios::binary) << "Ogawa but not really an archive at all";
    struct Case {
        const char* what;
        std::vector<std::string> names;
        bool valid;
        IFactory::CoreType type;
    };
    // The type follows from how many files could be opened, not from how many were named: one good
    // file among bad ones is a plain Ogawa archive, while the same file given twice makes a
    // layered one.
    const Case cases[] = {
        {"nothing", {}, false, IFactory::kUnknown},
        {"missing", {scratch("missing.abc")}, false, IFactory::kUnknown},
        {"hdf5", {hdf5}, false, IFactory::kUnknown},
        {"garbage", {garbage}, false, IFactory::kUnknown},
        {"one", {good}, true, IFactory::kOgawa},
        {"one among unreadable", {hdf5, good, garbage}, true, IFactory::kOgawa},
        {"two", {good, good}, true, IFactory::kLayer},
    };
    for (const Case& c : cases) {
        // The type starts with a value that no row expects, so a call that leaves it unset fails
        // the comparison.
        IFactory::CoreType type = IFactory::kHDF5;
        const IArchive archive = IFactory().getArchive(c.names, type);
        EXPECT_EQ(archive.valid(), c.valid) << c.what;
        EXPECT_EQ(type, c.type) << c.what;
    }
    EXPECT_TRUE(IFactory::isHdf5File(hdf5));
    EXPECT_FALSE(IFactory::isHdf5File(good));
}

// Archives the Alembic library wrote (tests/data/alembic/real): their trees read as the files
// hold them, an instance stands for its source, and a file that cannot be read says why.
TEST(Archive, FilesOfTheAlembicLibraryRead) {
    // The path is relative, so the test depends on the directory it is run from.
    const std::string real = "../../tests/data/alembic/real/";
    IFactory factory;
    IFactory::CoreType type = IFactory::kHDF5;
    const IObject instances = factory.getArchive(real + "instance.abc", type).getTop();
    EXPECT_EQ(type, IFactory::kOgawa);
    const IObject c = instances.getChild("a").getChild("c");
    ASSERT_TRUE(c.valid());
    EXPECT_TRUE(c.isInstanceRoot());
    EXPECT_EQ(c.instanceSourcePath(), "/a/b");
    // "d" and "e" are stored below /a/b and are reached here through the instance /a/c.
    EXPECT_EQ(c.getChild("d").getChild("e").getFullName(), "/a/c/d/e");
    // Seven transforms, each below the one before.
    IObject o = factory.getArchive(real + "xform1.abc", type).getTop();
    std::string path;
    // The path is built up beside the descent, so each level checks both the lookup by name and
    // the full name.
    for (const char* name : {"a", "b", "c", "d", "e", "f", "g"}) {
        o = o.getChild(name);
        ASSERT_TRUE(o.valid()) << name;
        EXPECT_EQ(o.getMetaData().get("schema"), "AbcGeom_Xform_v3");
        path += std::string("/") + name;
        EXPECT_EQ(o.getFullName(), path);
    }
    EXPECT_EQ(o.getNumChildren(), 0u);
    // The cube's quads: 6 counts of 4, and 24 indices.
    const IObject shape =
        factory.getArchive(real + "cube.abc", type).getTop().getChild("cube1").getChild("cube1Shape");
    const ICompoundProperty geom = shape.getProperties().getCompound(".geom");
    ASSERT_TRUE(geom.valid());
    ArraySamplePtr counts, indices;
    geom.getArray(".faceCounts").get(counts);
    geom.getArray(".faceIndices").get(indices);
    ASSERT_TRUE(counts && indices);
    EXPECT_EQ(counts->size(), 6u);
    EXPECT_EQ(indices->size(), 24u);
    EXPECT_EQ(static_cast<const int32_t*>(counts->getData())[5], 4);
    // HDF5: left out, with the reason.
    EXPECT_FALSE(factory.getArchive(real + "xforms.abc", type).valid());
    // The failed open leaves its reason in the factory, with the file's name in front.
    EXPECT_NE(factory.lastErrors().find("xforms.abc: an HDF5 Alembic archive"), std::string::npos)
        << factory.lastErrors();
}

TEST(Archive, EveryCutOfAnArchiveIsRefusedOrReadsWithoutCrashing) {
    const std::vector<uint8_t> bytes = fileBytes(writeSample("cut.abc"));
    size_t refused = 0;
    // The cuts run from no bytes at all up to one byte short of the whole file.
    for (size_t size = 0; size < bytes.size(); ++size) {
        try {
            // The bytes are opened directly and not through the factory, which reports an
            // unreadable file as an invalid handle instead of throwing. Any exception of another
            // type escapes the catch and fails the test.
            readWholeArchive(IArchive(detail::openOgawaArchive(bytes.data(), size, "cut")));
        } catch (const Exception&) {
            ++refused;
        }
    }
    // The root group is written last, so no cut leaves a readable archive.
    EXPECT_EQ(refused, bytes.size());
}

TEST(Archive, AGroupReachedFromTwoPlacesIsRefused) {
    // An object whose two children are one group: a small file with a tree that would
    // double at every level.
    const std::string path = scratch("shared.abc");
    {
        // The file is put together group by group, because the object writer owns each child
        // singly and cannot place one under two names.
        OgawaWriter w(path);
        // An object's header block ends with two digests of 16 bytes, one for properties and one
        // for children; zeros fill that space here.
        const uint8_t hashes[32] = {};
        const OgawaRef noProps{0};
        // The smallest object: no properties, no children, and a header block that holds just the
        // digests.
        const OgawaRef leaf = w.writeGroup({noProps, w.writeData(hashes, 32)});
        std::vector<uint8_t> headers;
        for (const char* name : {"x", "y"}) {
            // Each child header is a four-byte name length, the name, and a metadata index, where
            // 0 stands for none.
            const uint32_t n = 1;
            headers.insert(headers.end(), reinterpret_cast<const uint8_t*>(&n),
                           reinterpret_cast<const uint8_t*>(&n) + 4);
            headers.push_back(static_cast<uint8_t>(name[0]));
            headers.push_back(0);
        }
        headers.insert(headers.end(), hashes, hashes + 32);
        // The leaf's reference is given twice, so the children x and y lead to the same group.
        const OgawaRef top = w.writeGroup({noProps, leaf, leaf, w.writeData(headers.data(), headers.size())});
        const int32_t zero = 0;
        const double tpc = 1.0, t0 = 0.0;
        const uint32_t max = 0, one = 1;
        // The 24 bytes are the largest sample count (4), the time per cycle (8), the number of
        // stored times (4) and the one time (8).
        std::vector<uint8_t> ts(24);
        std::memcpy(ts.data(), &max, 4);
        std::memcpy(ts.data() + 4, &tpc, 8);
        std::memcpy(ts.data() + 12, &one, 4);
        std::memcpy(ts.data() + 16, &t0, 8);
        // The six entries keep the order the writer uses: file version, library version, top
        // object, archive metadata, time samplings and the table of indexed metadata.
        w.close(w.writeGroup({w.writeData(&zero, 4), w.writeData(&zero, 4), top, w.writeData(nullptr, 0),
                              w.writeData(ts.data(), ts.size()), w.writeData(nullptr, 0)}));
    }
    const IObject top = open(path).getTop();
    ASSERT_EQ(top.getNumChildren(), 2u);
    EXPECT_TRUE(top.getChild("x").valid());
    // The group already belongs to x, so reaching it by way of y is the error.
    EXPECT_THROW(top.getChild("y"), Exception);
    // The same slot opened again is fine.
    EXPECT_TRUE(top.getChild("x").valid());
}

TEST(Archive, TheWriterRefusesWhatItCannotWrite) {
    OArchive archive(scratch("refused.abc"));
    OObject top = archive.getTop();
    EXPECT_THROW(top.addChild(""), Exception);
    EXPECT_THROW(top.addChild("a/b"), Exception);
    top.addChild("a");
    // The first "a" was accepted, so this throws for the repeated name alone.
    EXPECT_THROW(top.addChild("a"), Exception);
    EXPECT_THROW(top.getProperties().addArray("w", DataType(kWstringPOD, 1)), Exception);
    OScalarProperty s = top.getProperties().addScalar("s", DataType(kStringPOD, 2));
    // The property takes two strings per sample and gets one.
    EXPECT_THROW(s.addStrings({"one"}), Exception);
    // The time sampling index 9 is stored unchecked when the property is added. Close compares it
    // with the samplings the archive has, here just the default one, and throws even though the
    // property has no samples.
    top.getProperties().addScalar("late", DataType(kInt32POD, 1), {}, 9);
    EXPECT_THROW(archive.close(), Exception);
}

}  // namespace
}  // namespace kxabc
