// Every row of both option tables: its default against its range and items, its fields
// against their records, and values written through apply read back from those fields.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "Data/records/frame_params.h"
#include "src/properties/option_table.h"
#include "src/properties/post_process_options.h"
#include "src/properties/property.h"
#include "src/properties/property_descriptions_manager.h"
#include "src/properties/property_list.h"
#include "src/properties/renderer_options.h"

using nebx::OptionConversion;
using nebx::OptionField;
using nebx::OptionRecord;
using nebx::OptionSpec;
using nebx::OptionTable;
using nebx::Variant;
using nebx::VariantType;

namespace {

// One object for every record that an option row can name. All bytes start as 0xCD, so a field
// that apply leaves out shows the pattern instead of a plausible zero.
struct Records {
    Records() {
        std::memset(&frame, 0xCD, sizeof frame);
        std::memset(&exposure, 0xCD, sizeof exposure);
        std::memset(&ao, 0xCD, sizeof ao);
        std::memset(&debug, 0xCD, sizeof debug);
        std::memset(&resampling, 0xCD, sizeof resampling);
        std::memset(&post, 0xCD, sizeof post);
    }
    // Turns the record named in a row into the start of its bytes, to which the caller adds the
    // field's offset. The pointer is valid only while this object lives. None gives null, so
    // callers skip fields without a conversion first.
    const char* bytes(OptionRecord record) const {
        switch (record) {
            case OptionRecord::Frame:
                return reinterpret_cast<const char*>(&frame);
            case OptionRecord::Exposure:
                return reinterpret_cast<const char*>(&exposure);
            case OptionRecord::AmbientOcclusion:
                return reinterpret_cast<const char*>(&ao);
            case OptionRecord::Debug:
                return reinterpret_cast<const char*>(&debug);
            case OptionRecord::Resampling:
                return reinterpret_cast<const char*>(&resampling);
            case OptionRecord::PostProcess:
                return reinterpret_cast<const char*>(&post);
            case OptionRecord::None:
                break;
        }
        return nullptr;
    }
    nebx::FrameConstants frame;
    nebx::ExposureBlock exposure;
    nebx::AmbientOcclusionBlock ao;
    nebx::DebugBlock debug;
    nebx::ResamplingParams resampling;
    nebx::PostProcessParams post;
};

// None has size 0, so no field could pass a bounds check against it. Like bytes, the switch has no
// default, which lets a compiler that warns about unhandled enumerators point here when a record
// is added.
size_t recordSize(OptionRecord record) {
    switch (record) {
        case OptionRecord::Frame:
            return sizeof(nebx::FrameConstants);
        case OptionRecord::Exposure:
            return sizeof(nebx::ExposureBlock);
        case OptionRecord::AmbientOcclusion:
            return sizeof(nebx::AmbientOcclusionBlock);
        case OptionRecord::Debug:
            return sizeof(nebx::DebugBlock);
        case OptionRecord::Resampling:
            return sizeof(nebx::ResamplingParams);
        case OptionRecord::PostProcess:
            return sizeof(nebx::PostProcessParams);
        case OptionRecord::None:
            break;
    }
    return 0;
}

// The value type a conversion reads from its option, and from its "with" partner
// (Empty: it reads none).
struct ConversionTypes {
    VariantType value;
    VariantType with;
};

ConversionTypes typesOf(OptionConversion c) {
    switch (c) {
        case OptionConversion::Flag:
        // Flag and Byte both read a bool and differ only in the width they write: a 32-bit word or
        // one byte.
        case OptionConversion::Byte:
            return {VariantType::Bool, VariantType::Empty};
        case OptionConversion::FlagAndWith:
            return {VariantType::Bool, VariantType::Bool};
        case OptionConversion::Int:
        case OptionConversion::IsOne:
        case OptionConversion::IntAtLeastLowest:
            return {VariantType::Int, VariantType::Empty};
        case OptionConversion::IntIfWith:
            return {VariantType::Int, VariantType::Bool};
        case OptionConversion::FloatIfWith:
            return {VariantType::Float, VariantType::Bool};
        case OptionConversion::MinWith:
        case OptionConversion::MaxWith:
            return {VariantType::Float, VariantType::Float};
        case OptionConversion::ColorWithOne:
        case OptionConversion::FogDensityColor:
            return {VariantType::Color, VariantType::Empty};
        case OptionConversion::ColorTimesWith:
        case OptionConversion::FogExtinctionColor:
            return {VariantType::Color, VariantType::Float};
        case OptionConversion::None:
            return {VariantType::Empty, VariantType::Empty};
        // Everything not named above counts as a conversion from one float without a partner:
        // Float, FloatAtLeastLowest, Reciprocal, Meters, PerMeters and FogExtinction. A new
        // conversion that reads something else needs its own case, or the tests will expect a
        // float.
        default:
            return {VariantType::Float, VariantType::Empty};
    }
}

struct Tables {
    const char* what;
    OptionTable table;
    // Written by hand and compared with the table's own count, so adding or removing a row means
    // changing the number here as well.
    int32_t expectedCount;
};

std::vector<Tables> bothTables() {
    return {{"renderer", nebx::rendererOptionTable(), 184},
            {"post-process", nebx::postProcessOptionTable(), 62}};
}

// The accepted range wins over the plain range when it is set. The result refers into the row and
// may itself be unset, so callers look at set before they use its ends.
const nebx::OptionRange& acceptedOf(const OptionSpec& s) { return s.accepted.set ? s.accepted : s.range; }

}  // namespace

