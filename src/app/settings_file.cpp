#include "src/app/settings_file.h"

#include <QGuiApplication>
#include <QMetaProperty>
#include <QPoint>
#include <QScreen>
#include <QSettings>

#include "platform/os/user_folders.h"
#include "sdkutils/log/log.h"
#include "src/app/tamiro_app.h"
#include "src/app/task_info.h"
#include "src/outputs/output_kinds.h"
#include "src/preferences/app_props.h"
#include "src/preferences/app_props_ranges.h"

namespace kestrix {

namespace {

const char* const kDevices = "Devices";
const char* const kPreferences = "Preferences";
const char* const kRendererOptions = "RendererOptions";

QString uuidKey(int word) { return QString("Uuid%1").arg(word); }

// Floats go to the file as doubles, which Qt writes as plain numbers rather than as a
// serialised variant; reading converts them back to the property's type.
QVariant fileValue(const QVariant& value) {
    return static_cast<int>(value.type()) == QMetaType::Float ? QVariant(value.toDouble()) : value;
}

}  // namespace

QString settingsFilePath() { return QString::fromStdString(kxos::configFolder()) + "/kestrix.ini"; }

void TamiroApp::buildPreferenceTypes() {
    if (!m_preferenceTypes.empty()) return;
    for (const AppProps::SavedPreference& p : AppProps::savedPreferences())
        m_preferenceTypes.emplace_back(QByteArray(p.name), p.metaType);
}

namespace {
int preferenceType(const std::vector<std::pair<QByteArray, int>>& types, const char* name) {
    for (const auto& [key, type] : types)
        if (key == name) return type;
    return QMetaType::UnknownType;
}
}  // namespace

void TamiroApp::loadSettings() {
    buildPreferenceTypes();
    QSettings settings(settingsFilePath(), QSettings::IniFormat);

    m_mainWindowScreen = QGuiApplication::primaryScreen();
    const QVariant pos = settings.value("WindowState/Pos");
    if (pos.isValid()) m_mainWindowScreen = QGuiApplication::screenAt(pos.toPoint());

    // Stored devices are matched by identity, wherever the adapter now stands; a selection
    // from the command line wins.
    if (m_deviceSelection.count() == 0) {
        const int count = settings.beginReadArray(kDevices);
        for (int i = 0; i < count; ++i) {
            settings.setArrayIndex(i);
            DeviceInfo stored;
            stored.name = settings.value("Name").toString().toUtf8().toStdString();
            stored.deviceId = settings.value("DeviceID").toUInt();
            stored.subSysId = settings.value("SubsysID").toUInt();
            stored.nodeCount = settings.value("NodeCount").toInt();
            for (int w = 0; w < 4; ++w) stored.uuid[w] = settings.value(uuidKey(w)).toUInt();
            const int index = m_services.devices.deviceIndex ? m_services.devices.deviceIndex(stored) : -1;
            if (index >= 0) m_deviceSelection.add(index);
        }
        settings.endArray();
    }

    settings.beginGroup(kPreferences);
    const QVariant oldAlpha = settings.value("pngSaveAlpha");
    if (oldAlpha.isValid()) m_appProps->setPngQuickSaveAlpha(oldAlpha.toBool());
    // The render elements of offline jobs: whether they go into files of their own, and which
    // a job renders when it names none. Read only: the file keeps what is written there.
    const QVariant multiFile = settings.value("snapshotMultiFileElementSave");
    if (multiFile.isValid()) m_appProps->setSnapshotMultiFileElementSave(multiFile.toBool());
    bool isNumber = false;
    const uint32_t elements = settings.value("snapshotElementMask").toString().toUInt(&isNumber, 0);
    if (isNumber) m_snapshotElementMask = elements & nebx::kRenderElementMask;
    const QMetaObject* meta = m_appProps->metaObject();
    for (int i = 0; i < meta->propertyCount(); ++i) {
        const char* name = meta->property(i).name();
        const int type = preferenceType(m_preferenceTypes, name);
        if (type == QMetaType::UnknownType) continue;
        QVariant value = settings.value(name);
        if (!value.isValid() || !value.convert(type)) continue;
        // A hand-edited or damaged file must not put values in that index past a table or
        // open a server on no port: such a key keeps its default.
        QString why;
        if (!acceptsStoredPreference(name, value, &why)) {
            logWarning("Warning: The stored preference %s (%s) is %s; the default is kept.", name,
                       settings.value(name).toString().toUtf8().constData(), why.toUtf8().constData());
            continue;
        }
        m_appProps->setProperty(name, value);
    }
    settings.endGroup();
    // Renderer options for this run's jobs, each key an option's name, set as the command
    // line's option switches are (a name that matches no option is ignored). Read only.
    settings.beginGroup(kRendererOptions);
    for (const QString& key : settings.childKeys())
        enqueueTask(std::make_shared<SetRenderPropertyTaskInfo>(key.toUtf8(), settings.value(key)));
    settings.endGroup();
}

void TamiroApp::saveSettings() {
    if (!m_appProps->autoSaveIniFile()) return;
    buildPreferenceTypes();
    QSettings settings(settingsFilePath(), QSettings::IniFormat);

    // The array is rewritten whole, so no entry of a longer earlier selection lingers.
    settings.remove(kDevices);
    settings.beginWriteArray(kDevices);
    int written = 0;
    for (int32_t index : m_deviceSelection) {
        if (!m_renderer || index < 0 || static_cast<size_t>(index) >= m_renderer->deviceInfos().size())
            continue;
        const DeviceInfo& d = m_renderer->deviceInfos()[static_cast<size_t>(index)];
        settings.setArrayIndex(written++);
        settings.setValue("Name", QString::fromStdString(d.name));
        settings.setValue("DeviceID", d.deviceId);
        settings.setValue("SubsysID", d.subSysId);
        settings.setValue("NodeCount", d.nodeCount);
        for (int w = 0; w < 4; ++w) settings.setValue(uuidKey(w), d.uuid[w]);
    }
    settings.endArray();

    settings.beginGroup(kPreferences);
    const QMetaObject* meta = m_appProps->metaObject();
    for (int i = 0; i < meta->propertyCount(); ++i) {
        const char* name = meta->property(i).name();
        if (preferenceType(m_preferenceTypes, name) == QMetaType::UnknownType) continue;
        const QVariant value = m_appProps->property(name);
        if (value.isValid()) settings.setValue(name, fileValue(value));
    }
    settings.endGroup();
}

}  // namespace kestrix
