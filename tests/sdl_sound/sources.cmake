set(SDL_SOUND_TEST_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/audio_out_test.cpp)
set(SDL_SOUND_TEST_LIBS sdlsound PkgConfig::SDL2)
