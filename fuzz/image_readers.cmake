# The image readers, each on its own, and the front door that picks one by name and bytes.
# The image code is compiled once more, instrumented like the runtime it rests on.
find_package(PNG REQUIRED)
find_package(JPEG REQUIRED)
find_package(TIFF REQUIRED)
find_package(OpenEXR REQUIRED CONFIG)
file(GLOB_RECURSE fuzz_image_sources CONFIGURE_DEPENDS
    ${CMAKE_SOURCE_DIR}/sdkutils/texbuf/*.cpp
    ${CMAKE_SOURCE_DIR}/sdkutils/bitmaps/*.cpp)
list(FILTER fuzz_image_sources EXCLUDE REGEX "_test\\.cpp$")
add_library(kestrix_fuzz_images OBJECT ${fuzz_image_sources})
target_link_libraries(kestrix_fuzz_images PUBLIC kestrix_fuzz_runtime PNG::PNG JPEG::JPEG TIFF::TIFF OpenEXR::OpenEXR)

foreach(reader png jpeg bmp tga hdr tiff exr sgi pic dds psd image_file)
    kestrix_fuzz_executable(${reader}_reader_fuzz ${CMAKE_CURRENT_LIST_DIR}/image_reader_fuzz.cpp
        LIBRARIES kestrix_fuzz_images kestrix_fuzz_runtime)
    target_compile_definitions(${reader}_reader_fuzz PRIVATE KX_FUZZ_READER="${reader}")
endforeach()
