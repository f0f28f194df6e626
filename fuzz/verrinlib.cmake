# VerrinLib's text readers, paths and decompression. The library is compiled once more,
# instrumented, on the instrumented runtime: its own source list, load-time set-up first as in
# the library, without what its build generates (the embedded files, the version note) and
# without its copy of the system stand-ins, which the instrumented runtime holds.
get_target_property(fuzz_verrin_dir VerrinLib SOURCE_DIR)
get_target_property(fuzz_verrin_listed VerrinLib SOURCES)
set(fuzz_verrin_sources "")
foreach(source IN LISTS fuzz_verrin_listed)
    if(source MATCHES "\\.cpp$" AND NOT IS_ABSOLUTE ${source})
        list(APPEND fuzz_verrin_sources ${fuzz_verrin_dir}/${source})
    endif()
endforeach()
add_library(kestrix_fuzz_verrin OBJECT ${fuzz_verrin_sources})
target_link_libraries(kestrix_fuzz_verrin PUBLIC kestrix_fuzz_runtime)
# The libraries VerrinLib itself links (sources/VerrinLib/CMakeLists.txt): regular expressions,
# GUID texts, the XML reader, fonts, image resources, the HTTP client, zip archives.
find_package(PkgConfig REQUIRED)
pkg_check_modules(FUZZ_VERRIN_PCRE2 REQUIRED IMPORTED_TARGET libpcre2-16)
pkg_check_modules(FUZZ_VERRIN_UUID REQUIRED IMPORTED_TARGET uuid)
pkg_check_modules(FUZZ_VERRIN_EXPAT REQUIRED IMPORTED_TARGET expat)
pkg_check_modules(FUZZ_VERRIN_FONTS REQUIRED IMPORTED_TARGET freetype2 harfbuzz)
pkg_check_modules(FUZZ_VERRIN_ZIP REQUIRED IMPORTED_TARGET libzip)
find_package(PNG REQUIRED)
find_package(JPEG REQUIRED)
find_package(CURL REQUIRED)
target_link_libraries(kestrix_fuzz_verrin PUBLIC PkgConfig::FUZZ_VERRIN_PCRE2 PkgConfig::FUZZ_VERRIN_UUID
                      PkgConfig::FUZZ_VERRIN_EXPAT PkgConfig::FUZZ_VERRIN_FONTS PNG::PNG JPEG::JPEG CURL::libcurl)
target_link_libraries(kestrix_fuzz_verrin PUBLIC PkgConfig::FUZZ_VERRIN_ZIP)

kestrix_fuzz_executable(verrin_simple_text_fuzzer ${CMAKE_CURRENT_LIST_DIR}/verrin_simple_text_fuzzer.cpp
    LIBRARIES kestrix_fuzz_verrin kestrix_fuzz_runtime)

foreach(target verrin_path_fuzzer verrin_inflate_fuzzer verrin_text_stream_fuzzer verrin_binary_fuzzer verrin_container_fuzzer
        verrin_csv_fuzzer verrin_xml_tree_fuzzer verrin_xml_fuzzer verrin_cpp_preprocessor_fuzzer
        verrin_cpp_header_fuzzer verrin_zip_fuzzer verrin_pack_fuzzer
        verrin_xml_string_fuzzer verrin_type_catalog_fuzzer verrin_entity_data_fuzzer
        verrin_xml_model_fuzzer)
    kestrix_fuzz_executable(${target} ${CMAKE_CURRENT_LIST_DIR}/${target}.cpp
        LIBRARIES kestrix_fuzz_verrin kestrix_fuzz_runtime)
endforeach()
