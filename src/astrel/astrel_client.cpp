/*
 * Covers what needs no connection: the one-time metatype registration, the process probe behind
 * serviceRunning() and the parser for package keys.
 */
#include "src/astrel/astrel_client.h"

#include "platform/os/process.h"
#include "src/astrel/astrel_settings.h"

namespace kestrix {

int astrelImportUserParametersTypeId() {
    static const int id = qRegisterMetaType<AstrelImportUserParameters>("AstrelImportUserParameters");
    return id;
}

bool AstrelClient::serviceRunning() { return findServiceProcess(); }

bool findServiceProcess() { return kxos::findServiceProcess(astrelSettings().imageName.toStdString()); }

void splitPackageKey(const QString& key, QString& id, uint32_t& revision) {
    id = key;
    revision = 0;
    const QStringList parts = key.split(':');
    if (parts.size() != 2) return;
    id = parts[0];
    const QString& digits = parts[1];
    bool number = !digits.isEmpty();
    // Checked by hand because toUInt() alone would also take forms such as a leading plus: "ab:12"
    // gives 12, "ab:+3" gives 0.
    for (const QChar c : digits) number = number && c >= '0' && c <= '9';
    bool ok = false;
    const uint value = number ? digits.toUInt(&ok) : 0;
    revision = ok ? value : 0;
}

}  // namespace kestrix