TEST(OptionRows, EveryOptionHasOneRowWithItsOwnSlotAndName) {
    for (const Tables& t : bothTables()) {
        SCOPED_TRACE(t.what);
        ASSERT_EQ(t.table.count, t.expectedCount);
        std::set<int32_t> slots;
        std::set<std::string> names;
        for (int32_t i = 0; i < t.table.count; ++i) {
            const OptionSpec& s = t.table.rows[i];
            SCOPED_TRACE(s.name);
            EXPECT_GE(s.slot, 1);
            // Slots run from 1 to the row count. As no slot may occur twice, this also means there
            // are no gaps: n different numbers between 1 and n use each of them once.
            EXPECT_LE(s.slot, t.table.count);
            EXPECT_TRUE(slots.insert(s.slot).second) << "slot " << s.slot << " taken twice";
            EXPECT_TRUE(names.insert(s.name).second);
            // Looks the row up by name and expects its own index back, which would fail for the
            // later of two rows that share a name.
            EXPECT_EQ(nebx::optionRow(t.table, s.name), i);
        }
    }
}

TEST(OptionRows, DefaultsLieInsideTheirRangesAndItems) {
    for (const Tables& t : bothTables()) {
        for (int32_t i = 0; i < t.table.count; ++i) {
            const OptionSpec& s = t.table.rows[i];
            SCOPED_TRACE(std::string(t.what) + " " + s.name);
            const Variant d = nebx::optionDefault(s);
            // Has to hold before the switch, which picks the accessor for the default by the row's
            // type.
            ASSERT_EQ(d.type(), s.def.type);
            double value = 0;
            switch (s.def.type) {
                case VariantType::Bool:
                    // A bool default is kept as a float in the row, so anything but exactly 0 or 1
                    // would be a mistyped row.
                    EXPECT_TRUE(s.def.v[0] == 0.0f || s.def.v[0] == 1.0f);
                    // Inside the switch, continue belongs to the loop over the rows: bools,
                    // colours and strings skip the range and item checks below, which are for
                    // numbers.
                    continue;
                case VariantType::Color:
                    for (int k = 0; k < 3; ++k) {
                        EXPECT_GE(d.floats()[k], 0.0f);
                        EXPECT_LE(d.floats()[k], 1.0f);
                    }
                    continue;
                case VariantType::String:
                    EXPECT_TRUE(d.string().empty());
                    continue;
                case VariantType::Int:
                    value = d.asInt();
                    break;
                case VariantType::Float:
                    value = d.asFloat();
                    break;
                default:
                    ADD_FAILURE() << "an option type the tables do not use";
                    continue;
            }
            const nebx::OptionRange& accepted = acceptedOf(s);
            // A number without any range is accepted as it is; only the item list, if there is
            // one, restricts it.
            if (accepted.set) {
                EXPECT_LE(accepted.lo, accepted.hi);
                // Defaults are floats: compare in float.
                EXPECT_GE(static_cast<float>(value), static_cast<float>(accepted.lo));
                // Compared as doubles, a default of 0.1f is 0.10000000149 and would lie above an
                // upper end of 0.1. Narrowing both sides makes them equal.
                EXPECT_LE(static_cast<float>(value), static_cast<float>(accepted.hi));
            }
            // A row with a list of choices must start on one of them; lying inside the range is
            // not enough.
            if (s.items.count > 0) {
                bool listed = false;
                for (int32_t k = 0; k < s.items.count; ++k) listed |= s.items.items[k].value == value;
                EXPECT_TRUE(listed) << "default " << value << " is none of the items";
            }
        }
    }
}

