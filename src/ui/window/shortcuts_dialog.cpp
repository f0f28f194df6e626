// The dialog "Mouse and Key Shortcuts": six tables of commands with their keys, the navigation
// preset, the row menu, the reset of all keys, and the capture of a new key for one command.
#include "src/ui/window/shortcuts_dialog.h"

#include <QComboBox>
#include <QCoreApplication>
#include <QCursor>
#include <QGridLayout>
#include <QHeaderView>
#include <QIcon>
#include <QKeyEvent>
#include <QKeySequence>
#include <QLabel>
#include <QMenu>
#include <QPalette>
#include <QPushButton>
#include <QSignalBlocker>
#include <QTabWidget>
#include <QTableWidget>
#include <cstdlib>
#include <functional>
#include <utility>
#include <vector>

#include "platform/os/native_keys.h"
#include "src/app/app_message_box.h"
#include "src/app/app_window_host.h"
#include "src/preferences/app_props.h"
#include "src/ui/widgets/app_palette.h"
#include "src/ui/widgets/panel_blocks.h"
#include "src/ui/widgets/styled_controls.h"
#include "src/ui/window/tamiro_main_window.h"
#include "src/ui/window/widget_event_steps.h"
#include "src/ui/window/window_commands.h"
#include "src/ui/window/window_companions.h"
#include "src/ui/window/window_util.h"

namespace kestrix {

namespace {

bool inRange(int id, int first, int last) { return id >= first && id <= last; }

// The commands of each table in order; negative ids are fixed rows (no capture, no menu).
struct TableRows {
    const char* title;
    const char* icon;
    std::vector<int> commands;
    // Fixed text rows after the commands: translated left text, untranslated right text.
    std::vector<std::pair<const char*, const char*>> texts;
};

const std::vector<TableRows>& tableRows() {
    static const std::vector<TableRows> rows = {
        {QT_TRANSLATE_NOOP("TamiroQMainWindow", "General shortcuts"),
         "preferences_icon.svg",
         {8, 9, 10, 11, 13, 16},
         {}},
        {QT_TRANSLATE_NOOP("TamiroQMainWindow", "Navigation shortcuts"),
         "navigation_icon.svg",
         {-3, -4, -5, 7, 17, 38, 39, 40, 41, 42, 43, -44, -45, 46, 47, 48, 49},
         {}},
        {QT_TRANSLATE_NOOP("TamiroQMainWindow", "Camera shortcuts"),
         "camera_settings.svg",
         {-1, -2, -6, 21, 32, 33, 50, 51, 52, 53, 54, 55},
         {{QT_TRANSLATE_NOOP("TamiroQMainWindow", "Load Camera (by list index)"), "F1..F12"}}},
        {QT_TRANSLATE_NOOP("TamiroQMainWindow", "Tools shortcuts"),
         "tools_icon.svg",
         {18, 19, 23, 24, 25, 26, 27, 29, 28, 30, 31, 35, 36, 37},
         {}},
        {QT_TRANSLATE_NOOP("TamiroQMainWindow", "Selection shortcuts"),
         "select.svg",
         {14, 15, 20},
         {{QT_TRANSLATE_NOOP("TamiroQMainWindow", "Save Selection"), "Ctrl+0..9"},
          {QT_TRANSLATE_NOOP("TamiroQMainWindow", "Restore Selection"), "0..9"}}},
        {QT_TRANSLATE_NOOP("TamiroQMainWindow", "Animation editor shortcuts"),
         "animation_editor.svg",
         {12, 34},
         {{QT_TRANSLATE_NOOP("TamiroQMainWindow", "Scroll through the timeline"), "Mouse wheel"},
          {QT_TRANSLATE_NOOP("TamiroQMainWindow", "Zoom in/out of the timeline"), "Alt+Mouse wheel"}}},
    };
    return rows;
}

const char* fixedKeyEntry(int32_t combination) {
    for (const FileMenuKey& fixed : kFileMenuKeys)
        for (const QKeySequence& sequence : QKeySequence::keyBindings(fixed.key))
            if (sequence.count() == 1 && sequence[0] == combination) return fixed.entry;
    return nullptr;
}

// Gives command the key; when holder (>= 0) holds it, asks first and takes it from holder on
// Yes, so that no two commands hold one key. False when the user keeps it where it is.
bool giveKey(QWidget* parent, AppWindowHost& app, TamiroQMainWindow* window, int command, int32_t key,
             int holder) {
    if (holder >= 0 && holder != command) {
        if (showAppMessageBox(parent, QStringLiteral("Shortcut conflict!"),
                              shortcutConflictText(key, holder, command), kButtonYes | kButtonNo,
                              AppMessageKind::Question) != kButtonYes)
            return false;
        app.shortcutKeys[holder] = 0;
        if (window) window->commands().setShortcut(holder, 0);
    }
    app.shortcutKeys[command] = key;
    if (window) window->commands().setShortcut(command, key);
    return true;
}

// Enter on a row starts the capture of its key, as a click on the key does, instead of reaching
// the dialog's OK. It starts as the key comes up: the capturer ends on the next release.
class RowEnterKeys : public QObject {
public:
    RowEnterKeys(QTableWidget& table, std::function<void(QTableWidgetItem*)> capture)
        : QObject(&table), m_table(table), m_capture(std::move(capture)) {
        table.installEventFilter(this);
    }

    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() != QEvent::KeyPress && event->type() != QEvent::KeyRelease) return false;
        const auto* key = static_cast<QKeyEvent*>(event);
        const bool enter = key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter;
        QTableWidgetItem* current = m_table.currentItem();
        if (!enter || (key->modifiers() & ~Qt::KeypadModifier) || !current) return false;
        if (event->type() == QEvent::KeyRelease && !key->isAutoRepeat())
            m_capture(m_table.item(current->row(), 1));
        return true;
    }

private:
    QTableWidget& m_table;
    std::function<void(QTableWidgetItem*)> m_capture;
};

}  // namespace

