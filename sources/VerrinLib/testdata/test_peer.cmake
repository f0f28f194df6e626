# A second module for the tests, built from the public headers only, like any client of the
# library: what it allocates the tests free, and the other way round.
if(NOT KESTRIX_TESTS)
    return()
endif()
add_library(verrin_test_peer SHARED ${CMAKE_CURRENT_SOURCE_DIR}/testdata/test_peer.cpp
            ${CMAKE_CURRENT_SOURCE_DIR}/testdata/peer_anonymous.cpp)
target_include_directories(verrin_test_peer PRIVATE ${CMAKE_SOURCE_DIR})
target_link_libraries(verrin_test_peer PRIVATE VerrinLib)
verrin_version_note(verrin_test_peer 1 2 3 4)
set_target_properties(verrin_test_peer PROPERTIES
    LIBRARY_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests
    CXX_VISIBILITY_PRESET hidden
    VISIBILITY_INLINES_HIDDEN ON)