TEST(OptionRows, FieldsLieInsideTheirRecordsWithoutOverlapping) {
    // Both tables write the exposure block: one set of written bytes per record across them.
    std::vector<std::set<size_t>> written(nebx::kOptionRecordCount);
    for (const Tables& t : bothTables()) {
        for (int32_t i = 0; i < t.table.count; ++i) {
            const OptionSpec& s = t.table.rows[i];
            SCOPED_TRACE(std::string(t.what) + " " + s.name);
            // An option without a first field is one that apply does not write anywhere. It may
            // then have neither a second field nor a partner.
            if (s.to.conversion == OptionConversion::None) {
                EXPECT_EQ(s.also.conversion, OptionConversion::None) << "a second field without a first";
                EXPECT_EQ(s.with, nullptr);
                continue;
            }
            const ConversionTypes types = typesOf(s.to.conversion);
            // The conversion reads the option's value as one fixed type, so the row's default must
            // be of that type.
            EXPECT_EQ(s.def.type, types.value) << "the conversion reads another type";
            if (types.with == VariantType::Empty) {
                EXPECT_EQ(s.with, nullptr);
            } else {
                ASSERT_NE(s.with, nullptr) << "the conversion needs a partner option";
                const int32_t partner = nebx::optionRow(t.table, s.with);
                // Ends the test when the partner is missing, because the index is used on the next
                // line and a negative one would read outside the table.
                ASSERT_GE(partner, 0) << s.with << " is no row of the table";
                EXPECT_EQ(t.table.rows[partner].def.type, types.with) << s.with;
            }
            // These two conversions raise the value to the lower end of the accepted range, so a
            // row that uses them without a range would have no limit to apply.
            if (s.to.conversion == OptionConversion::FloatAtLeastLowest ||
                s.to.conversion == OptionConversion::IntAtLeastLowest) {
                EXPECT_TRUE(acceptedOf(s).set) << "no lowest accepted value";
            }
            for (const OptionField* f : {&s.to, &s.also}) {
                if (f->conversion == OptionConversion::None) continue;
                ASSERT_NE(f->record, OptionRecord::None);
                // Both fields are filled from the same option value, so the second conversion has
                // to read the same type as the first.
                if (f != &s.to) {
                    EXPECT_EQ(typesOf(f->conversion).value, types.value);
                }
                const int32_t bytes = nebx::optionFieldBytes(f->conversion);
                ASSERT_GT(bytes, 0);
                // Tests the end of the field, not just its start: a colour at the last word of a
                // record would begin inside it and still run 12 bytes past it.
                EXPECT_LE(f->offset + static_cast<size_t>(bytes), recordSize(f->record))
                    << "offset " << f->offset << " outside the record";
                // Single-byte fields may stand at any offset; wider ones must start on a word.
                if (bytes >= 4) {
                    EXPECT_EQ(f->offset % 4, 0) << "offset " << f->offset << " not word-aligned";
                }
                std::set<size_t>& taken = written[static_cast<int32_t>(f->record)];
                // Claims every byte of the field, not only its offset, so partial overlaps are
                // found too. A colour at 384 takes the bytes 384 to 399, and a float at 396 would
                // collide with its last four.
                for (int32_t b = 0; b < bytes; ++b)
                    EXPECT_TRUE(taken.insert(f->offset + b).second)
                        << "byte " << f->offset + b << " written twice";
            }
        }
    }
}

