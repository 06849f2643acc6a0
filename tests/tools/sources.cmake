set(TOOLS_TEST_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/files_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/png_io_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/title_layout_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/title_pack_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/introtool_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/play_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/play_keys_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/render_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/render_batch_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/render_stream_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/compose_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/module_form_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/sound_devices_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/play_time_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/decimal_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/command_line_test.cpp)
set(TOOLS_TEST_LIBS picturetools support compose introtoollib PkgConfig::SNDFILE)
