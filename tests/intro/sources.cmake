set(INTRO_TEST_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/intro_flow_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/introcap_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/introcap_stream_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/playback_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/soak_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/stop_signal_test.cpp)
set(INTRO_TEST_LIBS hostrun introdriver screen picturetools)
