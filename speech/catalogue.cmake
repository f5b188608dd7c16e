# The voice catalogue (SPEECH.CFG and module files).
target_sources(quelvox_core PRIVATE ${CMAKE_CURRENT_LIST_DIR}/QuelvoxUnit.cpp)
