/*
 * Collects property definitions one at a time and turns them into a group layout in which a map,
 * its colour or float partner and its switch become a single ColorOrMap property. buildGroupLayout
 * sorts the definitions by type and pairs them by name: removing a suffix from the map's name
 * gives a base, and a partner is a property whose own name reduces to that base.
 * mergeColorOrMapProperties then builds the combined definition from the parts' defaults, bounds
 * and presentation. These are read during the build, so they must be set on the added properties
 * beforehand.
 */
#include "sources/Tintwork/shading_data_object_builder.h"

#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "sources/Tintwork/color_or_map.h"
#include "sources/Tintwork/map.h"
#include "sources/Tintwork/property_registration.h"
#include "sources/VerrinLib/model/dataObjects/data_object.h"
#include "sources/VerrinLib/model/dataObjects/types/type_database.h"
#include "sources/VerrinLib/model/dataObjects/user_data.h"

namespace Verrin {

using DataObjects::PropertyDefinition;
using DataObjects::TypeDefinition;

namespace {

using Definition = SharedPtr<PropertyDefinition>;

// Tried in this order. For "diffuse_map" the first entry gives the base "diffuse_" and the second
// gives "diffuse", which is why the forms with an underscore are listed too.
const char16_t* const kMapSuffixes[] = {u"map", u"_map", u"Map", u"tex", u"_tex", u"Tex"};
const char16_t* const kColorSuffixes[] = {u"", u"color", u"_color", u"Color"};
const char16_t* const kFloatSuffixes[] = {u"",       u"value",   u"_value", u"Value",
                                          u"amount", u"_amount", u"Amount"};
const char16_t* const kSwitchSuffixes[] = {u"enabled", u"_enabled", u"Enabled", u"On", u"_on"};

template <class T>
SharedPtr<TypeDefinition> typeOf() {
    // A type that has its own finder is resolved through it; the others are looked up in the type
    // database by their type index.
    if (const DataObjects::Detail::TypeFinder find = DataObjects::Detail::PropertyTypeFinder<T>::get())
        return find();
    return DataObjects::TypeDatabase::lookupNativeTypeDefinition(TypeIndex::of<T>());
}

std::u16string textOf(const String& s) { return std::u16string(s.text(), std::size_t(s.length())); }

// The name without the first occurrence of the suffix; nothing when it does not occur.
std::optional<std::u16string> stripped(const std::u16string& name, const std::u16string& suffix) {
    // The search covers the whole name, not just its end: "bumpmapOld" without "map" is "bumpOld".
    // It is also case-sensitive, hence the separate capitalised entries in the tables.
    const std::size_t at = name.find(suffix);
    if (at == std::u16string::npos) return std::nullopt;
    return name.substr(0, at) + name.substr(at + suffix.size());
}

// The position is an index into m_properties. The consumed flag keeps a colour or float that one
// map has taken from being given to another.
struct Candidate {
    std::u16string name;
    int32_t position;
    bool consumed = false;
};

// The first candidate not yet consumed whose name, stripped of a suffix, is one of the wanted.
template <std::size_t N>
Candidate* findPartner(std::vector<Candidate>& candidates, const char16_t* const (&suffixes)[N],
                       const std::u16string& wanted, const std::u16string* alsoWanted) {
    // Candidates form the outer loop, so among several matches the property added first wins,
    // whatever the order of the suffixes. The result points into the vector, which must not grow
    // while the pointer is in use.
    for (Candidate& c : candidates) {
        if (c.consumed) continue;
        for (const char16_t* suffix : suffixes) {
            const std::optional<std::u16string> base = stripped(c.name, suffix);
            if (base && (*base == wanted || (alsoWanted && *base == *alsoWanted))) return &c;
        }
    }
    return nullptr;
}

// The map is an index into m_properties, while the partners point into the candidate lists of
// buildGroupLayout. Those lists are complete before the first partner is sought, so the pointers
// stay valid.
struct Partners {
    int32_t map;
    Candidate *color = nullptr, *amount = nullptr, *enabler = nullptr;
};

// The validator's bound of that name, when the validator has one.
template <class T>
const T* boundOf(const PropertyDefinition& p, const char16_t* name) {
    // The cast relies on the caller naming the property's own type: Rgb for a colour, float for an
    // amount. Null means that there is no such bound.
    return static_cast<const T*>(p.getValidatorParameter(StringView(name)));
}

}  // namespace

ShadingDataObjectBuilder::ShadingDataObjectBuilder(Flags<Option> options) : m_options(options) {}
ShadingDataObjectBuilder::~ShadingDataObjectBuilder() = default;

SharedPtr<PropertyDefinition> ShadingDataObjectBuilder::addProperty(StringView name,
                                                                    const SharedPtr<TypeDefinition>& type,
                                                                    DataObjects::PropertyKind kind) {
    Definition property = createProperty(name, type, kind);
    // The list and the caller share the definition, so what the caller sets on it afterwards is
    // seen by the build.
    m_properties.add(property);
    return property;
}

DataObjects::GroupLayout ShadingDataObjectBuilder::buildGroupLayout() const {
    const SharedPtr<TypeDefinition> mapType = typeOf<EntityHolder<IMap>>();
    const SharedPtr<TypeDefinition> colorType = typeOf<Rgb>();
    const SharedPtr<TypeDefinition> floatType = typeOf<float>();
    const SharedPtr<TypeDefinition> boolType = typeOf<bool>();

    std::vector<int32_t> maps;
    // A property of another type, such as an integer, enters none of the lists and passes through
    // to the layout unchanged.
    std::vector<Candidate> colors, amounts, switches;
    for (int32_t i = 0; i < m_properties.size(); ++i) {
        const PropertyDefinition& p = *m_properties[i];
        const SharedPtr<TypeDefinition>& type = p.getType();
        if (type == mapType)
            maps.push_back(i);
        else if (type == colorType)
            colors.push_back({textOf(p.getName()), i});
        else if (type == floatType)
            amounts.push_back({textOf(p.getName()), i});
        else if (type == boolType)
            switches.push_back({textOf(p.getName()), i});
    }

    std::vector<Partners> partners;
    for (const int32_t m : maps) {
        Partners found{m};
        const std::u16string mapName = textOf(m_properties[m]->getName());
        for (const char16_t* suffix : kMapSuffixes) {
            const std::optional<std::u16string> base = stripped(mapName, suffix);
            if (!base) continue;
            Candidate* color = findPartner(colors, kColorSuffixes, *base, nullptr);
            Candidate* amount = nullptr;
            // A colour takes precedence. A float is looked for only when no colour matched and the
            // option allows it.
            if (color) {
                color->consumed = true;
                found.color = color;
            } else if (m_options.has(Option::MergeFloatProperties)) {
                amount = findPartner(amounts, kFloatSuffixes, *base, nullptr);
                if (amount) {
                    amount->consumed = true;
                    found.amount = amount;
                }
            }
            if (!color && !amount) continue;
            // A switch may be named after the map or after the base: "diffuse_mapOn" without "On"
            // is the map's name "diffuse_map", and "bump_enabled" without "_enabled" is the base
            // "bump".
            if (Candidate* enabler = findPartner(switches, kSwitchSuffixes, mapName, &*base))
                found.enabler = enabler;
        }
        // A map without partners is recorded as well, since MergeLoneMaps may still turn it into a
        // merged property.
        partners.push_back(found);
    }

    // What stays at each place: the property itself, a merged one, or nothing.
    std::vector<Definition> placed(m_properties.begin(), m_properties.end());
    std::vector<bool> removed(placed.size(), false);
    std::vector<std::pair<int32_t, Definition>> merged;
    for (const Partners& p : partners) {
        // The merged property takes the colour's place, else the float's, else the map's own when
        // lone maps are merged. A place of -1 leaves the map as it is.
        const int32_t place = p.color                                ? p.color->position
                              : p.amount                             ? p.amount->position
                              : m_options.has(Option::MergeLoneMaps) ? p.map
                                                                     : -1;
        if (place < 0) continue;
        // A missing partner becomes an empty pointer, which mergeColorOrMapProperties tests before
        // using each part.
        const auto part = [&](const Candidate* c) { return c ? m_properties[c->position] : Definition(); };
        const Definition first = m_properties[place];
        for (const Candidate* c : {p.color, p.amount, p.enabler})
            if (c) removed[std::size_t(c->position)] = true;
        removed[std::size_t(p.map)] = true;
        merged.emplace_back(place, mergeColorOrMapProperties(*first, part(p.color), part(p.amount),
                                                             m_properties[p.map], part(p.enabler)));
    }

    DataObjects::GroupLayout layout;
    layout.beginLayout();
    // With glossiness, diffuse, samples, diffuse_map and diffuse_mapOn at 0 to 4, the place is 1
    // and the indices 1, 3 and 4 are marked removed. The layout gets glossiness, the merged
    // diffuse and samples. A replacement goes before the removed mark, because the place itself is
    // marked too.
    for (std::size_t i = 0; i < placed.size(); ++i) {
        bool replaced = false;
        for (const auto& [place, property] : merged)
            if (std::size_t(place) == i) {
                layout.addProperty(property);
                replaced = true;
            }
        if (!replaced && !removed[i]) layout.addProperty(placed[i]);
    }
    layout.endLayout();
    return layout;
}

SharedPtr<PropertyDefinition> ShadingDataObjectBuilder::mergeColorOrMapProperties(
    const PropertyDefinition& first, const Definition& color, const Definition& amount, const Definition& map,
    const Definition& enabler) const {
    // Name and kind come from the property whose place is taken, so a list stays a list.
    Definition merged = createProperty(first.getName().view(), typeOf<ColorOrMap>(), first.getKind());
    DataObjects::UserData& ui = merged->getMutableUserData();
    ColorOrMap value;
    constexpr float kInfinity = std::numeric_limits<float>::infinity();

    if (color) {
        // Without a default on the colour, the value keeps the colour that ColorOrMap starts with.
        if (color->hasDefaultValue()) value.color = *static_cast<const Rgb*>(color->getDefaultValue());
        const Rgb* minimum = boundOf<Rgb>(*color, u"minimum_value");
        const Rgb* maximum = boundOf<Rgb>(*color, u"maximum_value");
        // A range is written when at least one bound exists; a missing lower bound then counts as
        // 0 and a missing upper one as infinity.
        if (minimum || maximum)
            setRuntimeUserData(
                ui, StringView(MetadataKey::kUiColorRange),
                UiColorRange{minimum ? *minimum : Rgb{0, 0, 0, 0},
                             maximum ? *maximum : Rgb{kInfinity, kInfinity, kInfinity, kInfinity}});
        const auto& metadata = color->getUserData().getMetadata();
        const auto flags = metadata.find(StringView(MetadataKey::kUiColorFlags));
        // The colour's own presentation entry is carried over as it stands, so the merged property
        // is shown the way the colour was.
        if (flags != metadata.end()) ui.getMutableMetadata().insert(flags->first, flags->second);
    }
    if (amount) {
        if (amount->hasDefaultValue()) {
            const float v = *static_cast<const float*>(amount->getDefaultValue());
            // The float becomes a grey: 0.3 gives {0.3, 0.3, 0.3, 0}.
            value.color = Rgb{v, v, v, 0};
        }
        const float* minimum = boundOf<float>(*amount, u"minimum_value");
        const float* maximum = boundOf<float>(*amount, u"maximum_value");
        if (minimum || maximum) {
            const float low = minimum ? *minimum : 0.0f, high = maximum ? *maximum : kInfinity;
            setRuntimeUserData(ui, StringView(MetadataKey::kUiColorRange),
                               UiColorRange{Rgb{low, low, low, low}, Rgb{high, high, high, high}});
        }
        // The channels are equal, so a single spinner is enough to edit them.
        setUiColorModeUserData(ui, StringView(MetadataKey::kUiColorFlags), UiColorMode::MonoSpinner);
    }
    if (map && map->hasDefaultValue())
        value.map = *static_cast<const EntityHolder<IMap>*>(map->getDefaultValue());
    // Without a switch or a default on it, mapOn keeps the value ColorOrMap starts with.
    if (enabler && enabler->hasDefaultValue())
        value.mapOn = *static_cast<const bool*>(enabler->getDefaultValue());
    // Three cases: no colour and no float is map-only, a partner without a switch hides the
    // enabler, and a partner with a switch gets no entry, which stands for the full presentation.
    if (!color && !amount)
        setUiColorOrMapModeUserData(ui, StringView(MetadataKey::kUiColorOrMapFlags),
                                    UiColorOrMapMode::MapOnly);
    else if (!enabler)
        setUiColorOrMapModeUserData(ui, StringView(MetadataKey::kUiColorOrMapFlags),
                                    UiColorOrMapMode::WithoutEnabler);

    merged->setDefaultValue(&value);
    return merged;
}

}  // namespace Verrin
