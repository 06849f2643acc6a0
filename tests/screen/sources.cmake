set(SCREEN_TEST_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/scroller_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/level_bars_test.cpp)
set(SCREEN_TEST_LIBS screen)
