# The image library and the image texture, compiled once more, instrumented, over the
# instrumented VerrinLib of verrinlib.cmake: the library's own source list, and the texture's
# source alone of the shading library.
find_package(PNG REQUIRED)
find_package(JPEG REQUIRED)
find_package(TIFF REQUIRED)
find_package(ZLIB REQUIRED)
find_package(OpenEXR REQUIRED CONFIG)
get_target_property(fuzz_image_dir VerrinLibImage SOURCE_DIR)
get_target_property(fuzz_image_listed VerrinLibImage SOURCES)
list(TRANSFORM fuzz_image_listed PREPEND ${fuzz_image_dir}/)
kestrix_fuzz_executable(verrin_image_fuzz ${CMAKE_CURRENT_LIST_DIR}/verrin_image_fuzz.cpp ${fuzz_image_listed}
    ${CMAKE_SOURCE_DIR}/sources/Tintwork/TextureMap/image_texture.cpp
    LIBRARIES kestrix_fuzz_verrin kestrix_fuzz_runtime PNG::PNG JPEG::JPEG TIFF::TIFF ZLIB::ZLIB OpenEXR::OpenEXR)
