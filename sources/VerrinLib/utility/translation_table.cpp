/*
 * Merges comma-separated tables into one map from key to text, for one language at a time.
 * Registering a source remembers it, decodes it to text, loads the column of the current language
 * and then notifies the callbacks. Texts of other languages are not kept, so a switch clears the
 * map and reads the remembered sources again. One shared instance is made on demand and can be
 * destroyed and made anew.
 */
#include "sources/VerrinLib/utility/translation_table.h"

#include <algorithm>

#include "sources/VerrinLib/io/csv.h"
#include "sources/VerrinLib/io/stream.h"
#include "sources/VerrinLib/io/text_stream.h"
#include "sources/VerrinLib/platform/windows/win_utils.h"

namespace Verrin {

namespace {

TranslationTable* g_translationTable = nullptr;

String readAllText(AutoPtr<Io::BinaryInputStream> bytes) {
    Io::TextInputStream text(std::move(bytes), Io::TextEncoding::Autodetect,
                             Io::TextInputStream::Open::ConvertLineEnds);
    return text.readAll();
}

}  // namespace

TranslationTable::TranslationTable() : m_currentLanguage(u"English") { m_languages.add(String(u"English")); }

TranslationTable::~TranslationTable() = default;

TranslationTable& TranslationTable::getInstance() {
    if (!g_translationTable) g_translationTable = new TranslationTable();
    return *g_translationTable;
}

void Detail::destroyTranslationTable() {
    delete g_translationTable;
    // Null makes the next getInstance() build a new table instead of returning the deleted one.
    g_translationTable = nullptr;
}

ArrayView<const String> TranslationTable::getLanguageList() const {
    if (m_languages.empty()) return {};
    return ArrayView<const String>(m_languages.begin(), m_languages.size());
}

String TranslationTable::getLocalized(const String& key) const {
    // An empty text counts as missing, so an untranslated cell shows its key.
    if (const auto it = m_texts.find(key); it != m_texts.end() && !it->second.empty()) return it->second;
    return key;
}

void TranslationTable::load(String text) {
    Io::CsvReader reader(std::move(text));
    const Optional<Stack<String>> header = reader.readRow();
    if (!header.hasValue()) return;
    Optional<int32_t> column;
    for (int32_t i = 1; i < header.value().size(); ++i) {
        const String& language = header.value()[i];
        if (std::find(m_languages.begin(), m_languages.end(), language) == m_languages.end())
            m_languages.add(language);
        // No break here: of two columns with the same language the later one wins, and the
        // remaining header cells still have to reach the language list.
        if (language == m_currentLanguage) column = i;
    }
    std::sort(m_languages.begin(), m_languages.end());
    for (Optional<Stack<String>> row = reader.readRow(); row.hasValue(); row = reader.readRow()) {
        const Stack<String>& cells = row.value();
        if (cells.empty()) continue;
        // A short row or a header without the current language gives an empty text. It is stored
        // all the same and replaces an earlier one, after which the lookup falls back to the key.
        String value = column.hasValue() && column.value() < cells.size() ? cells[column.value()] : String();
        if (String* existing = m_texts.findValue(cells[0]))
            *existing = std::move(value);
        else
            m_texts.insert(cells[0], std::move(value));
    }
}

void TranslationTable::registerFile(const Io::Path& path) {
    m_files.add(path);
    load(readAllText(AutoPtr<Io::BinaryInputStream>(new Io::FileInputStream(path))));
    m_callbacks.notify(*this);
}

void TranslationTable::registerResource(ArrayView<const std::byte> data) {
    m_resources.add(data);
    load(readAllText(AutoPtr<Io::BinaryInputStream>(new Io::MemoryInputStream(data.data(), data.size()))));
    m_callbacks.notify(*this);
}

bool TranslationTable::loadTable(void* module, const String& name) {
    const Optional<ArrayView<const uint8_t>> data = WinApi::getFileResourceData(module, name);
    if (!data.hasValue()) return false;
    registerResource(ArrayView<const std::byte>(reinterpret_cast<const std::byte*>(data.value().data()),
                                                data.value().size()));
    return true;
}

void TranslationTable::switchLanguage(const String& language) {
    if (language == m_currentLanguage) return;
    // Set before the loads, because load() picks its column by this member.
    m_currentLanguage = language;
    m_texts.clear();
    for (const Io::Path& path : m_files)
        load(readAllText(AutoPtr<Io::BinaryInputStream>(new Io::FileInputStream(path))));
    for (const ArrayView<const std::byte>& data : m_resources)
        load(
            readAllText(AutoPtr<Io::BinaryInputStream>(new Io::MemoryInputStream(data.data(), data.size()))));
    m_callbacks.notify(*this);
}

CallbackLifetime TranslationTable::registerCallback(const Function<void(const TranslationTable&)>& callback) {
    // The first call comes before the callback is on the list, so a callback that throws here is
    // not registered.
    callback(*this);
    return m_callbacks.add(callback);
}

}  // namespace Verrin
