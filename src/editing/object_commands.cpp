// The core's headers use Qt's keywords as names: they come before any Qt header.
#include "src/properties/property.h"
#include "src/properties/property_description.h"
#include "src/properties/variant.h"
#include "src/renderer/tamiro_core.h"
#include "src/scene/light_object.h"
#include "src/scene/scene.h"
#include "src/scene/scene_graph.h"
#include "src/scene/scene_object_tree.h"
#include "src/scene/selection.h"
#include "src/scene/tlas_wrapper.h"

#include "src/editing/object_commands.h"

#include <algorithm>
#include <utility>
#include <vector>

#include "Data/records/lights.h"
#include "sdkutils/log/process_flags.h"
#include "src/editing/core_props_change_action.h"
#include "src/editing/editing_host.h"
#include "src/editing/object_records.h"
#include "src/editing/scene_panels.h"
#include "src/scene_states/sub_state_store.h"

namespace nebx {

namespace {

// The objects a command made (a clone's copies, a placed light, a new object) belong to the
// scene while it stands: its undo makes them temporary, so that a save leaves out what the user
// took back, and its redo keeps them again.
class KeepObjectsAction final : public Action {
public:
    KeepObjectsAction(TamiroCore* core, TsUtils::Table<int32_t>& copies) : m_core(core) {
        m_copies = std::move(copies);
    }
    int redo() override { return keep(true); }
    int undo() override { return keep(false); }

private:
    int keep(bool kept) {
        if (!m_core || !m_core->scene()) return 1;
        for (int32_t copy : m_copies) m_core->scene()->setObjectTemporary(copy, !kept);
        return 0;
    }
    TamiroCore* m_core;
    TsUtils::Table<int32_t> m_copies{100};
};

// The history entry of an object a command made, after the steps that switch it (and show it):
// the selection of it, made here, and last the mark that keeps it in the file, so that its undo
// comes first and what it switches off is no part of the file.
void pushMadeObjectEntry(TamiroCore* core, EditingHost& host, int32_t index, Action* first, Action* second,
                         const char* caption) {
    TsUtils::Table<int32_t> selected{100}, kept{100};
    selected.add(index);
    kept.add(index);
    auto* select = new SelectObjectsAction(core, selected, kSelectReplace, &host);
    select->redo();
    Action* steps[4];
    int32_t count = 0;
    steps[count++] = first;
    if (second) steps[count++] = second;
    steps[count++] = select;
    steps[count++] = new KeepObjectsAction(core, kept);
    host.pushUndoAction(new MultiAction(steps, count, caption));
}

void setModifiedFlag(Property& p, bool modified) {
    p.setFlags(modified ? p.flags() | Property::PropModified : p.flags() & ~Property::PropModified);
}

// A number in the property's own value type.
void setNumber(Property* p, double value, bool markModified = false) {
    if (!p) return;
    Variant v;
    switch (p->value().type()) {
        case VariantType::Bool:
            v.setBool(value != 0);
            break;
        case VariantType::Int:
            v.setInt(int32_t(value));
            break;
        case VariantType::Double:
            v.setDouble(value);
            break;
        default:
            v.setFloat(float(value));
            break;
    }
    p->setValue(v);
    if (markModified) setModifiedFlag(*p, true);
}

const char* lightBaseName(int32_t type, bool disc) {
    if (type == kRectangleLight && disc) return "Disc";
    const LightTypeName* row = lightTypeName(type);
    return row && row->newName ? row->newName : "";
}

}  // namespace

ObjectCommands::ObjectCommands(TamiroCore* core, EditingHost& host, SubStateStore* props)
    : m_core(core), m_host(host), m_props(props) {}

void ObjectCommands::onObjectsToggleVisibility(const TsUtils::Table<int32_t>* objects, bool visible) {
    if (!m_core || !m_core->scene()) return;
    TsUtils::Table<int32_t> ids{100};
    if (objects)
        for (int32_t id : *objects) ids.add(id);
    else
        m_core->scene()->selection().getIds(ids);

    auto* props = new CorePropsChangeAction(m_props);
    for (int32_t id : ids) {
        Property* enabled = objectEnabledProperty(m_core, id);
        if (!enabled || enabled->getBool() == visible) continue;
        props->addChange(enabled, enabled->isModified(), enabled->value(), Variant(visible));
    }
    if (props->changeCount() > 0) {
        props->updateText();
        props->redo();
    } else {
        delete props;
        props = nullptr;
    }
    TsUtils::Table<int32_t> listed{100};
    if (objects) listed = std::move(ids);
    auto* showHide = new ShowHideObjectsAction(m_core, objects == nullptr, listed, visible ? 1 : 0, &m_host);
    showHide->redo();
    if (props) {
        Action* both[2] = {props, showHide};
        m_host.pushUndoAction(new MultiAction(both, 2));
    } else {
        m_host.pushUndoAction(showHide);
    }
}

void ObjectCommands::onObjectsSelectionChanged(const TsUtils::Table<int32_t>& objects, int32_t mode) {
    if (!m_core) return;
    TsUtils::Table<int32_t> ids{100};
    for (int32_t id : objects) ids.add(id);
    auto* action = new SelectObjectsAction(m_core, ids, mode, &m_host);
    action->redo();
    m_host.pushUndoAction(action);
}

void ObjectCommands::onObjectsSelectionChanged(const TsUtils::Table<int32_t>& selected,
                                               const TsUtils::Table<int32_t>& deselected) {
    if (!m_core) return;
    Action* parts[2] = {};
    int32_t n = 0;
    if (deselected.count() > 0) {
        TsUtils::Table<int32_t> ids{100};
        for (int32_t id : deselected) ids.add(id);
        parts[n++] = new SelectObjectsAction(m_core, ids, kSelectRemove, &m_host);
    }
    if (selected.count() > 0) {
        TsUtils::Table<int32_t> ids{100};
        for (int32_t id : selected) ids.add(id);
        parts[n++] = new SelectObjectsAction(m_core, ids, kSelectAdd, &m_host);
    }
    if (n == 0) return;
    Action* action = n == 1 ? parts[0] : new MultiAction(parts, n, parts[0]->name());
    action->redo();
    m_host.pushUndoAction(action);
}

bool ObjectCommands::onObjectsNew(int32_t type, int32_t lightType, bool disc, bool loading) {
    if (loading || !m_core || !m_core->scene()) return false;
    int32_t tool = m_host.currentTool();
    leavePlacingTool(tool);
    if (type == kNewLight) {
        cancelLightPlacement();
        m_host.setCurrentTool(7);
        placementLightType = lightType;
        placementDisc = disc;
        createPlacementLight(lightType, disc);
        m_host.showLightType(disc ? -lightType : lightType);
        m_host.showStatusMessage(
            "Ctrl + mouse wheel changes distance. Alt + mouse wheel changes orient mode. Shift + mouse wheel "
            "changes light size for rectangle/sphere and falloff for spot/direct.",
            0);
        return previewLight != nullptr;
    }
    ObjectCreationParams params;
    MovableObject* made =
        m_core->scene()->createObject(type, type == kNewScatter ? "Morvek Scatter" : "", params);
    if (!made) return false;
    const SceneObjectTree& tree = m_core->scene()->objectTree();
    int32_t index = tree.count() - 1;
    while (index >= 0 && tree.objects[index].movable != made) --index;
    if (index < 0) return false;
    m_host.objectRecords()[index].flags |= ObjectRecord::kRegistered | ObjectRecord::kVisible;
    // Its row in the object tree before the selection shows it there.
    m_host.addObjectTreeItems(index, 1);
    TsUtils::Table<int32_t> shown{100};
    shown.add(index);
    // As a placed light, the undo switches the object off (a scatter object shows through its
    // "enabled", not its visibility), deselects it and leaves it out of the file, and it hides it
    // too; it stays, with its settings, for the redo. It is made switched on and shown: only the
    // selection is done here. The switch is no user's change for the scene states to record.
    auto* on = new CorePropsChangeAction(nullptr);
    if (Property* enabled = objectEnabledProperty(m_core, index); enabled && enabled->getBool())
        on->addChange(enabled, enabled->isModified(), Variant(false), Variant(true));
    auto* show = new ShowHideObjectsAction(m_core, false, shown, 1, &m_host);
    pushMadeObjectEntry(m_core, m_host, index, on, show,
                        type == kNewScatter ? "New Scatter Object" : "New Object");
    return true;
}

void ObjectCommands::cloneSelection(ScenePanels& panels, SubStateStore* materialStore,
                                    TsUtils::Table<int32_t>& tops) {
    if (!m_core || !m_core->scene()) return;
    TsUtils::Table<int32_t> pairs{100};
    m_core->scene()->duplicateSelection(tops, &pairs);
    if (tops.count() == 0) return;
    for (int32_t top : tops) panels.fillObjectTree(top);
    panels.createLightsUI();
    // What the user changed about a source holds for its copy, so that the scene-changes file
    // writes the copy as it shows.
    ObjectRecordTable& records = m_host.objectRecords();
    bool materialChanged = false;
    for (int32_t i = 0; i + 1 < pairs.count(); i += 2) {
        const ObjectRecord* source = records.find(pairs[i + 1]);
        if (!source) continue;
        const ObjectRecord copied = *source;
        records[pairs[i]] = copied;
        materialChanged = materialChanged || (copied.flags & ObjectRecord::kMaterialChanged) != 0;
    }
    if (materialChanged && materialStore)
        materialStore->flags(SubStateCategory::Materials) |= kSubStateModified;

    TsUtils::Table<int32_t> shown{100}, selected{100};
    for (int32_t top : tops) {
        shown.add(top);
        selected.add(top);
    }
    // Copies of hidden objects are made hidden: the redo shows the copies, then hides those
    // again. Only a copy with nothing shown below it is listed, as hiding takes its subtree.
    TsUtils::Table<int32_t> hidden{100};
    const SceneObjectTree& tree = m_core->scene()->objectTree();
    const Scene& scene = *m_core->scene();
    auto isHidden = [&scene](int32_t id) { return scene.isObjectHidden(id); };
    for (int32_t i = 0; i + 1 < pairs.count(); i += 2) {
        const int32_t copy = pairs[i];
        if (!isHidden(copy)) continue;
        std::vector<uint8_t> marks;
        TsUtils::Table<int32_t> below{100};
        tree.collectSubtree(copy, marks, below, true);
        bool allHidden = true;
        for (int32_t id : below)
            if (id != copy && tree.objects[id].instanceId >= 0 && !isHidden(id)) allHidden = false;
        if (allHidden) hidden.add(copy);
    }
    TsUtils::Table<int32_t> copies{100};
    for (int32_t i = 0; i + 1 < pairs.count(); i += 2) copies.add(pairs[i]);
    auto* show = new ShowHideObjectsAction(m_core, false, shown, 1, &m_host);
    auto* select = new SelectObjectsAction(m_core, selected, kSelectReplace, &m_host);
    // Last, so that its undo comes first: the copies are temporary while the undo hides them,
    // and the hide is no change of theirs to record.
    auto* keep = new KeepObjectsAction(m_core, copies);
    // The copies already show what their sources show: only the selection is done here.
    select->redo();
    if (hidden.count() > 0) {
        auto* hide = new ShowHideObjectsAction(m_core, false, hidden, 0, &m_host);
        Action* steps[4] = {show, hide, select, keep};
        m_host.pushUndoAction(new MultiAction(steps, 4, "Clone Objects"));
        return;
    }
    Action* steps[3] = {show, select, keep};
    m_host.pushUndoAction(new MultiAction(steps, 3, "Clone Objects"));
}

namespace {

// object with its subtree when withChildren, or alone; nothing outside the tree.
TsUtils::Table<int32_t> objectsTakenBy(const SceneObjectTree& tree, int32_t object, bool withChildren) {
    TsUtils::Table<int32_t> taken{100};
    if (!tree.inRange(object)) return taken;
    if (withChildren) {
        std::vector<uint8_t> marks;
        tree.collectSubtree(object, marks, taken, false);
    } else {
        taken.add(object);
    }
    return taken;
}

}  // namespace

TsUtils::Table<int32_t> ObjectCommands::objectsADeletionNames(int32_t object, bool withChildren) const {
    const bool appended = std::any_of(imports.begin(), imports.end(), [object](const AppendedFileRecord& r) {
        return r.rootObject == object;
    });
    if (!m_core || !m_core->scene()) return TsUtils::Table<int32_t>{100};
    return objectsTakenBy(m_core->scene()->objectTree(), object, withChildren && !appended);
}

void ObjectCommands::onObjectsDelete(int32_t object, bool withChildren, bool isUserAction) {
    if (!m_core || !m_core->scene()) return;
    SceneObjectTree& tree = m_core->scene()->objectTree();
    // The paths go with the objects: take them first.
    std::map<int32_t, QString> paths;
    for (int32_t id : objectsTakenBy(tree, object, withChildren))
        paths[id] = QString::fromUtf8(tree.objectPath(id).c_str());
    TsUtils::Table<int32_t> ids{100};
    m_core->scene()->deleteObjects(object, withChildren, ids);
    bool imported = false;
    if (withChildren)
        for (auto it = imports.begin(); it != imports.end(); ++it)
            if (it->rootObject == object) {
                imports.erase(it);
                imported = true;
                break;
            }
    if (!imported)
        for (int32_t id : ids) deleted.push_back({paths.count(id) ? paths[id] : QString(), id});
    if (isUserAction) m_host.clearSceneUndo();
}

void ObjectCommands::onMaterialSelectBy(int32_t material) {
    if (!m_core || !m_core->scene()) return;
    const SceneObjectTree& tree = m_core->scene()->objectTree();
    ObjectRecordTable& records = m_host.objectRecords();
    TsUtils::Table<int32_t> ids{100};
    for (int32_t id = 0; id < tree.count(); ++id) {
        const ObjectRecord* r = records.find(id);
        if (!tree.isDeleted(id) && r && (r->flags & ObjectRecord::kRegistered) &&
            r->directMaterial == material)
            ids.add(id);
    }
    if (ids.count() == 0) return;
    auto* select = new SelectObjectsAction(m_core, ids, kSelectReplace, &m_host);
    select->redo();
    m_host.pushUndoAction(select);
}

void ObjectCommands::collectMaterialTarget(MaterialAssignmentCollector& c, int32_t id, bool targeted,
                                           int32_t material, bool withChildren, std::set<int32_t>& targets) {
    if (c.visited.count(id)) {
        // Inside another target's subtree: that assignment covers it.
        if (withChildren && targeted) {
            const auto at = c.positions.find(id);
            if (at != c.positions.end())
                c.newRecords[at->second] = MaterialAssignmentRecord{false, kInvalidMaterialIndex};
        }
        return;
    }
    c.visited.insert(id);
    const ObjectRecord none{};
    const ObjectRecord* r = m_host.objectRecords().find(id);
    const ObjectRecord& record = r ? *r : none;
    c.positions[id] = c.ids.count();
    c.ids.add(id);
    c.oldMaterials.add(record.directMaterial);
    c.oldRecords.add(MaterialAssignmentRecord{(record.flags & ObjectRecord::kMaterialChanged) != 0,
                                              record.subtreeMaterial});
    const int32_t subtree =
        withChildren ? (targeted ? material : kInvalidMaterialIndex) : record.subtreeMaterial;
    c.newRecords.add(MaterialAssignmentRecord{targeted, subtree});
    if (!withChildren || !m_core || !m_core->scene()) return;
    TsUtils::Table<int32_t> children{100};
    m_core->scene()->objectTree().childIndices(id, children);
    for (int32_t child : children)
        collectMaterialTarget(c, child, targets.count(child) != 0, material, withChildren, targets);
}

void ObjectCommands::collectMaterialTargets(MaterialAssignmentCollector& c,
                                            const TsUtils::Table<int32_t>& targets, int32_t material,
                                            bool withChildren) {
    std::set<int32_t> set(targets.begin(), targets.end());
    for (int32_t id : targets) collectMaterialTarget(c, id, true, material, withChildren, set);
    if (c.ids.count() > 0) c.newMaterials.add(material);
}

void ObjectCommands::collectMaterialReplacement(MaterialAssignmentCollector& c, int32_t object,
                                                int32_t oldMaterial, int32_t newMaterial, bool inherited) {
    if (!m_core || !m_core->scene()) return;
    const SceneObjectTree& tree = m_core->scene()->objectTree();
    // Depth first in child order, without recursion: a looping graph ends at the visited marks.
    std::vector<std::pair<int32_t, bool>> pending{{object, inherited}};
    TsUtils::Table<int32_t> children{100};
    while (!pending.empty()) {
        const auto [id, below] = pending.back();
        pending.pop_back();
        if (!tree.inRange(id) || !c.visited.insert(id).second) continue;
        const ObjectRecord* r = m_host.objectRecords().find(id);
        const bool subtreeWasOld = r && r->subtreeMaterial == oldMaterial;
        if (r && (r->directMaterial == oldMaterial || subtreeWasOld)) {
            c.positions[id] = c.ids.count();
            c.ids.add(id);
            c.oldMaterials.add(r->directMaterial);
            c.oldRecords.add(MaterialAssignmentRecord{(r->flags & ObjectRecord::kMaterialChanged) != 0,
                                                      r->subtreeMaterial});
            // An inherited object takes the material from the assignment above it.
            const int32_t subtree =
                subtreeWasOld ? newMaterial : (below ? kInvalidMaterialIndex : r->subtreeMaterial);
            c.newRecords.add(MaterialAssignmentRecord{!below, subtree});
        }
        children.setCount(0);
        tree.childIndices(id, children);
        for (int32_t i = children.count(); i-- > 0;)
            pending.emplace_back(children[i], below || subtreeWasOld);
    }
}

ApplyMaterialAction* ObjectCommands::previewMaterialDrag(int32_t object, int32_t material,
                                                         DragTarget target) {
    if (!m_core || !m_core->scene()) return nullptr;
    const SceneObjectTree& tree = m_core->scene()->objectTree();
    if (tree.isDeleted(object)) return nullptr;
    // A light's own geometry (a locked material word) renders the light: the hover would give
    // the light a material in its record and the drop a step that changes nothing in view.
    if (tree.inRange(object) && tree.objects[object].instanceId >= 0 && m_core->scene()->tlas()) {
        const TLASInstance* instance = m_core->scene()->tlas()->findInstance(tree.objects[object].instanceId);
        if (instance && (instance->materialWord & kMaterialLocked)) return nullptr;
    }
    MaterialAssignmentCollector c;
    if (target == DragTarget::SameMaterial) {
        const ObjectRecord* r = m_host.objectRecords().find(object);
        if (!r || !(r->flags & ObjectRecord::kRegistered)) return nullptr;
        const int32_t old = r->directMaterial;
        if (old == material) return nullptr;
        TsUtils::Table<int32_t> roots{100};
        for (int32_t id = 0; id < tree.count(); ++id)
            if (!tree.isDeleted(id) && !tree.inRange(tree.objects[id].parent)) roots.add(id);
        for (int32_t root : roots) collectMaterialReplacement(c, root, old, material, false);
        if (c.ids.count() > 0) c.newMaterials.add(material);
    } else {
        TsUtils::Table<int32_t> one{1};
        one.add(object);
        collectMaterialTargets(c, one, material, target == DragTarget::WithChildren);
    }
    if (c.ids.count() == 0) return nullptr;
    auto* action = new ApplyMaterialAction(m_core, c.ids, c.oldMaterials, c.newMaterials, c.oldRecords,
                                           c.newRecords, &m_host);
    action->redo();
    return action;
}

void ObjectCommands::onMaterialAssignToSelection(int32_t material, bool withChildren, bool duplicateName) {
    if (duplicateName) {
        if (!kestrix::consoleMode)
            m_host.showMessageBox("Material assignment not allowed",
                                  "This material has the same name as another material in its source scene.\n"
                                  "This makes it impossible for Kestrix to correctly save and load the "
                                  "assignment.\nFor this reason, this operation is not allowed.",
                                  kEditingOk, kEditingWarning);
        return;
    }
    if (!m_core || !m_core->scene()) return;
    TsUtils::Table<int32_t> selection{100};
    m_core->scene()->selection().getIds(selection);
    MaterialAssignmentCollector c;
    collectMaterialTargets(c, selection, material, withChildren);
    if (c.ids.count() == 0) return;
    auto* action = new ApplyMaterialAction(m_core, c.ids, c.oldMaterials, c.newMaterials, c.oldRecords,
                                           c.newRecords, &m_host);
    action->redo();
    m_host.pushUndoAction(action);
}

std::set<int32_t> ObjectCommands::onMaterialDeleteUnusedAstrel(const std::set<int32_t>& inUse) {
    std::set<int32_t> gone;
    std::map<QString, AstrelMaterial> kept;
    for (const auto& [name, entry] : astrelMaterials) {
        if (entry.material < 0 || inUse.count(entry.materialId))
            kept.emplace(name, entry);
        else
            gone.insert(entry.materialId);
    }
    std::vector<AppendedFileRecord> keptImports;
    for (const AppendedFileRecord& r : imports)
        if (!gone.count(r.astrelMaterialId)) keptImports.push_back(r);
    if (gone.empty()) return gone;
    m_host.clearMaterialBrowser();
    m_host.clearSceneUndo();
    m_host.deleteAstrelMaterials(gone);
    imports = std::move(keptImports);
    astrelMaterials = std::move(kept);
    return gone;
}

void ObjectCommands::growPreviewLight(double steps, double renderMetersScale) {
    if (!previewLight || !previewLight->prop(kLightType) || steps == 0) return;
    const double size = 5 * 0.01 / (renderMetersScale > 0 ? renderMetersScale : 1.0) * steps;
    // In shown units (degrees; a rectangle's full sides, where it stores half of them), so the
    // editor's range and the paired hotspot rules apply as for a typed value.
    const auto grow = [](Property* p, double by) {
        if (!p) return;
        const PropertyDescription& d = p->description();
        const Variant shown = d.toDisplay ? d.toDisplay(p->value()) : p->value();
        p->setFromEditor(Variant(float(double(shown.asFloat()) + by)));
    };
    switch (previewLight->prop(kLightType)->getInt()) {
        case kSpotLight:
            grow(previewLight->prop(kLightFallsizeSpot), 3.0 * steps);
            break;
        case kDirectionalLight:
            grow(previewLight->prop(kLightFallsizeDirect), size);
            break;
        case kSphereLight:
            grow(previewLight->prop(kLightRadius), size);
            break;
        case kRectangleLight:
            grow(previewLight->prop(kLightUSize), size);
            grow(previewLight->prop(kLightVSize), size);
            break;
        default:
            break;
    }
}

LightEx* ObjectCommands::createPlacementLight(int32_t lightType, bool disc) {
    if (!m_core || !m_core->scene()) return nullptr;
    Scene& scene = *m_core->scene();
    TsUtils::Table<LightEx*> lights{100};
    scene.collectLights(lights);
    ObjectCreationParams params;
    auto* light =
        static_cast<LightEx*>(scene.createObject(kNewLight, lightBaseName(lightType, disc), params));
    if (!light) return nullptr;
    m_host.objectRecords()[light->objectIndex].flags |= ObjectRecord::kRegistered | ObjectRecord::kVisible;

    const LightEx* same = nullptr;
    for (const LightEx* other : lights) {
        if (!other || other == light || other->removed || !other->prop(kLightType)) continue;
        if (other->prop(kLightType)->getInt() != lightType) continue;
        if (lightType == kRectangleLight && other->prop(kLightIsDisc) &&
            other->prop(kLightIsDisc)->getBool() != disc)
            continue;
        same = other;
        break;
    }
    if (same) {
        for (int32_t slot = 0; slot < kLightSlotTotal; ++slot)
            if (light->prop(slot) && same->prop(slot)) light->prop(slot)->setValue(same->prop(slot)->value());
        setNumber(light->prop(kLightEnabled), 1);
    } else {
        setNumber(light->prop(kLightType), lightType, true);
        const double s = 1.0 / m_host.renderMetersScale();
        switch (lightType) {
            case kPointLight:
            case kSpotLight:
                setNumber(light->prop(kLightIntensity), 1000);
                setNumber(light->prop(kLightSoftShadows), 1);
                setNumber(light->prop(kLightDecayType), 2);
                setNumber(light->prop(kLightDecayStart), 0.01 * s);
                break;
            case kDirectionalLight:
                setNumber(light->prop(kLightFallsizeDirect), 0.5 * s);
                setNumber(light->prop(kLightHotspotDirect), 0.48 * s);
                break;
            case kRectangleLight:
                setNumber(light->prop(kLightIntensity), 30);
                setNumber(light->prop(kLightUSize), 0.125 * s);
                setNumber(light->prop(kLightVSize), 0.125 * s);
                if (disc) setNumber(light->prop(kLightIsDisc), 1, true);
                break;
            case kSphereLight:
                setNumber(light->prop(kLightIntensity), 10);
                setNumber(light->prop(kLightRadius), 0.125 * s);
                break;
            default:
                break;
        }
    }
    // An IES light shows nothing without a profile: the user is asked for one.
    if (lightType == kIesLight) {
        Property* file = light->prop(kLightIesFile);
        if (file && file->value().string().length() == 0) {
            const QString chosen = m_host.chooseIesFile();
            if (!chosen.isEmpty()) file->setValue(Variant::string(chosen.toUtf8().constData()));
        }
    }
    for (int32_t slot = 0; slot < kLightSlotTotal; ++slot)
        if (Property* p = light->prop(slot)) setModifiedFlag(*p, false);
    m_host.rebuildLightPanels();
    // The preview is no part of the scene until it is placed: a save while placing, or after
    // the tool was left, wrote it.
    scene.setObjectTemporary(light->objectIndex, true);
    previewLight = light;
    return light;
}

void ObjectCommands::finishLightPlacement() {
    LightEx* light = previewLight;
    if (!light || !m_core || !m_core->scene()) return;
    previewLight = nullptr;
    m_core->scene()->setObjectTemporary(light->objectIndex, false);
    for (int32_t slot = 0; slot < kLightSlotTotal; ++slot)
        if (Property* p = light->prop(slot); p && !(p->value() == p->description().defaultValue))
            setModifiedFlag(*p, true);
    m_host.objectRecords()[light->objectIndex].flags |= ObjectRecord::kTransformChanged;

    // The light is made switched on: the switch its undo and redo make is no user's change for
    // the scene states to record (an undo recorded it, and the file named the temporary light).
    auto* on = new CorePropsChangeAction(nullptr);
    if (Property* enabled = light->prop(kLightEnabled)) {
        on->addChange(enabled, false, Variant(false), Variant(true));
        setNumber(enabled, 1);
        if (!(enabled->description().flags & PropertyDescription::FlagTransient))
            setModifiedFlag(*enabled, true);
    }
    on->updateText();
    // The placed light joins the object tree (its preview had no row).
    m_host.addObjectTreeItems(light->objectIndex, 1);
    pushMadeObjectEntry(m_core, m_host, light->objectIndex, on, nullptr, "Place Light");
}

void ObjectCommands::cancelLightPlacement() {
    LightEx* light = previewLight;
    if (!light || !m_core || !m_core->scene()) return;
    previewLight = nullptr;
    TsUtils::Table<int32_t> ids{100};
    m_core->scene()->deleteObjects(light->objectIndex, true, ids);
    m_host.showStatusMessage(QString(), 10000);
}

void ObjectCommands::leavePlacingTool(int32_t& currentTool) {
    if (currentTool != 6 && currentTool != 7) return;
    // A preview light left behind would stay in the scene as a light nobody placed.
    if (currentTool == 7) cancelLightPlacement();
    currentTool = 0;
    m_host.setCurrentTool(0);
}

}  // namespace nebx