namespace {

float floatAt(const char* at) {
    float f;
    std::memcpy(&f, at, sizeof f);
    return f;
}

int32_t intAt(const char* at) {
    int32_t i;
    std::memcpy(&i, at, sizeof i);
    return i;
}

// The values an option is set to: both bools, the range ends and the default of numbers,
// every item of a list, three colours.
std::vector<Variant> valuesFor(const OptionSpec& s) {
    // The accepted range is used where there is one, so the ends tried are the outermost values
    // that the row allows.
    const nebx::OptionRange& r = acceptedOf(s);
    const Variant d = nebx::optionDefault(s);
    switch (s.def.type) {
        case VariantType::Bool:
            return {Variant(false), Variant(true)};
        case VariantType::Int: {
            std::vector<Variant> values;
            for (int32_t k = 0; k < s.items.count; ++k) values.push_back(Variant(s.items.items[k].value));
            // A list of choices replaces the other test numbers, so an option with items is set
            // only to values it offers.
            if (!values.empty()) return values;
            values = {d, Variant(int32_t(1)), Variant(int32_t(12345))};
            if (r.set) values.insert(values.end(), {Variant(int32_t(r.lo)), Variant(int32_t(r.hi))});
            return values;
        }
        case VariantType::Float: {
            // Besides ordinary numbers, 0 and -2 are there for the conversions that divide or have
            // a lower limit, which must not return an infinity or a negative reciprocal.
            std::vector<Variant> values = {d, Variant(0.0f), Variant(0.75f), Variant(250.5f), Variant(-2.0f)};
            if (r.set) values.insert(values.end(), {Variant(float(r.lo)), Variant(float(r.hi))});
            return values;
        }
        case VariantType::Color:
            // Black drives the transparency conversions to their lower limit and white to a
            // density of 0. The middle colour has three different components, so swapped channels
            // would show.
            return {Variant::color(0, 0, 0), Variant::color(0.25f, 0.5f, 1), Variant::color(1, 1, 1), d};
        default:
            // Strings have no values to try, so the loop in checkRow does not run for such a row.
            return {};
    }
}

std::vector<Variant> partnerValuesFor(VariantType type, const OptionSpec& partner) {
    if (type == VariantType::Bool) return {Variant(false), Variant(true)};
    // The partners 0.5 and 3 lie on either side of the value 0.75, so a minimum or maximum is
    // decided once by the option and once by its partner.
    return {nebx::optionDefault(partner), Variant(0.5f), Variant(3.0f)};
}

// Written so that a NaN gives lo, since NaN >= lo is false. std::max(x, lo) would hand the NaN
// back.
float atLeast(float x, float lo) { return x >= lo ? x : lo; }

// The power to which 0.375 must be raised to give the transparency: 0.375 gives 1, 0.140625 gives
// 2 and 1 gives 0. The inner limit keeps log away from 0 and caps the result near 14.09; the outer
// one turns the negative result of a transparency above 1 into 0.
float density(float transparency) {
    return atLeast(std::log(atLeast(transparency, 1e-6f)) / std::log(0.375f), 0.0f);
}

// Checks the field against the value the conversion must give for (v, with) at scale.
void expectField(const OptionSpec& s, const OptionField& f, const char* at, const Variant& v,
                 const Variant& with, float scale) {
    // Taken for every type of value but read only in the colour cases below.
    const float* c = v.floats();
    // A colour fills four floats, and the fourth is 1 in every colour conversion, even where the
    // other three are scaled.
    auto expectColor = [&](float r, float g, float b) {
        EXPECT_FLOAT_EQ(floatAt(at), r);
        EXPECT_FLOAT_EQ(floatAt(at + 4), g);
        EXPECT_FLOAT_EQ(floatAt(at + 8), b);
        EXPECT_EQ(floatAt(at + 12), 1.0f);
    };
    const double lowest = acceptedOf(s).lo;
    switch (f.conversion) {
        case OptionConversion::None:
            break;
        case OptionConversion::Flag:
            EXPECT_EQ(intAt(at), v.asBool() ? 1 : 0);
            break;
        case OptionConversion::Byte:
            // The cast keeps the byte from being read as a negative number where char is signed:
            // an unwritten field shows as 205, not -51.
            EXPECT_EQ(static_cast<uint8_t>(*at), v.asBool() ? 1 : 0);
            break;
        case OptionConversion::Int:
            EXPECT_EQ(intAt(at), v.asInt());
            break;
        case OptionConversion::Float:
            // Compared exactly, because the value is only copied. The cases that compute with it
            // use EXPECT_FLOAT_EQ, which allows for rounding.
            EXPECT_EQ(floatAt(at), v.asFloat());
            break;
        case OptionConversion::ColorWithOne:
            expectColor(c[0], c[1], c[2]);
            break;
        case OptionConversion::ColorTimesWith:
            expectColor(c[0] * with.asFloat(), c[1] * with.asFloat(), c[2] * with.asFloat());
            break;
        case OptionConversion::FlagAndWith:
            EXPECT_EQ(intAt(at), v.asBool() && with.asBool() ? 1 : 0);
            break;
        case OptionConversion::FloatIfWith:
            EXPECT_EQ(floatAt(at), with.asBool() ? v.asFloat() : 0.0f);
            break;
        case OptionConversion::IntIfWith:
            EXPECT_EQ(intAt(at), with.asBool() ? v.asInt() : 0);
            break;
        case OptionConversion::MinWith:
            EXPECT_EQ(floatAt(at), std::min(v.asFloat(), with.asFloat()));
            break;
        case OptionConversion::MaxWith:
            EXPECT_EQ(floatAt(at), std::max(v.asFloat(), with.asFloat()));
            break;
        case OptionConversion::IsOne:
            EXPECT_EQ(intAt(at), v.asInt() == 1 ? 1 : 0);
            break;
        case OptionConversion::FloatAtLeastLowest:
            EXPECT_EQ(floatAt(at), std::max(v.asFloat(), static_cast<float>(lowest)));
            break;
        case OptionConversion::IntAtLeastLowest:
            EXPECT_EQ(intAt(at), std::max(v.asInt(), static_cast<int32_t>(lowest)));
            break;
        case OptionConversion::Reciprocal:
            // Zero and negative values give 0 instead of an infinity or a negative result: 250.5
            // gives about 0.00399, while 0 and -2 both give 0.
            EXPECT_FLOAT_EQ(floatAt(at), v.asFloat() > 0 ? 1.0f / v.asFloat() : 0.0f);
            break;
        case OptionConversion::Meters:
            // Converts meters to scene units: 0.75 becomes 75 at scale 0.01 and 0.375 at scale 2.
            EXPECT_FLOAT_EQ(floatAt(at), v.asFloat() / scale);
            break;
        case OptionConversion::PerMeters:
            // The limit applies after the division by the scale, so 0 and -2 both end at 0.000001
            // units and give 1000000.
            EXPECT_FLOAT_EQ(floatAt(at), 1.0f / atLeast(v.asFloat() / scale, 1e-6f));
            break;
        case OptionConversion::FogExtinction:
            // The option is in kilometers, hence the factor 1000. It is raised to at least 0.001
            // km before the scaling, so the smallest range is one meter whatever the scale.
            EXPECT_FLOAT_EQ(floatAt(at), std::log(10.0) / (1000.0 * atLeast(v.asFloat(), 0.001f) / scale));
            break;
        case OptionConversion::FogExtinctionColor: {
            const float perUnit = 1.0f / atLeast(with.asFloat() / scale, 1e-6f);
            float e[3];
            // The cap comes after the division by the distance. A density of 1 at a distance of
            // 0.0005 units would be 2000 and is cut to 1000.
            for (int k = 0; k < 3; ++k) e[k] = std::min(density(c[k]) * perUnit, 1000.0f);
            expectColor(e[0], e[1], e[2]);
            break;
        }
        case OptionConversion::FogDensityColor:
            // The same densities without distance and cap, so this field does not change with the
            // scale.
            expectColor(density(c[0]), density(c[1]), density(c[2]));
            break;
    }
}

class OptionRowsApply : public ::testing::Test {
protected:
    // Both option sets are registered with one manager, which is declared first so that it exists
    // before them and outlives them.
    OptionRowsApply() : renderer(manager), post(manager) {}

