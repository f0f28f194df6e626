// What the library sets up while it loads that belongs to no class of its own: its two start-up
// modules, in this order, and the general-purpose library's data-source classes, which it
// registers again (the entity database keeps the first registration of each).
#include "sources/Tintwork/TextureMap/image_texture_cache.h"
#include "sources/Tintwork/colorMappingOperators/obsolete_color_mapping_operators.h"
#include "sources/Tintwork/entity_registration.h"
#include "sources/Tintwork/library.h"
#include "sources/VerrinLib/model/data_source.h"
#include "sources/VerrinLib/model/file_data_source.h"
#include "sources/VerrinLib/model/memory_data_source.h"

namespace Verrin {

namespace Tintwork::Detail {

namespace {

// Start-up registers the retired names before the loader starts; shutdown stops the loader first.
const struct LibraryModules {
    LibraryModules() {
        registerLibraryModule(registerObsoleteOperators, nullptr, u"Register obsolete operators");
        registerLibraryModule(ImageTextureCache::startLoader, ImageTextureCache::stopLoader,
                              u"Image Texture cache");
    }
} s_libraryModules;

const AbstractEntityRegistration<IDataSource> s_dataSourceClass;
const EntityRegistration<FileDataSource> s_fileDataSourceClass([] {
    return EntityHolder<Entity>(FileDataSource::create());
});
const EntityRegistration<MemoryDataSource> s_memoryDataSourceClass([] {
    return EntityHolder<Entity>(MemoryDataSource::create());
});

}  // namespace

DataSourceClassNames dataSourceClassNames() noexcept {
    return DataSourceClassNames{s_dataSourceClass.className(), s_fileDataSourceClass.className(),
                                s_memoryDataSourceClass.className()};
}

}  // namespace Tintwork::Detail

}  // namespace Verrin
