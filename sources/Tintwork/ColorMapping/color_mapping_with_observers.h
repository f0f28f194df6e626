// The entity through which a user interface edits a colour-mapping pipeline: its data holds the
// pipeline as a list of operator data, and the list's user data tells a generic property editor
// which operators can be added (in menu sections), which presets can be loaded, what the default
// content is and when the list is read-only. It maps no colours; a host turns the list into a
// pipeline with createPipeline.
#pragma once

#include <cstdint>

#include "sources/Tintwork/tintwork_api.h"
#include "sources/VerrinLib/common/callback_list.h"
#include "sources/VerrinLib/common/flat_map.h"
#include "sources/VerrinLib/common/function.h"
#include "sources/VerrinLib/common/shared_ptr.h"
#include "sources/VerrinLib/common/stack.h"
#include "sources/VerrinLib/io/path.h"
#include "sources/VerrinLib/model/dataObjects/data_object.h"
#include "sources/VerrinLib/model/entities/entity.h"
#include "sources/VerrinLib/model/generic_data_object.h"
#include "sources/VerrinLib/model/generic_property.h"
#include "sources/VerrinLib/string/string.h"

namespace Verrin {

// The bits of "Morvek.UI.ListFlags"; what they mean is the user interface's business.
enum class UiListFlag : uint32_t { Bit0 = 1 };

// Something done to a list property by a menu entry.
using UiListAction = Function<void(GenericListProperty&)>;

// "Morvek.Ui.ListItemAdder": the add menu of a list, made when the menu opens.
struct UiListItemAdder {
    struct AddMenuItem {
        String label;
        UiListAction action;  // empty for a section header
        String tooltip;
        int32_t sectionHeader = 0;  // 1 for a section header, 0 for an entry
    };
    Function<Stack<AddMenuItem>(const GenericListProperty&)> function;
};

class TINTWORK_API ColorMappingWithObservers final : public Entity {
public:
    struct TINTWORK_API Data {
        DataObjects::DataObject<Data> group;
        DataObjects::Property<bool> enabled;
        DataObjects::Property<String> settingsSource;
        DataObjects::ListProperty<GenericDataObject> operatorsData;
        Data();
    };

    // Preset names (file names without extension) to their files.
    using Presets = FlatMap<String, Io::Path>;

    ColorMappingWithObservers();
    ~ColorMappingWithObservers() override;

    StringView getClassName() const override;
    EntityHolder<Entity> createInstance() const override;

    // The ".ctm" files of the folder, sorted by name; a repeated name keeps its first file.
    static Presets findPresets(const Io::Path& folder);
    // The presets of the installed preset folder, read once per process; empty when there is
    // no such folder.
    static const Presets& getPresets();
    // One action per preset: loads its file into the list, which changes only when the whole
    // file loaded.
    static FlatMap<String, UiListAction> presetMenuContentOf(const Presets& presets);

private:
    static Stack<UiListItemAdder::AddMenuItem> createAddItemMenuContent(const GenericListProperty& list);
    static FlatMap<String, UiListAction> createPresetMenuContent();

    // Filled by the user interface that observes the entity; released in reverse order.
    CallbackLifetime m_dataObserver, m_listObserver, m_settingsObserver;
    SharedPtr<Object> m_reference;
};

}  // namespace Verrin
