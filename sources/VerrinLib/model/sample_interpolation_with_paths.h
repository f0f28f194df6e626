// A sample interpolation together with the files of its two samples, as a group that properties
// and stored models can hold.
#pragma once

#include "sources/VerrinLib/io/path.h"
#include "sources/VerrinLib/model/dataObjects/data_object.h"
#include "sources/VerrinLib/utility/sample_interpolation.h"
#include "sources/VerrinLib/verrin_api.h"

namespace Verrin {

// Defaults to an invalid interpolation and two empty paths.
struct SampleInterpolationWithPaths {
    DataObjects::DataObject<SampleInterpolationWithPaths> group;
    DataObjects::Property<SampleInterpolation> value{u"value"};
    DataObjects::Property<Io::Path> firstSamplePath{u"firstSamplePath"};
    DataObjects::Property<Io::Path> secondSamplePath{u"secondSamplePath"};
};

}  // namespace Verrin
