#include "sources/VerrinLib/model/data_source.h"

#include "sources/VerrinLib/model/file_data_source.h"
#include "sources/VerrinLib/model/generic_data_object.h"
#include "sources/VerrinLib/model/memory_data_source.h"
#include "sources/VerrinLib/model/generic_property.h"

namespace Verrin {

Optional<Io::ContentType> IDataSource::contentTypeOfData() const {
    Optional<Io::ContentType> type;
    if (const GenericDataObject* object = getData())
        object->visitProperty(String(u"contentType"), [&](const GenericProperty& p) {
            const Io::ContentType& value = p.getValueAs<Io::ContentType>();
            if (!value.str().view().empty()) type = value;
        });
    return type;
}

void IDataSource::setContentTypeOfData(const Io::ContentType& type) {
    getData()->mutateProperty(String(u"contentType"), [&](GenericProperty& p) { p.setValue(type); });
}

void Detail::registerDataSourceClasses() {
    EntityClassRegistration<IDataSource>::registerAbstract();
    registerFileDataSourceClass();
    registerMemoryDataSourceClass();
}

}  // namespace Verrin