// ---- Capture rules

int commandHolding(int32_t combination, int command, const int32_t keys[56]) {
    // Entry 0 is no command: an unbound entry there must not take the key from anyone.
    for (int id = 1; id <= kLastCommand; ++id) {
        if (inRange(command, 23, 29) && inRange(id, 38, 49)) continue;
        if (inRange(command, 38, 49) && inRange(id, 23, 29)) continue;
        if (keys[id] == combination) return id;
    }
    return -1;
}

CaptureDecision decideCapture(int command, int32_t key, int32_t modifiers, const int32_t keys[56]) {
    CaptureDecision d;
    const bool noModifiers = modifiers == 0;
    if (key >= Qt::Key_F1 && key <= Qt::Key_F12 && noModifiers) return d;
    if (key >= Qt::Key_0 && key <= Qt::Key_9 && (modifiers & ~int32_t(Qt::ControlModifier)) == 0) return d;
    if (key == Qt::Key_Escape || key == Qt::Key_Shift || key == Qt::Key_Control || key == Qt::Key_Alt)
        return d;
    d.combination = modifiers | key;
    if ((d.reservedEntry = fixedKeyEntry(d.combination))) {
        d.kind = CaptureDecision::kReserved;
        return d;
    }
    d.conflicting = commandHolding(d.combination, command, keys);
    if (inRange(command, 38, 49) && (modifiers & ~int32_t(Qt::KeypadModifier)) != 0) {
        d.kind = CaptureDecision::kRefuse;
        return d;
    }
    d.kind = d.conflicting >= 0 && d.conflicting != command ? CaptureDecision::kConflict
                                                            : CaptureDecision::kAssign;
    return d;
}

