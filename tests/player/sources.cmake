set(PLAYER_TEST_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/memory_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/tables_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/mixer_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/loader_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/scramble_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/sequencer_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/effects_test.cpp)
set(PLAYER_TEST_LIBS player)
