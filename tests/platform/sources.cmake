set(PLATFORM_TEST_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/devices_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/heap_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/memory_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/files_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/interrupts_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/machine_time_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/sound_test.cpp)