std::vector<RefusedKey> refuseUnusableKeys(int32_t keys[56], const int32_t defaults[56]) {
    std::vector<RefusedKey> refused;
    for (int id = 1; id <= kLastCommand; ++id) {
        // 0 and -1: no key; nothing to share.
        if (keys[id] <= 0) continue;
        RefusedKey r;
        r.reservedEntry = fixedKeyEntry(keys[id]);
        if (!r.reservedEntry) {
            // The lowest-numbered holder, id itself when none before it holds the key: the commands
            // before are settled, so that one keeps it.
            r.holder = commandHolding(keys[id], id, keys);
            if (r.holder == id) continue;
        }
        r.command = id;
        r.key = keys[id];
        keys[id] = 0;
        const int32_t factory = defaults[id];
        const int factoryHolder = factory > 0 ? commandHolding(factory, id, keys) : -1;
        if (factory > 0 && !fixedKeyEntry(factory) && factoryHolder < 0) keys[id] = factory;
        r.fallback = keys[id];
        refused.push_back(r);
    }
    return refused;
}

QString refusedKeyText(const RefusedKey& r) {
    const QString why =
        r.reservedEntry
            ? QStringLiteral("the key of File > %1").arg(trw(r.reservedEntry).remove(QLatin1Char('&')))
            : QStringLiteral("already the key of \"%1\"").arg(commandDisplayName(r.holder));
    const QString instead = r.fallback > 0 ? QStringLiteral("its default \"%1\"").arg(keyText(r.fallback))
                                           : QStringLiteral("no key");
    return QStringLiteral(
               "The settings file gives \"%1\" the key \"%2\", which is %3; the command has %4 instead.")
        .arg(commandDisplayName(r.command), keyText(r.key), why, instead);
}

int32_t captureKeyCode(const QKeyEvent& event) {
    // The named keys above 0x01000060 (media, browser keys) keep their Qt code here, where
    // Windows reads its own virtual key: the viewport matches the Qt code.
    return kxos::bindingKeyCode(event.key(), event.nativeScanCode());
}

QString shortcutConflictText(int32_t combination, int conflicting, int command) {
    return QStringLiteral("The shortcut \"<b>") +
           QKeySequence(combination).toString(QKeySequence::PortableText) +
           QStringLiteral("</b>\" is already assigned to \"<b>") + commandDisplayName(conflicting) +
           QStringLiteral("</b>\".") + QStringLiteral("\nWould you like to reassign it to \"<b>") +
           commandDisplayName(command) + QStringLiteral("</b>\"?");
}

QString shortcutReservedText(int32_t combination, const char* entry) {
    return trw("\"%1\" is the key of File > %2, which cannot be given to another command.")
        .arg(QKeySequence(combination).toString(QKeySequence::NativeText),
             trw(entry).remove(QLatin1Char('&')));
}

// ---- The capturer

ShortcutCapturer::ShortcutCapturer(int command, AppWindowHost* app, TamiroQMainWindow* window)
    : QDialog(window), m_command(command), m_app(app), m_window(window) {
    grabKeyboard();
    grabMouse();
}

ShortcutCapturer::~ShortcutCapturer() {
    releaseKeyboard();
    releaseMouse();
}

void ShortcutCapturer::keyPressEvent(QKeyEvent* event) {
    if (m_finished || !m_app) return;
    const int32_t modifiers = int32_t(event->modifiers());
    const CaptureDecision d =
        decideCapture(m_command, captureKeyCode(*event), modifiers, m_app->shortcutKeys);
    if (d.kind == CaptureDecision::kIgnore) return;
    if (d.kind == CaptureDecision::kRefuse) {
        releaseMouse();
        showAppMessageBox(
            m_window, QStringLiteral("Not allowed!"),
            QStringLiteral("Modifiers (Ctrl, Alt, Shift, etc..) are not allowed for camera movement!"),
            kButtonOk, AppMessageKind::Warning);
        finish();
        return;
    }
    if (d.kind == CaptureDecision::kReserved) {
        releaseMouse();
        showAppMessageBox(m_window, trw("Shortcut reserved"),
                          shortcutReservedText(d.combination, d.reservedEntry), kButtonOk,
                          AppMessageKind::Warning);
        finish();
        return;
    }
    if (d.kind == CaptureDecision::kConflict) releaseMouse();
    giveKey(m_window, *m_app, m_window, m_command, d.combination,
            d.kind == CaptureDecision::kConflict ? d.conflicting : -1);
    finish();
}

void ShortcutCapturer::keyReleaseEvent(QKeyEvent*) { finish(); }

