/*
 * Turns the rows of the preference table into the member definitions of AppProps and into the list
 * of preferences the settings file keeps. The table is expanded twice here, each time with a small
 * macro that picks the columns it needs. The second expansion fills an array with a name and a
 * type per row, and savedPreferences() filters that array once and hands out a view of the result.
 * A row changed in the table therefore reaches the definitions and the saved list together.
 */
#include "src/preferences/app_props.h"

#include <QMetaType>
#include <vector>

// readAllProperties() runs in this body, not in the base constructor, because the members are
// constructed by now and the virtual metaObject() resolves to AppProps. During the base
// constructor it would still describe the base class.
AppProps::AppProps(QObject* parent) : TamiroPropsBase(parent) { readAllProperties(); }

// Preferences carry no display label.
#define TAMIRO_APP_PROPS_DEFINE(T, n, N, def, saved) TAMIRO_PROPS_DEFINE(AppProps, T, n, N, nullptr)
// Expands to one definition per table row. The def and saved columns are accepted but unused in
// this expansion.
TAMIRO_APP_PROPS(TAMIRO_APP_PROPS_DEFINE)
#undef TAMIRO_APP_PROPS_DEFINE

namespace {

// The saved column's words as meta-types.
namespace saved {
// The constants carry the exact words of the table's last column, because the expansion below
// pastes them as saved::type. A new word in that column does not compile until it has a constant
// here. They sit in their own namespace since QSize, QColor and QString would otherwise hide the
// Qt classes. No doubles as the marker that the filter drops.
constexpr int No = QMetaType::UnknownType;
constexpr int Bool = QMetaType::Bool;
constexpr int Int = QMetaType::Int;
constexpr int Float = QMetaType::Float;
constexpr int LongLong = QMetaType::LongLong;
constexpr int QSize = QMetaType::QSize;
constexpr int QColor = QMetaType::QColor;
constexpr int QString = QMetaType::QString;
}  // namespace saved

}  // namespace

// The list is built on the first call and then shared, so the span stays valid after the call
// returns. The names are string literals made from the property names, so their pointers need no
// owner.
std::span<const AppProps::SavedPreference> AppProps::savedPreferences() {
    static const std::vector<SavedPreference> kept = [] {
        // Holds the whole table, unsaved rows included, because the preprocessor cannot skip a row
        // by the value of a column. The selection has to happen in the loop below.
        const SavedPreference all[] = {
#define TAMIRO_APP_PROPS_SAVED(T, n, N, def, type) {#n, saved::type},
            TAMIRO_APP_PROPS(TAMIRO_APP_PROPS_SAVED)
#undef TAMIRO_APP_PROPS_SAVED
        };
        std::vector<SavedPreference> list;
        // Keeps the table's order: headless and the four rows after it are marked No and drop out,
        // so saveCamInConfig becomes the first entry.
        for (const SavedPreference& p : all)
            if (p.metaType != saved::No) list.push_back(p);
        return list;
    }();
    // Converts the vector to a span over its elements without copying them, which is why kept has
    // to be static.
    return kept;
}