    // Builds fresh records on each call, so a value from an earlier apply cannot hide a field that
    // is no longer written. Both option sets write into the same exposure block; their order does
    // not matter as long as their fields do not overlap.
    Records apply() const {
        Records r;
        renderer.apply(r.frame, r.exposure, r.ao, r.debug, r.resampling);
        post.apply(r.post, r.exposure);
        return r;
    }

    // Sets every value of the row's table of values (with every partner value), applies and
    // reads both fields back.
    void checkRow(nebx::PropertyList& list, const OptionTable& table, const OptionSpec& s, float scale) {
        const ConversionTypes types = typesOf(s.to.conversion);
        nebx::Property* p = list.findProperty(s.name);
        ASSERT_NE(p, nullptr);
        nebx::Property* partner = s.with ? list.findProperty(s.with) : nullptr;
        // A row without a partner gets a single empty Variant, so the loop below still runs once.
        const std::vector<Variant> partnerValues =
            partner ? partnerValuesFor(types.with, table.rows[nebx::optionRow(table, s.with)])
                    : std::vector<Variant>{Variant()};
        for (const Variant& w : partnerValues) {
            if (partner) partner->setValue(w);
            for (const Variant& v : valuesFor(s)) {
                p->setValue(v);
                const Records r = apply();
                for (const OptionField* f : {&s.to, &s.also}) {
                    if (f->conversion == OptionConversion::None) continue;
                    SCOPED_TRACE(::testing::Message()
                                 << "field at " << f->offset << ", value " << v.asFloat() << "/" << v.asInt()
                                 << ", partner " << w.asFloat() << "/" << w.asInt());
                    // Compares with the value handed to setValue, not with one read back from the
                    // property, so a setValue that changed the value on the way would fail here.
                    expectField(s, *f, r.bytes(f->record) + f->offset, v, w, scale);
                }
            }
        }
        // Puts the option and its partner back, so the next row starts from the defaults and does
        // not depend on the order of the rows.
        list.resetToDefaults();
    }
    // Checks every row of the table that converts into a field: the rows checked.
    int32_t checkEveryRow(nebx::PropertyList& list, const OptionTable& table, float scale) {
        int32_t checked = 0;
        for (int32_t i = 0; i < table.count; ++i) {
            const OptionSpec& s = table.rows[i];
            if (s.to.conversion == OptionConversion::None) continue;
            SCOPED_TRACE(::testing::Message() << s.name << " at scale " << scale);
            checkRow(list, table, s, scale);
            ++checked;
        }
        // The count lets the caller notice rows that lost their conversion, which would otherwise
        // be skipped without a failure.
        return checked;
    }