void ShortcutCapturer::finish() {
    if (m_finished) return;
    m_finished = true;
    releaseKeyboard();
    releaseMouse();
    if (m_window && m_window->panels().shortcuts) m_window->panels().shortcuts->refreshTables(true);
    deleteLater();
}

// ---- The tables and the dialog

ShortcutsDialog::ShortcutsDialog(TamiroQMainWindow& window, AppWindowHost* app, AppProps* appProps)
    : QObject(&window), m_window(window), m_app(app), m_appProps(appProps) {
    for (QTableWidget*& table : m_tables) {
        table = new QTableWidget(&m_window);
        table->hide();
        table->setAlternatingRowColors(true);
        // Every other row a shade lighter: the palette's alternate base is an accent blue, on
        // which the rows' white text would hardly read and each row would look chosen.
        QPalette rows = table->palette();
        rows.setColor(QPalette::AlternateBase, rows.color(QPalette::Base).lighter(130));
        table->setPalette(rows);
        table->setEditTriggers(QAbstractItemView::NoEditTriggers);
        table->setColumnCount(2);
        table->setHorizontalHeaderItem(0, new QTableWidgetItem(trw("Command")));
        table->setHorizontalHeaderItem(1, new QTableWidgetItem(trw("Shortcut")));
        table->verticalHeader()->hide();
        table->horizontalHeader()->setSectionsClickable(false);
        table->horizontalHeader()->setSectionResizeMode(QHeaderView::Stretch);
        table->horizontalHeader()->setStretchLastSection(true);
        // Filled while still narrow, before the dialog first shows: a name wrapped there would
        // keep its tall row once the columns have their width, which the header gives them only
        // after its own resize.
        new OnWidgetEvent(*table->horizontalHeader(), QEvent::Resize, OnWidgetEvent::When::kQueued,
                          [table] { table->resizeRowsToContents(); });
        table->setMouseTracking(true);
        table->setContextMenuPolicy(Qt::CustomContextMenu);
        connect(table, &QTableWidget::itemEntered, table, [table](QTableWidgetItem* item) {
            table->clearSelection();
            table->selectRow(item->row());
        });
        connect(table, &QTableWidget::itemClicked, this, &ShortcutsDialog::modifyCommandShortcut);
        new RowEnterKeys(*table, [this](QTableWidgetItem* key) { modifyCommandShortcut(key); });
        connect(table, &QWidget::customContextMenuRequested, this, [this, table] { showRowMenu(table); });
    }
    runRowMenu = [](QMenu* menu) { menu->exec(QCursor::pos()); };
}

ShortcutsDialog::~ShortcutsDialog() = default;

QList<QTableWidget*> ShortcutsDialog::tables() const {
    QList<QTableWidget*> tables;
    for (QTableWidget* t : m_tables) tables << t;
    return tables;
}

void ShortcutsDialog::addRow(int id, int& row, QTableWidget* table, bool refreshOnly, bool editable) {
    const QString name = commandDisplayName(id);
    if (name.isEmpty()) return;
    const QString key = m_app ? keyText(m_app->shortcutKeys[id]) : QString();
    if (refreshOnly) {
        if (QTableWidgetItem* item = table->item(row, 1)) item->setText(key);
    } else {
        table->setRowCount(row + 1);
        auto* nameItem = new QTableWidgetItem(name);
        auto* keyItem = new QTableWidgetItem(key);
        nameItem->setData(Qt::UserRole, id);
        keyItem->setData(Qt::UserRole, id);
        if (!editable) {
            nameItem->setFlags(Qt::NoItemFlags);
            keyItem->setFlags(Qt::NoItemFlags);
        }
        table->setItem(row, 0, nameItem);
        table->setItem(row, 1, keyItem);
    }
    ++row;
}

