# Profile files, paths, locale names and the registry stand-in.
target_sources(orve_platform PRIVATE
    ${CMAKE_CURRENT_LIST_DIR}/profile.cpp
    ${CMAKE_CURRENT_LIST_DIR}/paths.cpp
    ${CMAKE_CURRENT_LIST_DIR}/localename.cpp
    ${CMAKE_CURRENT_LIST_DIR}/registry.cpp)
