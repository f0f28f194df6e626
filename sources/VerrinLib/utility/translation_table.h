// Texts of the user interface in the current language, from comma-separated tables with one
// column per language; a key without a text stands for itself.
#pragma once

#include <cstddef>

#include "sources/VerrinLib/common/array_view.h"
#include "sources/VerrinLib/common/callback_list.h"
#include "sources/VerrinLib/common/flat_map.h"
#include "sources/VerrinLib/common/stack.h"
#include "sources/VerrinLib/io/path.h"
#include "sources/VerrinLib/string/string.h"
#include "sources/VerrinLib/verrin_api.h"

namespace Verrin {

class VERRIN_API TranslationTable {
public:
    TranslationTable();
    ~TranslationTable();
    TranslationTable(const TranslationTable&) = delete;
    TranslationTable& operator=(const TranslationTable&) = delete;

    // Made on the first call, before other threads use it; the library's shut-down destroys it.
    static TranslationTable& getInstance();

    const String& getCurrentLanguage() const { return m_currentLanguage; }
    // Every language a loaded table names, and English, in ordinal order.
    ArrayView<const String> getLanguageList() const;
    String getLocalized(const String& key) const;

    // Later sources override earlier ones. A file that cannot be read throws and stays
    // registered; a block must outlive the table.
    void registerFile(const Io::Path& path);
    void registerResource(ArrayView<const std::byte> data);
    // The module's embedded "FILE" resource of that name; false when it has none.
    bool loadTable(void* module, const String& name);
    // Reloads every source for the language; nothing happens for the current one.
    void switchLanguage(const String& language);
    // Called at once and after every change of the texts, until the lifetime ends.
    CallbackLifetime registerCallback(const Function<void(const TranslationTable&)>& callback);

private:
    void load(String text);

    Stack<String> m_languages;
    String m_currentLanguage;
    FlatMap<String, String> m_texts;
    Stack<Io::Path> m_files;
    Stack<ArrayView<const std::byte>> m_resources;
    CallbackList<const TranslationTable&> m_callbacks;
};

namespace Detail {
// The stop of the library module "Translation table".
VERRIN_API void destroyTranslationTable();
}  // namespace Detail

}  // namespace Verrin