void ShortcutsDialog::refreshTables(bool refreshOnly) {
    // The tables are filled the first time the dialog is shown; until then there is nothing
    // to refresh.
    if (refreshOnly && !m_dialog) return;
    const std::vector<TableRows>& rows = tableRows();
    for (size_t t = 0; t < rows.size(); ++t) {
        QTableWidget* table = m_tables[t];
        int row = 0;
        for (int command : rows[t].commands) addRow(std::abs(command), row, table, refreshOnly, command > 0);
        for (size_t i = 0; i < rows[t].texts.size(); ++i) {
            table->setRowCount(row + 1);
            auto* left = new QTableWidgetItem(trw(rows[t].texts[i].first));
            auto* right = new QTableWidgetItem(QString::fromLatin1(rows[t].texts[i].second));
            left->setFlags(Qt::NoItemFlags);
            right->setFlags(Qt::NoItemFlags);
            table->setItem(row, 0, left);
            table->setItem(row, 1, right);
            if (i + 1 < rows[t].texts.size()) ++row;
        }
        table->resizeRowsToContents();
    }
}

void ShortcutsDialog::show() {
    if (m_dialog) {
        m_dialog->show();
        m_dialog->raise();
        m_dialog->activateWindow();
        return;
    }
    auto* dialog = new TamiroDarkDialog(&m_window);
    setDarkTitleBar(dialog);
    dialog->setWindowTitle(trw("Mouse and Key Shortcuts"));
    auto* grid = new QGridLayout(dialog);
    grid->setContentsMargins(8, 8, 8, 8);
    grid->setSpacing(8);
    auto* description = new QLabel(dialog);
    description->setObjectName(QStringLiteral("descriptionText"));
    description->setWordWrap(true);
    description->setText(trw(
        "<b>[M]</b> in front of the command name means that the command is performed by moving the mouse in "
        "addition to its shortcut.<br><br><b>[RMB]</b> in front of the command name means that the command "
        "is "
        "performed by holding the right mouse button in addition to its shortcut."));
    grid->addWidget(description, 1, 0, 1, 2);

    auto* group = new TamiroGroupBox(trw("Key shortcuts"), dialog);
    auto* groupGrid = new TamiroGroupBoxLayout(group);
    groupGrid->setContentsMargins(10, 35, 10, 10);
    groupGrid->addWidget(new QLabel(trw("Navigation Preset: "), group), 2, 0);
    m_presetBox = new TamiroComboBox(group);
    m_presetBox->addItem(resourceIcon("host_max_icon.svg"), trw("3ds Max"), 0);
    m_presetBox->addItem(resourceIcon("host_maya_icon.svg"), trw("Maya"), 1);
    m_presetBox->addItem(resourceIcon("host_sketchup_icon.svg"), trw("SketchUp"), 2);
    if (m_appProps) m_presetBox->setCurrentIndex(m_appProps->navigationPreset());
    if (m_app)
        connect(m_presetBox, QOverload<int>::of(&QComboBox::currentIndexChanged), &m_app->connectionContext(),
                [this](int value) { m_app->onNavigationPresetChanged(value); });
    groupGrid->addWidget(m_presetBox, 2, 1);
    auto* tabs = new QTabWidget(group);
    tabs->setStyleSheet(
        QStringLiteral("QTabBar::tab { background-color: none; max-width: 16px; padding: 5px;} "));
    const std::vector<TableRows>& rows = tableRows();
    for (size_t t = 0; t < rows.size(); ++t) {
        auto* page = new TamiroTab(false);
        page->setStyleSheet(QStringLiteral("background-color: %1; padding: 0;")
                                .arg(appPalette().color(QPalette::Button).name()));
        auto* label = new QLabel(trw(rows[t].title), page);
        label->setObjectName(QStringLiteral("tabLabel"));
        page->headerLayout()->addWidget(label, 0, 0);
        QGridLayout* body = page->firstPageLayout();
        m_tables[t]->setParent(page);
        m_tables[t]->show();
        body->addWidget(m_tables[t], 0, 0);
        const int index = tabs->addTab(page, resourceIcon(rows[t].icon), QString());
        tabs->setTabToolTip(index, trw(rows[t].title));
    }
    groupGrid->addWidget(tabs, 3, 0, 1, 2);
    grid->addWidget(group, 2, 0, 1, 2);

    auto* reset = new QPushButton(trw("Reset all to Default"), dialog);
    reset->setObjectName(QStringLiteral("secondaryButton"));
    connect(reset, &QPushButton::clicked, this, &ShortcutsDialog::resetAllShortcuts);
    auto* ok = new QPushButton(trw("OK"), dialog);
    ok->setObjectName(QStringLiteral("primaryButton"));
    ok->setDefault(true);
    connect(ok, &QPushButton::clicked, dialog, &QDialog::hide);
    grid->addWidget(reset, 4, 0);
    grid->addWidget(ok, 4, 1);

    m_dialog = dialog;
    refreshTables(false);
    dialog->setMinimumSize(300, 300);
    dialog->resize(380, 500);
    dialog->move(m_window.geometry().center() - dialog->rect().center());
    dialog->show();
    // Without a window manager nobody else gives it the keys: Escape went to the main window.
    dialog->activateWindow();
}

