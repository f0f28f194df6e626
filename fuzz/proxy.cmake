# The proxy-mesh reader and the PLY converter's reader, compiled once more, instrumented like
# the runtime they rest on. OpenSubdiv is linked as it is installed.
find_library(KESTRIX_FUZZ_OSD_CPU osdCPU REQUIRED)
find_path(KESTRIX_FUZZ_OSD_INCLUDE opensubdiv/far/topologyRefinerFactory.h REQUIRED)
kestrix_fuzz_sources(fuzz_proxy_sources ${CMAKE_SOURCE_DIR}/sdkutils/proxy/*.cpp)
list(APPEND fuzz_proxy_sources ${CMAKE_SOURCE_DIR}/tools/ply2tsmesh/ply_reader.cpp)
add_library(kestrix_fuzz_proxy OBJECT ${fuzz_proxy_sources})
target_include_directories(kestrix_fuzz_proxy SYSTEM PRIVATE ${KESTRIX_FUZZ_OSD_INCLUDE})
target_link_libraries(kestrix_fuzz_proxy PUBLIC kestrix_fuzz_runtime ${KESTRIX_FUZZ_OSD_CPU})

foreach(name tsmesh_fuzzer ply_fuzzer)
    kestrix_fuzz_executable(${name} ${CMAKE_CURRENT_LIST_DIR}/${name}.cpp
        LIBRARIES kestrix_fuzz_proxy kestrix_fuzz_runtime)
endforeach()
