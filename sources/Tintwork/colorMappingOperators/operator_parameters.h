// The parameters of the colour-mapping operators: the declaration helpers their groups share, the
// groups' display texts, and the groups of the operators whose transforms live elsewhere (their
// classes hold only the group until then).
#pragma once

#include <cstdint>

#include "sources/Tintwork/ColorMapping/color_mapping_operator.h"
#include "sources/Tintwork/property_registration.h"
#include "sources/Tintwork/tintwork_api.h"
#include "sources/Tintwork/value_types.h"
#include "sources/VerrinLib/utility/curves.h"

namespace Verrin {

// ---- Declaration helpers

// "enabled": hidden, without other metadata.
TINTWORK_API bool declareEnabledProperty(DataObjects::Property<bool>& m, bool defaultValue);
// A float with its default, a clamp to [minimum, maximum], its "Morvek.Ui.Flags" and, when given,
// its "Morvek.Ui.Description".
TINTWORK_API bool declareOperatorFloat(DataObjects::Property<float>& m, StringView name, float defaultValue,
                                       float minimum, float maximum, UiFlags flags,
                                       const char16_t* description = nullptr);
// Enabled while no override is in force on the property of that name (its value type checked).
TINTWORK_API UiEnabledIf enabledWhileNotOverriddenFloat(const char16_t* name);
TINTWORK_API UiEnabledIf enabledWhileNotOverriddenRgb(const char16_t* name);

// ---- Display texts

// What the groups of non-linear operators add after their description and two line feeds.
TINTWORK_API const char16_t* nonlinearOperatorNote();
// The description followed by two line feeds and the note.
TINTWORK_API String withNonlinearNote(const char16_t* description);

// The display texts of each operator group, in the order the classes register; groups without a
// description hold null.
struct OperatorGroupTexts {
    const char16_t* className;
    const char16_t* name;
    String description;
    bool hasDescription;
};
TINTWORK_API ArrayView<const OperatorGroupTexts> operatorGroupTexts();
// The texts of one class by its name ("SaturationOperator"); null for another name.
TINTWORK_API const OperatorGroupTexts* findOperatorGroupTexts(StringView className);

// ---- Groups of operators whose transforms are built elsewhere

class TINTWORK_API AdvancedFilmicOperator {
public:
    struct TINTWORK_API Data : UnaryColorMappingOperator::Data {
        DataObjects::DataObject<Data, UnaryColorMappingOperator::Data> own{group};
        DataObjects::Property<bool> enabled;
        DataObjects::Property<float> toeStrength;
        DataObjects::Property<float> toeLength;
        DataObjects::Property<float> shoulderStrength;
        DataObjects::Property<float> shoulderLength;
        DataObjects::Property<float> shoulderAngle;
        Data();
    };
};

class TINTWORK_API ContrastOperator {
public:
    struct TINTWORK_API Data : UnaryColorMappingOperator::Data {
        DataObjects::DataObject<Data, UnaryColorMappingOperator::Data> own{group};
        DataObjects::Property<bool> enabled;
        DataObjects::Property<float> contrast;
        Data();
    };
};

// The colour curves' options that their operator stores.
class TINTWORK_API Curves {
public:
    enum class InitializeFlag : int32_t { SingleThreaded = 0, Parallel = 1 };
};
TINTWORK_API EnumItems getEnumItems(Curves::InitializeFlag);

class TINTWORK_API CurvesOperator {
public:
    struct TINTWORK_API Data : UnaryColorMappingOperator::Data {
        DataObjects::DataObject<Data, UnaryColorMappingOperator::Data> own{group};
        DataObjects::Property<bool> enabled;
        DataObjects::Property<ColorCurve> curveData;
        DataObjects::Property<Curves::InitializeFlag> flag;
        Data();
    };
};

class TINTWORK_API FilmicOperator {
public:
    struct TINTWORK_API Data : UnaryColorMappingOperator::Data {
        DataObjects::DataObject<Data, UnaryColorMappingOperator::Data> own{group};
        DataObjects::Property<bool> enabled;
        DataObjects::Property<float> highlightCompression;
        DataObjects::Property<float> richShadows;
        Data();
    };
};

class TINTWORK_API ReinhardOperator {
public:
    struct TINTWORK_API Data : UnaryColorMappingOperator::Data {
        DataObjects::DataObject<Data, UnaryColorMappingOperator::Data> own{group};
        DataObjects::Property<bool> enabled;
        DataObjects::Property<float> highlightCompression;
        Data();
    };
};

class TINTWORK_API ToneCurveOperator {
public:
    struct TINTWORK_API Data : UnaryColorMappingOperator::Data {
        DataObjects::DataObject<Data, UnaryColorMappingOperator::Data> own{group};
        DataObjects::Property<bool> enabled;
        DataObjects::Property<float> highlights;
        DataObjects::Property<float> lights;
        DataObjects::Property<float> darks;
        DataObjects::Property<float> shadows;
        Data();
    };
};

// Darkens the image towards its edges; both amounts can be overridden from outside.
class TINTWORK_API VignetteOperator {
public:
    struct TINTWORK_API Data : UnaryColorMappingOperator::Data {
        DataObjects::DataObject<Data, UnaryColorMappingOperator::Data> own{group};
        DataObjects::Property<bool> enabled;
        DataObjects::Property<Overridable<float>> intensity;
        DataObjects::Property<Overridable<float>> falloff;
        Data();
    };
};

}  // namespace Verrin