    nebx::PropertyDescriptionsManager manager;
    nebx::RendererOptions renderer;
    nebx::PostProcessOptions post;
};

}  // namespace

TEST_F(OptionRowsApply, WrittenValuesReadBackFromEveryRendererField) {
    renderer.list->resetToDefaults();
    post.list->resetToDefaults();
    int32_t checked = 0;
    // Neither scale is 1, because dividing by 1 would hide a conversion that forgets the scale.
    // One lies below 1 and the other above, so both directions are covered.
    for (const float scale : {0.01f, 2.0f}) {
        renderer.metersScale = scale;
        checked += checkEveryRow(*renderer.list, nebx::rendererOptionTable(), scale);
    }
    // Per scale, 143 of the 184 renderer rows convert into a field; the other 41 have no
    // conversion.
    EXPECT_EQ(checked, 2 * 143);
}

TEST_F(OptionRowsApply, WrittenValuesReadBackFromEveryPostProcessField) {
    renderer.list->resetToDefaults();
    post.list->resetToDefaults();
    // The scale of 1 only feeds the expected values, as no scale is set on the post-process
    // options. Of their 62 rows, 5 convert into no field.
    EXPECT_EQ(checkEveryRow(*post.list, nebx::postProcessOptionTable(), 1.0f), 57);
}

// Block B's defaults come from the rows alone, without an options object, and are what a
// fresh object applies.
TEST(OptionRows, DefaultsWithoutAnObjectMatchAFreshObjectsApply) {
    nebx::FrameConstants fromRows, fromObject;
    // Both blocks start from zero instead of the fill pattern, so words that neither call writes
    // compare equal.
    std::memset(&fromRows, 0, sizeof fromRows);
    std::memset(&fromObject, 0, sizeof fromObject);
    nebx::applyRendererOptionDefaults(fromRows);
    nebx::PropertyDescriptionsManager manager;
    nebx::RendererOptions options(manager);
    options.list->resetToDefaults();
    // Takes the four blocks that apply writes along with the frame constants; they are not looked
    // at here.
    Records others;
    options.apply(fromObject, others.exposure, others.ao, others.debug, others.resampling);
    // Compares the words as integers, so the two ways must agree bit for bit, without any rounding
    // allowance.
    for (size_t offset = 0; offset < sizeof fromRows; offset += 4)
        EXPECT_EQ(intAt(reinterpret_cast<const char*>(&fromRows) + offset),
                  intAt(reinterpret_cast<const char*>(&fromObject) + offset))
            << "offset " << offset;
}

