// Several archives read as one. The first archive is the top layer: where layers hold an
// object or property of the same name, its header and its simple properties win, while the
// children of objects and compounds are the union of the layers'. Names keep the order in
// which the lowest layer that has them lists them; names only upper layers add follow.
#include <map>

#include "platform/alembic/abc_error.h"
#include "platform/alembic/detail/readers.h"

namespace kxabc::detail {

namespace {

// One merged child: its header from the highest layer that has it, and where it is in each.
template <class Header>
struct Merged {
    Header header;
    std::vector<std::pair<size_t, size_t>> places;  // (layer, index within the layer), top first
};

// Merges the children that each layer lists (count and header of child i through the two
// functions), top layer first in the result's places.
template <class Header, class Count, class HeaderAt>
void mergeChildren(size_t layers, Count count, HeaderAt headerAt, std::vector<Merged<Header>>& out,
                   std::map<std::string, size_t>& byName) {
    // Goes from the lowest layer up, so that its names take the first places. A top layer [c, b]
    // over a bottom layer [a, b] gives a, b, c, where b has the top's header and the places (0,
    // 1), (1, 1).
    for (size_t l = layers; l-- > 0;) {
        const size_t n = count(l);
        for (size_t i = 0; i < n; ++i) {
            const Header& h = headerAt(l, i);
            // emplace keeps an entry that is already there, so out.size() becomes the index only
            // of a name met for the first time.
            auto [it, added] = byName.emplace(h.name, out.size());
            if (added) out.push_back({h, {}});
            Merged<Header>& m = out[it->second];
            m.header = h;  // lower layers came first, so the highest one is left
            // Inserting at the front keeps the highest layer first, which LayerCompound relies on
            // when it takes places.front() for simple properties.
            m.places.insert(m.places.begin(), {l, i});
        }
    }
}

class LayerArchive;

// One compound made of the compounds that several layers hold under the same name. The constructor
// merges only their headers; the readers of the children are opened when asked for, and anew at
// each call.
class LayerCompound : public CompoundReader {
public:
    LayerCompound(std::vector<CompoundReaderPtr> layers, PropertyHeader header)
        : m_layers(std::move(layers)), m_header(std::move(header)) {
        // The functions read m_layers and not the parameter, which has been moved from by now.
        mergeChildren<PropertyHeader>(
            m_layers.size(), [&](size_t l) { return m_layers[l]->numProperties(); },
            [&](size_t l, size_t i) -> const PropertyHeader& { return m_layers[l]->propertyHeader(i); },
            m_merged, m_byName);
    }
    const PropertyHeader& header() const override { return m_header; }
    size_t numProperties() const override { return m_merged.size(); }
    const PropertyHeader& propertyHeader(size_t i) const override { return at(i).header; }
    size_t propertyIndex(const std::string& name) const override {
        return indexByName(m_byName, name, m_merged.size());
    }
    // Opens the compound in each layer that has one here and merges those. A layer where the name
    // is a simple property is passed over. The header comes from the highest layer with the name
    // and says compound, so at least that layer gives a part.
    CompoundReaderPtr compound(size_t i) override {
        const Merged<PropertyHeader>& m = at(i);
        if (!m.header.isCompound()) fail("\"" + m.header.name + "\" is not a compound property");
        std::vector<CompoundReaderPtr> parts;
        for (const auto& [l, j] : m.places)
            if (m_layers[l]->propertyHeader(j).isCompound()) parts.push_back(m_layers[l]->compound(j));
        return std::make_shared<LayerCompound>(std::move(parts), m.header);
    }
    // Samples are not merged: they all come from the highest layer with the name. That layer is
    // asked with its own index j, which can differ from the merged index i.
    ScalarReaderPtr scalar(size_t i) override {
        const auto& [l, j] = at(i).places.front();
        return m_layers[l]->scalar(j);
    }
    ArrayReaderPtr array(size_t i) override {
        const auto& [l, j] = at(i).places.front();
        return m_layers[l]->array(j);
    }
    // Needs at least one layer, which both compound() and LayerObject::properties() supply.
    size_t depth() const override { return m_layers.front()->depth(); }

private:
    const Merged<PropertyHeader>& at(size_t i) const {
        if (i >= m_merged.size()) fail("a property index past the end of its compound");
        return m_merged[i];
    }
    std::vector<CompoundReaderPtr> m_layers;
    PropertyHeader m_header;
    std::vector<Merged<PropertyHeader>> m_merged;
    std::map<std::string, size_t> m_byName;
};

// Name, metadata, time samplings and version are those of the top layer alone; the object tree is
// what gets merged. It has to be owned by a shared_ptr, because top() passes shared_from_this() to
// the objects, which keeps the layers alive as long as an object is in use.
class LayerArchive : public ArchiveReader, public std::enable_shared_from_this<LayerArchive> {
public:
    explicit LayerArchive(std::vector<ArchiveReaderPtr> layers) : m_layers(std::move(layers)) {}
    const std::string& name() const override { return m_layers.front()->name(); }
    const MetaData& metaData() const override { return m_layers.front()->metaData(); }
    ObjectReaderPtr top() override;
    uint32_t numTimeSamplings() const override { return m_layers.front()->numTimeSamplings(); }
    TimeSamplingPtr timeSampling(uint32_t index) const override {
        return m_layers.front()->timeSampling(index);
    }
    int32_t archiveVersion() const override { return m_layers.front()->archiveVersion(); }

private:
    std::vector<ArchiveReaderPtr> m_layers;
};

// One object made of the same object in several layers. It owns its parent and the archive, while
// neither keeps a pointer to it, so the shared pointers form no cycle.
class LayerObject : public ObjectReader, public std::enable_shared_from_this<LayerObject> {
public:
    LayerObject(std::shared_ptr<LayerArchive> archive, std::vector<ObjectReaderPtr> layers,
                ObjectHeader header, ObjectReaderPtr parent)
        : m_archive(std::move(archive)),
          m_layers(std::move(layers)),
          m_header(std::move(header)),
          m_parent(std::move(parent)) {
        mergeChildren<ObjectHeader>(
            m_layers.size(), [&](size_t l) { return m_layers[l]->numChildren(); },
            [&](size_t l, size_t i) -> const ObjectHeader& { return m_layers[l]->childHeader(i); }, m_merged,
            m_byName);
    }
    const ObjectHeader& header() const override { return m_header; }
    ObjectReaderPtr parent() const override { return m_parent; }
    ArchiveReaderPtr archive() const override { return m_archive; }
    size_t numChildren() const override { return m_merged.size(); }
    const ObjectHeader& childHeader(size_t i) const override { return at(i).header; }
    size_t childIndex(const std::string& name) const override {
        return indexByName(m_byName, name, m_merged.size());
    }
    // Opens the child in each layer that lists it, highest first, and merges again one level down.
    // The parts keep that order, so the top layer wins at every depth.
    ObjectReaderPtr child(size_t i) override {
        const Merged<ObjectHeader>& m = at(i);
        std::vector<ObjectReaderPtr> parts;
        for (const auto& [l, j] : m.places) parts.push_back(m_layers[l]->child(j));
        return std::make_shared<LayerObject>(m_archive, std::move(parts), m.header, shared_from_this());
    }
    CompoundReaderPtr properties() override {
        std::vector<CompoundReaderPtr> parts;
        for (const ObjectReaderPtr& layer : m_layers) parts.push_back(layer->properties());
        // Only the metadata is filled in, since the root compound is not listed in any parent that
        // would give it a header.
        PropertyHeader h;
        h.metaData = m_header.metaData;
        return std::make_shared<LayerCompound>(std::move(parts), std::move(h));
    }
    bool propertiesHash(Digest& out) const override {
        return combined(out, [](const ObjectReader& o, Digest& d) { return o.propertiesHash(d); });
    }
    bool childrenHash(Digest& out) const override {
        return combined(out, [](const ObjectReader& o, Digest& d) { return o.childrenHash(d); });
    }
    size_t depth() const override { return m_layers.front()->depth(); }

private:
    const Merged<ObjectHeader>& at(size_t i) const {
        if (i >= m_merged.size()) fail("a child index past the end of its object");
        return m_merged[i];
    }
    // One layer's digest as it is; several layers' digested together, top first.
    template <class Get>
    bool combined(Digest& out, Get get) const {
        // One layer without a digest makes the whole answer false, because the other digests would
        // not cover its content; out is then left alone. The digests are joined in layer order, so
        // swapping two layers with different digests changes the input.
        std::vector<uint8_t> all;
        for (const ObjectReaderPtr& layer : m_layers) {
            Digest d;
            if (!get(*layer, d)) return false;
            all.insert(all.end(), d.bytes.begin(), d.bytes.end());
        }
        out = m_layers.size() == 1 ? Digest{} : digestOf(all.data(), all.size(), 0x4c61796572ull);
        if (m_layers.size() == 1) get(*m_layers.front(), out);
        return true;
    }

    std::shared_ptr<LayerArchive> m_archive;
    std::vector<ObjectReaderPtr> m_layers;
    ObjectHeader m_header;
    ObjectReaderPtr m_parent;
    std::vector<Merged<ObjectHeader>> m_merged;
    std::map<std::string, size_t> m_byName;
};

// Defined after LayerObject, which has to be a complete type before one can be made.
ObjectReaderPtr LayerArchive::top() {
    std::vector<ObjectReaderPtr> tops;
    for (const ArchiveReaderPtr& layer : m_layers) tops.push_back(layer->top());
    // The header is copied out before tops is moved into the new object.
    ObjectHeader h = tops.front()->header();
    return std::make_shared<LayerObject>(shared_from_this(), std::move(tops), std::move(h), nullptr);
}

}  // namespace

// The list goes from the top layer down. An empty one is refused because the readers use the front
// layer without a check.
ArchiveReaderPtr layerArchives(std::vector<ArchiveReaderPtr> archives) {
    if (archives.empty()) fail("no archives to layer");
    return std::make_shared<LayerArchive>(std::move(archives));
}

}  // namespace kxabc::detail
