# The shading library's outside input, on the instrumented VerrinLib of verrinlib.cmake: the LUT
# readers with the tables and their inverses alone, and the stored-pipeline loader, which needs
# the whole library (its operator classes register while it loads) and the image library under
# its textures.
set(fuzz_lut_sources "")
foreach(source lut_readers lut_tables inverse_luts lut)
    list(APPEND fuzz_lut_sources ${CMAKE_SOURCE_DIR}/sources/Tintwork/colorMappingOperators/${source}.cpp)
endforeach()
kestrix_fuzz_executable(tintwork_lut_fuzzer ${CMAKE_CURRENT_LIST_DIR}/tintwork_lut_fuzzer.cpp ${fuzz_lut_sources}
    LIBRARIES kestrix_fuzz_verrin kestrix_fuzz_runtime)

get_target_property(fuzz_tintwork_dir Tintwork SOURCE_DIR)
get_target_property(fuzz_tintwork_listed Tintwork SOURCES)
set(fuzz_tintwork_sources "")
foreach(source IN LISTS fuzz_tintwork_listed)
    if(source MATCHES "\\.cpp$")
        if(NOT IS_ABSOLUTE ${source})
            set(source ${fuzz_tintwork_dir}/${source})
        endif()
        list(APPEND fuzz_tintwork_sources ${source})
    endif()
endforeach()
get_target_property(fuzz_pipeline_image_dir VerrinLibImage SOURCE_DIR)
get_target_property(fuzz_pipeline_image_listed VerrinLibImage SOURCES)
list(FILTER fuzz_pipeline_image_listed INCLUDE REGEX "\\.cpp$")
list(TRANSFORM fuzz_pipeline_image_listed PREPEND ${fuzz_pipeline_image_dir}/)
find_package(PNG REQUIRED)
find_package(JPEG REQUIRED)
find_package(TIFF REQUIRED)
find_package(OpenEXR REQUIRED CONFIG)
kestrix_fuzz_executable(color_mapping_pipeline_fuzzer ${CMAKE_CURRENT_LIST_DIR}/color_mapping_pipeline_fuzzer.cpp
    ${fuzz_tintwork_sources} ${fuzz_pipeline_image_listed}
    LIBRARIES kestrix_fuzz_verrin kestrix_fuzz_runtime PNG::PNG JPEG::JPEG TIFF::TIFF OpenEXR::OpenEXR)
