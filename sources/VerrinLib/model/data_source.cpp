/*
 * Implements the parts of a data source that work through its data object: the content type, read
 * and set as a property, and the constructor of the object itself, together with the registration
 * of the source classes.
 */
#include "sources/VerrinLib/model/data_source.h"

#include "sources/VerrinLib/model/dataObjects/types/type_database.h"
#include "sources/VerrinLib/model/file_data_source.h"
#include "sources/VerrinLib/model/generic_data_object.h"
#include "sources/VerrinLib/model/memory_data_source.h"
#include "sources/VerrinLib/model/generic_property.h"

namespace Verrin {

Optional<Io::ContentType> IDataSource::getContentType() const {
    Optional<Io::ContentType> type;
    if (const GenericDataObject* object = getData())
        object->visitProperty(String(u"contentType"), [&](const GenericProperty& p) {
            const Io::ContentType& value = p.getValueAs<Io::ContentType>();
            // An empty text counts as no content type, so the result stays unset.
            if (!value.str().view().empty()) type = value;
        });
    return type;
}

Entity::DataConstructor IDataSource::dataOfGroup(TypeIndex group) {
    // The group is looked up when the constructor runs, not when it is made.
    return [group] {
        return makeAutoPtr<GenericDataObject>(DataObjects::TypeDatabase::lookupNativeGroupDefinition(group));
    };
}

void IDataSource::setContentTypeOfData(const Optional<Io::ContentType>& type) {
    if (!type) return;
    getData()->mutateProperty(String(u"contentType"), [&](GenericProperty& p) { p.setValue(*type); });
}

void Detail::registerDataSourceClasses() {
    // Registered without a factory, so it cannot be instantiated by name.
    EntityClassRegistration<IDataSource>::registerAbstract();
    registerFileDataSourceClass();
    registerMemoryDataSourceClass();
}

}  // namespace Verrin
