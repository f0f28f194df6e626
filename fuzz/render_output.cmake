# The tsimg reader. Render output is compiled once more, instrumented, on top of the image
# code of image_readers.cmake (included before this part).
kestrix_fuzz_sources(fuzz_render_output_sources ${CMAKE_SOURCE_DIR}/sdkutils/render_output/*.cpp)
add_library(kestrix_fuzz_render_output OBJECT ${fuzz_render_output_sources})
# The EXR reader keeps the render's metadata as JSON.
find_package(PkgConfig REQUIRED)
pkg_check_modules(JSONCPP REQUIRED IMPORTED_TARGET jsoncpp)
target_link_libraries(kestrix_fuzz_render_output PUBLIC kestrix_fuzz_images kestrix_fuzz_runtime PkgConfig::JSONCPP)

kestrix_fuzz_executable(tsimg_fuzzer ${CMAKE_CURRENT_LIST_DIR}/tsimg_fuzzer.cpp
    LIBRARIES kestrix_fuzz_render_output kestrix_fuzz_images kestrix_fuzz_runtime)
