// The values a stored preference may take, beside the preference table: what the consumers of
// each value accept (the tables it indexes, its editor's range, the live-link port range). A
// settings file is outside input, so the loader checks every stored value against this.
#pragma once

#include <QString>
#include <QVariant>

namespace kestrix {

struct PreferenceRange {
    const char* name;
    double minimum;
    double maximum;
};

// The range of a stored preference, or null for one without a range (bools, colours, texts).
const PreferenceRange* preferenceRange(const char* name);

// Whether a value read back from the settings file (already converted to the preference's
// type) may be stored: within the key's range, and finite for floating-point keys. On
// refusal `why` receives a short reason.
bool acceptsStoredPreference(const char* name, const QVariant& value, QString* why = nullptr);

}  // namespace kestrix
