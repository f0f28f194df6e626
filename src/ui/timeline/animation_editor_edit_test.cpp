#include "src/ui/timeline/testdata/timeline_fixture.h"