void ShortcutsDialog::modifyCommandShortcut(QTableWidgetItem* item) {
    if (!item || !m_app) return;
    if (item->column() == 0) {
        item->setSelected(false);
        return;
    }
    if (item->flags() == Qt::NoItemFlags) return;
    QTableWidget* table = item->tableWidget();
    item->setText(trw("Press ESC to Cancel..."));
    if (QTableWidgetItem* name = table->item(item->row(), 0)) name->setSelected(true);
    table->repaint();
    m_capturer = new ShortcutCapturer(item->data(Qt::UserRole).toInt(), m_app, &m_window);
}

void ShortcutsDialog::resetAllShortcuts() {
    const int answer =
        showAppMessageBox(&m_window, QStringLiteral("Reset all to Default!"),
                          QStringLiteral("Are you sure you want to reset ALL shortcuts to Default?"),
                          kButtonYes | kButtonNo, AppMessageKind::Question);
    if (answer != kButtonYes || !m_app) return;
    m_app->resetShortcutsToDefaults();
    refreshTables(true);
}

QMenu* ShortcutsDialog::rowMenu(QTableWidget* table) {
    QTableWidgetItem* item = table ? table->currentItem() : nullptr;
    if (!item || item->flags() == Qt::NoItemFlags || !m_app) return nullptr;
    if (item->column() == 0) item = table->item(item->row(), 1);
    if (!item) return nullptr;
    const int id = item->data(Qt::UserRole).toInt();
    auto* menu = new QMenu(&m_window);
    connect(menu->addAction(resourceIcon("edit_icon.svg"), trw("Edit")), &QAction::triggered, this,
            [this, item] { modifyCommandShortcut(item); });
    connect(menu->addAction(resourceIcon("trash_icon.svg"), trw("Delete")), &QAction::triggered, this,
            [this, id] {
                m_app->shortcutKeys[id] = 0;
                m_window.commands().setShortcut(id, 0);
                refreshTables(true);
            });
    connect(menu->addAction(resourceIcon("update_icon.svg"), trw("Reset")), &QAction::triggered, this,
            [this, id] {
                // -2 in the factory table: no factory key to go back to.
                const int32_t factory = m_app->defaultShortcutKeys[id];
                if (factory == -2) return refreshTables(true);
                // The factory key may since have gone to another command: it comes back as a
                // captured key would, asked first, so that no two commands hold it.
                const int holder = factory > 0 ? commandHolding(factory, id, m_app->shortcutKeys) : -1;
                giveKey(&m_window, *m_app, &m_window, id, factory, holder);
                refreshTables(true);
            });
    return menu;
}

void ShortcutsDialog::showRowMenu(QTableWidget* table) {
    QMenu* menu = rowMenu(table);
    if (!menu) return;
    if (runRowMenu) runRowMenu(menu);
    menu->clear();
    menu->deleteLater();
}

int ShortcutsDialog::navigationPresetShown() const { return m_presetBox ? m_presetBox->currentIndex() : -1; }

void ShortcutsDialog::showNavigationPreset(int preset) {
    if (!m_presetBox) return;
    const QSignalBlocker block(m_presetBox);
    m_presetBox->setCurrentIndex(preset);
}

}  // namespace kestrix
