// The registration of tsimg bitmaps with the bitmap manager, apart from the buffer class so
// that start-up code can make it without the image buffer headers.
#pragma once

namespace TsUtils {

// Makes the bitmap manager build tsimg buffers for its buffer kind 3 and for every file
// that is a tsimg file.
void registerTsImgBitmaps();
// Whether the bitmap manager builds them.
bool tsImgBitmapsRegistered();

}  // namespace TsUtils
