# The desktop opener for course documents. A library of its own because it
# needs Qt, which the rest of the platform layer does not.
add_library(orve_platform_shell STATIC ${CMAKE_CURRENT_LIST_DIR}/shell.cpp)
target_include_directories(orve_platform_shell PUBLIC ${CMAKE_CURRENT_LIST_DIR})
target_link_libraries(orve_platform_shell PUBLIC Qt6::Core Qt6::Gui)
orve_warnings(orve_platform_shell)
