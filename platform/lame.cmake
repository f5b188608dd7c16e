# The LAME encoder-stream layer over libmp3lame.
target_sources(orve_platform PRIVATE ${CMAKE_CURRENT_LIST_DIR}/lame_enc.cpp)
target_include_directories(orve_platform PRIVATE ${LAME_INCLUDE_DIR})
target_link_libraries(orve_platform PUBLIC ${LAME_LIBRARY})
