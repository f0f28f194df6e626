/*
 * Manages the memory behind the writer options: attributes are deleted with their list and the two
 * scene strings are released with free, so they must come from malloc or strdup.
 */
#include "sdkutils/bitmaps/writers/image_writer_options.h"

#include <cstdlib>

namespace TsUtils {

RIAttributeList::~RIAttributeList() { clear(); }

void RIAttributeList::clear() {
    for (RIAttribute* a : m_items) delete a;
    m_items.setCount(0);
}

void RIAttributeList::assign(const RIAttributeList& other) {
    clear();
    for (int32_t i = 0; i < other.count(); ++i)
        if (RIAttribute* copy = other.at(i)->copy()) add(copy);
}

void RIAttributeList::add(RIAttribute* attribute) {
    // A negative index means the table refused the attribute; deleting it here keeps ownership
    // with the list either way.
    if (attribute && m_items.add(attribute) < 0) delete attribute;
}

ImageWriterOptionsInterface::~ImageWriterOptionsInterface() {
    std::free(rawSceneInfo.sceneName);
    std::free(rawSceneInfo.projectPath);
}

ImageWriterOptionsInterface* getWriterOptions(PixelBufferInterface* source) {
    PluginBase* plugin = source ? source->getOwningPlugin() : nullptr;
    return plugin ? static_cast<ImageWriterOptionsInterface*>(plugin->newInterface(kImageWriterOptionsID))
                  : nullptr;
}

}  // namespace TsUtils
