# The reader's window-free core: the browser and its document layer, the
# word splitter, the reading engine and the display controls.
add_library(orve_reader_core STATIC
    ${CMAKE_CURRENT_LIST_DIR}/HtmlDocument.cpp
    ${CMAKE_CURRENT_LIST_DIR}/HtmlDocument.h
    ${CMAKE_CURRENT_LIST_DIR}/HtmlParse.cpp
    ${CMAKE_CURRENT_LIST_DIR}/HtmlParse.h
    ${CMAKE_CURRENT_LIST_DIR}/WordSplitter.cpp
    ${CMAKE_CURRENT_LIST_DIR}/WordSplitter.h
    ${CMAKE_CURRENT_LIST_DIR}/ReadingEngine.cpp
    ${CMAKE_CURRENT_LIST_DIR}/ReadingEngine.h
    ${CMAKE_CURRENT_LIST_DIR}/DisplayControls.cpp
    ${CMAKE_CURRENT_LIST_DIR}/DisplayControls.h)
set_target_properties(orve_reader_core PROPERTIES AUTOMOC ON)
target_include_directories(orve_reader_core PUBLIC ${CMAKE_CURRENT_LIST_DIR} ${PROJECT_SOURCE_DIR}/include)
target_link_libraries(orve_reader_core PUBLIC Qt6::Widgets PRIVATE PkgConfig::ICU)
# The voice is reached only through the library's exports.
if(TARGET quelvox)
    target_link_libraries(orve_reader_core PUBLIC quelvox)
endif()
orve_warnings(orve_reader_core)
