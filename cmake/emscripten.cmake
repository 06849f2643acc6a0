# Builds for the web page with Debian's emscripten: em++ to WebAssembly,
# node to run what it builds. Debian's node finds emscripten's own modules
# only through NODE_PATH, which scripts/build-web sets.
include(/usr/share/emscripten/cmake/Modules/Platform/Emscripten.cmake)
