// TamiroMorvekScatterWidget: the editor of one procedural scatter object, eight tab pages of rows
// bound by key to the object's properties through the application's PropertyUILinksManager, and
// four object lists on the object's graph slots "targets", "models", "area_inc" and "area_exc".
// The pages of the scattering modes follow the object's mode, also when undo changes it.
#pragma once

#include <QByteArray>
#include <QVector>
#include <QWidget>
#include <cstdint>

#include "src/properties/property_observer.h"
#include "src/ui/editors/object_list_widget.h"
#include "src/ui/editors/tabbed_interface.h"

class QTabWidget;

namespace nebx {
class PropertyOwner;
class Scene;
}  // namespace nebx

namespace kestrix {

class PropertyUILinksManager;
class TamiroHSeparator;
class TextWidthHolder;
struct PropertyUILink;
struct PropertyLayoutContext;

// What the scatter editor needs of the application: the links manager of its rows and what its
// object lists need. The application (or the window) implements it.
class ScatterEditorHost : public ObjectListHost {
public:
    virtual PropertyUILinksManager& linksManager() = 0;
};

// The scattering modes of "common.scatteringSelection".
enum ScatteringMode : int32_t {
    kScatterSurface = 66,
    kScatterVolume = 67,
    kScatterSpline = 68,
};

class TamiroMorvekScatterWidget : public QWidget,
                                  public nebx::PropertyObserver,
                                  public TamiroTabbedInterface {
    Q_OBJECT
    Q_INTERFACES(kestrix::TamiroTabbedInterface)

public:
    // scatter: the scatter object's properties (the keys of the scatter vocabulary); scatterUid:
    // its object index, the node of its graph slots; scene: the scene whose graph the lists edit.
    TamiroMorvekScatterWidget(QWidget* parent, ScatterEditorHost& application, nebx::PropertyOwner* scatter,
                              int32_t scatterUid, nebx::Scene& scene);
    ~TamiroMorvekScatterWidget() override;

    QTabWidget* tabWidget() override { return m_tabs; }
    void updateScatterTabs();
    void updateScaleSeparators();

    void onPropertiesReleased(nebx::PropertyList& list) override;
    void onPropertyChanged(nebx::Property& property) override;

    // What the window and the tests read.
    int splineTab() const { return m_splineTab; }
    int surfaceTab() const { return m_surfaceTab; }
    int volumeTab() const { return m_volumeTab; }
    bool isObserving() const { return m_observing; }
    int32_t scatterUid() const { return m_scatterUid; }
    TamiroHSeparator* scaleSeparatorY() const { return m_scaleSeparatorY; }
    TamiroHSeparator* scaleSeparatorZ() const { return m_scaleSeparatorZ; }
    // The lists in page order: targets, models, include, exclude.
    TamiroObjectListWidget* objectList(int index) const {
        return index >= 0 && index < 4 ? m_lists[index] : nullptr;
    }
    // The link of a key's row, null when the object has no such key.
    PropertyUILink* linkOf(const char* key) const;

private:
    PropertyUILink* addRow(PropertyLayoutContext& context, const char* key, int mode = 0);
    PropertyUILink* addRow(PropertyLayoutContext& context, const QByteArray& key, int mode = 0);
    TamiroHSeparator* addSeparator(PropertyLayoutContext& context);
    TamiroObjectListWidget* addObjectList(PropertyLayoutContext& context, const QString& title,
                                          const char* slot, bool separatorAfter);
    void addTitle(PropertyLayoutContext& context, QWidget* title);
    void addCaption(PropertyLayoutContext& context, const QString& text);
    nebx::Property* property(const char* key) const;

    ScatterEditorHost& m_application;
    nebx::PropertyOwner* m_scatter;
    int32_t m_scatterUid;
    nebx::Scene& m_scene;
    QTabWidget* m_tabs = nullptr;
    TamiroHSeparator* m_scaleSeparatorY = nullptr;
    TamiroHSeparator* m_scaleSeparatorZ = nullptr;
    int m_splineTab = -1;
    int m_surfaceTab = -1;
    int m_volumeTab = -1;
    bool m_observing = false;
    TamiroObjectListWidget* m_lists[4] = {};
    QVector<PropertyUILink*> m_rowLinks;
    TextWidthHolder* m_textWidths = nullptr;
};

}  // namespace kestrix
