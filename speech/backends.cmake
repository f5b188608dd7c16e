# The two speech back-ends over the SAPI stand-ins of the platform library.
target_sources(quelvox_core PRIVATE
    ${CMAKE_CURRENT_LIST_DIR}/SapiWrap5.cpp
    ${CMAKE_CURRENT_LIST_DIR}/SapiWrap4.cpp)
