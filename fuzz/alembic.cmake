# The Alembic reader (platform/alembic), compiled once more on the instrumented runtime.
kestrix_fuzz_sources(alembic_fuzz_sources ${CMAKE_SOURCE_DIR}/platform/alembic/*.cpp)
kestrix_fuzz_executable(alembic_archive_fuzzer ${CMAKE_CURRENT_LIST_DIR}/alembic_archive_fuzzer.cpp ${alembic_fuzz_sources}
    LIBRARIES kestrix_fuzz_runtime)

# The Alembic mesh file over the reader, with the proxy model it builds on (fuzz/proxy.cmake).
kestrix_fuzz_sources(alembic_mesh_file_fuzz_sources ${CMAKE_SOURCE_DIR}/sdkutils/alembic/*.cpp)
kestrix_fuzz_executable(alembic_mesh_file_fuzzer ${CMAKE_CURRENT_LIST_DIR}/alembic_mesh_file_fuzzer.cpp
    ${alembic_mesh_file_fuzz_sources} ${alembic_fuzz_sources}
    LIBRARIES kestrix_fuzz_proxy kestrix_fuzz_runtime)
