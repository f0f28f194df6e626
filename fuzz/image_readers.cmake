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
    add_executable(${reader}_reader_fuzz ${CMAKE_CURRENT_LIST_DIR}/image_reader_fuzz.cpp)
    target_compile_definitions(${reader}_reader_fuzz PRIVATE KX_FUZZ_READER="${reader}")
    target_link_libraries(${reader}_reader_fuzz PRIVATE kestrix_fuzz_images kestrix_fuzz_runtime)
    target_link_options(${reader}_reader_fuzz PRIVATE -fsanitize=fuzzer,${KESTRIX_FUZZ_SANITIZERS})
    set_target_properties(${reader}_reader_fuzz PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/fuzz)
endforeach()
