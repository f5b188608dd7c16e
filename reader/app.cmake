# The reader's window (TForm1), its language-file unit and the orve program.
# The window lives in a static library so that the tests drive the same form
# the program shows.
add_library(orve_reader_app STATIC
    ${CMAKE_CURRENT_LIST_DIR}/HtmlReader.cpp
    ${CMAKE_CURRENT_LIST_DIR}/HtmlReader.h
    ${CMAKE_CURRENT_LIST_DIR}/Localize.cpp
    ${CMAKE_CURRENT_LIST_DIR}/Localize.h
    ${CMAKE_CURRENT_LIST_DIR}/resources/orve.qrc)
set_target_properties(orve_reader_app PROPERTIES AUTOMOC ON AUTORCC ON)
target_include_directories(orve_reader_app PUBLIC ${CMAKE_CURRENT_LIST_DIR})
target_link_libraries(orve_reader_app PUBLIC orve_reader_core orve_platform orve_platform_shell Qt6::Widgets)
if(TARGET quelvox)
    target_link_libraries(orve_reader_app PUBLIC quelvox)
endif()
orve_warnings(orve_reader_app)

add_executable(orve ${CMAKE_CURRENT_LIST_DIR}/main.cpp)
target_link_libraries(orve PRIVATE orve_reader_app)
orve_warnings(orve)