namespace {

using Inv = nebx::OptionInvalidates;

// What a change of each option invalidated when the core compared names, before the rows
// said it; every row not named here feeds only the applied records.
struct Invalidation {
    const char* option;
    // A set of flags joined with |; the expected value must match the row's completely, so an
    // additional flag fails as well.
    uint32_t invalidates;
};
const Invalidation kRendererInvalidations[] = {
    {"env_use_texture", Inv::Records | Inv::Environment},
    {"env_image_path", Inv::Records | Inv::Environment},
    {"env_tex_flip_hor", Inv::Records | Inv::ImportanceMap},
    {"env_use_importance_sampling", Inv::Records | Inv::ImportanceMap},
    {"lc_cell_size", Inv::Records | Inv::LightCache},
    {"use_rtxdi", Inv::Records | Inv::Outputs},
    {"bg_image_path", Inv::Records | Inv::Background},
    // The core's own reports of a failed load.
    {"env_image_path_error", Inv::Nothing},
    {"bg_image_path_error", Inv::Nothing},
    // The clay override: the materials change at once.
    {"enable_material_override", Inv::Records | Inv::Accumulation},
    {"mtl_override_color", Inv::Records | Inv::Accumulation},
    {"mtl_override_use_refl", Inv::Records | Inv::Accumulation},
    {"mtl_override_use_refr", Inv::Records | Inv::Accumulation},
    {"mtl_override_use_bump", Inv::Records | Inv::Accumulation},
    {"mtl_override_use_opacity", Inv::Records | Inv::Accumulation},
    {"mtl_override_use_self_illum", Inv::Records | Inv::Accumulation},
};
const Invalidation kPostProcessInvalidations[] = {
    {"lut_path", Inv::Records | Inv::LookUpTable},
    {"lut_colorspace", Inv::Records | Inv::LookUpTable},
};

template <size_t N>
void expectInvalidations(const OptionTable& table, const Invalidation (&named)[N]) {
    for (int32_t i = 0; i < table.count; ++i) {
        const OptionSpec& s = table.rows[i];
        // Rows that are not in the named list must carry exactly Records. The list therefore holds
        // only the exceptions, and a new row with a further effect has to be added to it.
        uint32_t expected = Inv::Records;
        for (const Invalidation& n : named)
            if (std::strcmp(n.option, s.name) == 0) expected = n.invalidates;
        EXPECT_EQ(s.invalidates, expected) << s.name;
    }
    // A misspelt name in the list would match no row in the loop above and go unnoticed there, so
    // each name must also be found in the table.
    for (const Invalidation& n : named) EXPECT_GE(nebx::optionRow(table, n.option), 0) << n.option;
}

}  // namespace

TEST(OptionRows, EveryRowInvalidatesWhatItsChangeAlwaysInvalidated) {
    {
        // The inner braces end this trace before the second table is checked, so a post-process
        // failure is not labelled as the renderer's too.
        SCOPED_TRACE("renderer");
        expectInvalidations(nebx::rendererOptionTable(), kRendererInvalidations);
    }
    SCOPED_TRACE("post-process");
    expectInvalidations(nebx::postProcessOptionTable(), kPostProcessInvalidations);
}

TEST(OptionRows, TheRegisteredDescriptionsCarryTheRowsInvalidationsAndCategories) {
    nebx::PropertyDescriptionsManager manager;
    nebx::RendererOptions renderer(manager);
    nebx::PostProcessOptions post(manager);
    const std::pair<OptionTable, nebx::PropertyList*> tables[] = {
        {nebx::rendererOptionTable(), renderer.list}, {nebx::postProcessOptionTable(), post.list}};
    for (const auto& [table, list] : tables) {
        for (int32_t i = 0; i < table.count; ++i) {
            const nebx::Property* p = list->findProperty(table.rows[i].name);
            // Ends the test for an option that was not registered, because the next two lines read
            // through the pointer.
            ASSERT_NE(p, nullptr) << table.rows[i].name;
            // Whoever handles a change sees the property's description and not the row, so the two
            // must agree for the table to decide what is invalidated.
            EXPECT_EQ(p->description().invalidates, table.rows[i].invalidates) << table.rows[i].name;
            EXPECT_EQ(p->description().categories, table.rows[i].categories) << table.rows[i].name;
        }
    }
}
