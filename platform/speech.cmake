# The speech engines' platform: espeak-ng on one worker thread, the sound
# output (libpulse or a silent clock), and the SAPI 5 / SAPI 4 stand-ins.
target_sources(orve_platform PRIVATE
    ${CMAKE_CURRENT_LIST_DIR}/audio.cpp
    ${CMAKE_CURRENT_LIST_DIR}/speech_text.cpp
    ${CMAKE_CURRENT_LIST_DIR}/espeak_worker.cpp
    ${CMAKE_CURRENT_LIST_DIR}/speech_channel.cpp
    ${CMAKE_CURRENT_LIST_DIR}/sapi5.cpp
    ${CMAKE_CURRENT_LIST_DIR}/sapi4.cpp)
target_include_directories(orve_platform PRIVATE ${ESPEAKNG_INCLUDE_DIR})
find_package(Threads REQUIRED)
target_link_libraries(orve_platform PUBLIC PkgConfig::PULSE ${ESPEAKNG_LIBRARY} Threads::Threads)
