# The talker and the MP3 export join the library's logic; libquelvox.so adds
# the exported functions and exports nothing else (hidden visibility, and the
# symbol list quelvox.map, which a test compares with the built library).
target_sources(quelvox_core PRIVATE
    ${CMAKE_CURRENT_LIST_DIR}/QuelvoxTalker.cpp
    ${CMAKE_CURRENT_LIST_DIR}/MP3export.cpp)

add_library(quelvox SHARED ${CMAKE_CURRENT_LIST_DIR}/QuelvoxLib.cpp)
target_compile_definitions(quelvox PRIVATE QUELVOX_BUILDING)
target_compile_options(quelvox PRIVATE -fvisibility=hidden -fvisibility-inlines-hidden)
target_include_directories(quelvox PUBLIC ${PROJECT_SOURCE_DIR}/include)
target_link_libraries(quelvox PRIVATE quelvox_core)
target_link_options(quelvox PRIVATE
    -Wl,--version-script=${CMAKE_CURRENT_LIST_DIR}/quelvox.map
    -Wl,--no-undefined)
set_target_properties(quelvox PROPERTIES
    LINK_DEPENDS ${CMAKE_CURRENT_LIST_DIR}/quelvox.map
    VERSION ${PROJECT_VERSION}
    SOVERSION ${PROJECT_VERSION_MAJOR})
orve_warnings(quelvox)
