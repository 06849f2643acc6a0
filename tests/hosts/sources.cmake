set(HOSTS_TEST_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/vga_font_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/screen_image_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/scaler_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/screen_picture_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/host_keys_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/host_parts_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/key_names_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/key_positions_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/handoff_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/run_folder_test.cpp)
set(HOSTS_TEST_LIBS hostrun hostcommon hostkeys PkgConfig::SDL2)
