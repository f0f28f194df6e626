# The shading library's outside input, on the instrumented VerrinLib of verrinlib.cmake: the LUT
# readers with the tables and their inverses alone, and the stored-pipeline loader, which needs
# the whole library (its operator classes register while it loads) and the image library under
# its textures.
set(fuzz_lut_sources "")
foreach(source lut_readers lut_tables inverse_luts lut)
    list(APPEND fuzz_lut_sources ${CMAKE_SOURCE_DIR}/sources/Tintwork/colorMappingOperators/${source}.cpp)
endforeach()
add_executable(tintwork_lut_fuzzer ${CMAKE_CURRENT_LIST_DIR}/tintwork_lut_fuzzer.cpp ${fuzz_lut_sources})
target_link_libraries(tintwork_lut_fuzzer PRIVATE kestrix_fuzz_verrin kestrix_fuzz_runtime)
target_link_options(tintwork_lut_fuzzer PRIVATE -fsanitize=fuzzer,${KESTRIX_FUZZ_SANITIZERS})
set_target_properties(tintwork_lut_fuzzer PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/fuzz)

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
add_executable(color_mapping_pipeline_fuzzer ${CMAKE_CURRENT_LIST_DIR}/color_mapping_pipeline_fuzzer.cpp
    ${fuzz_tintwork_sources} ${fuzz_pipeline_image_listed})
target_link_libraries(color_mapping_pipeline_fuzzer PRIVATE kestrix_fuzz_verrin kestrix_fuzz_runtime PNG::PNG
    JPEG::JPEG TIFF::TIFF OpenEXR::OpenEXR)
target_link_options(color_mapping_pipeline_fuzzer PRIVATE -fsanitize=fuzzer,${KESTRIX_FUZZ_SANITIZERS})
set_target_properties(color_mapping_pipeline_fuzzer PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/fuzz)
