// The file-path editor: a clickable file name that opens the recent-files menu, whose hovered
// entries preview the file and merge into one undoable step, and a browse button.
#include <QCursor>
#include <QFileDialog>
#include <QFileInfo>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QSignalBlocker>
#include <QStringList>

#include "src/editing/core_props_change_action.h"
#include "src/properties/property.h"
#include "src/properties/property_description.h"
#include "src/ui/binding/binding_util.h"
#include "src/ui/binding/property_links_manager.h"
#include "src/ui/recent_files.h"
#include "src/ui/widgets/spin_box.h"
#include "src/ui/widgets/styled_controls.h"

namespace kestrix {

using nebx::Property;
using nebx::PropertyDescription;
using nebx::Variant;

std::function<QString(QWidget*, const QString&, const QString&, const QString&)>
    PropertyUILinksManager::openFileFunction =
        [](QWidget* parent, const QString& caption, const QString& folder, const QString& filter) {
            return QFileDialog::getOpenFileName(parent, caption, folder, filter, nullptr,
                                                QFileDialog::DontUseNativeDialog);
        };

namespace {

Variant pathValue(const QString& path) { return Variant::string(path.toUtf8().constData()); }

bool anyDiffers(const PropertyUILink* link, const Variant& value) {
    for (const PropertyUILinkBinding* b = link->bindings; b; b = b->linkNext)
        if (!(b->property->value() == value)) return true;
    return false;
}

}  // namespace

TamiroMenuWithHover& PropertyUILinksManager::recentMenu(RecentFileList* recentFiles) {
    if (recentFiles) return recentFiles->menu;
    if (!m_ownMenu) m_ownMenu = new TamiroMenuWithHover;
    return *m_ownMenu;
}

void PropertyUILinksManager::setUpFilePath(PropertyUILink* link) {
    if (auto* label = qobject_cast<TamiroClickableLabel*>(link->label))
        connect(label, &TamiroClickableLabel::clicked, this,
                [this, link] { showRecentFilesMenu(link, link->recentFiles); });
    if (auto* button = qobject_cast<QPushButton*>(link->editor))
        connect(button, &QPushButton::clicked, this,
                [this, link, button] { browseForFile(button, link, link->recentFiles); });
}

void PropertyUILinksManager::updateFilePathValue(PropertyUILink* link, bool mixed) {
    auto* label = qobject_cast<QLabel*>(link->label);
    if (!label) return;
    const QSignalBlocker block(label);
    // A long text is shortened to the row's half, whole in the tool tip. Every text goes the same
    // way, so that a new layout shortens the text shown now and not a name shown before.
    const auto show = [label](const QString& text, const QString& tooltip) {
        if (auto* clickable = qobject_cast<TamiroClickableLabel*>(label))
            clickable->setElidableText(text);
        else
            label->setText(text);
        label->setToolTip(tooltip);
    };
    if (mixed) {
        show(mixedValueText, mixedValueText);
        return;
    }
    const Property& first = *link->bindings->property;
    const QFileInfo file(QString::fromUtf8(first.value().string().c_str()));
    const QString name = file.fileName();
    if (name.isEmpty()) {
        QString none = utf8Text(first.description().emptyText);
        if (none.isEmpty()) none = QStringLiteral("<no file>");
        show(none, none);
    } else {
        show(name, file.filePath());
    }
}

void PropertyUILinksManager::browseForFile(QPushButton* button, PropertyUILink* link,
                                           RecentFileList* recentFiles) {
    if (!link || !link->bindings) return;
    QString folder;
    if (recentFiles) {
        if (!recentFiles->entries.isEmpty()) folder = QFileInfo(recentFiles->entries.first()).canonicalPath();
        if (folder.isEmpty()) folder = recentFiles->defaultFolder;
    }
    const PropertyDescription& d = link->bindings->property->description();
    const QString caption = utf8Text(d.fileDialogCaption);
    const QString filter = utf8Text(d.fileDialogFilter);
    QPointer<QWidget> parent = button ? button->parentWidget() : nullptr;

    // The dialog runs its own event loop: the link may be released before it returns.
    QPointer<PropertyUILinksManager> self(this);
    m_modalLink = link;
    const QString path =
        openFileFunction ? openFileFunction(parent.data(), caption, folder, filter) : QString();
    if (!self) return;
    link = std::exchange(m_modalLink, nullptr);
    if (path.isEmpty() || !link || !link->bindings) return;
    // Browsing to the current file writes it again: the user asked for it.
    applyValue(link, pathValue(path));
    if (recentFiles) recentFiles->add(path);
}

void PropertyUILinksManager::showRecentFilesMenu(PropertyUILink* link, RecentFileList* recentFiles) {
    if (!link || !link->bindings || mergeMode) return;
    const Property& property = *link->bindings->property;
    const PropertyDescription& d = property.description();
    QStringList filters;
    for (int32_t i = 0; i < d.fileFilters.count(); ++i) filters << utf8Text(d.fileFilters[i]);

    TamiroMenuWithHover& menu = recentMenu(recentFiles);
    // The callbacks hold only the manager, guarded, since the menu may outlive it: each finds
    // the link and its first property anew, as the menu's event loop may release either.
    QPointer<PropertyUILinksManager> self(this);
    fillRecentFilesMenu(
        menu, recentFiles, recentFiles ? recentFiles->builtInFolder : QString(), filters,
        QString::fromUtf8(property.value().string().c_str()),
        [self](const QString& path, RecentMenuFrom) {
            if (self) self->previewRecentFile(path);
        },
        [self](const QString& path, RecentMenuFrom from) {
            if (self) self->chooseRecentFile(path, from);
        });

    m_modalLink = link;
    m_modalList = recentFiles;
    mergeMode = true;
    menu.execAt(QCursor::pos());
    if (!self) return;
    mergeMode = false;
    m_modalLink = nullptr;
    m_modalList = nullptr;

    nebx::CorePropsChangeAction* action = std::exchange(mergedAction, nullptr);
    if (!action) return;
    if (menu.chosen && action->changeCount() > 0) {
        action->accumulate = false;
        m_host.pushOrMergeUndoAction(action);
    } else {
        // Dismissed: every previewed property returns to its value from before the menu opened.
        action->undo();
        delete action;
    }
}

void PropertyUILinksManager::previewRecentFile(const QString& path) {
    PropertyUILink* link = m_modalLink;
    if (!link || !link->bindings || !link->bindings->property->description().preview) return;
    const Variant value = pathValue(path);
    if (anyDiffers(link, value)) applyValue(link, value);
}

void PropertyUILinksManager::chooseRecentFile(const QString& path, RecentMenuFrom from) {
    PropertyUILink* link = m_modalLink;
    if (!link || !link->bindings) return;
    const Variant value = pathValue(path);
    if (anyDiffers(link, value)) applyValue(link, value);
    recentMenu(m_modalList).chosen = true;
    if (from == kFromCurrentFolder && m_modalList) m_modalList->add(path);
}

}  // namespace kestrix
