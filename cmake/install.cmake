# Installing: `cmake --install build [--prefix P]` puts the three programs in
# P/bin, the intro's files in P/share/INTRO_DATA_NAME (where an installed
# intro finds them from its own folder, hosts/common/run_folder.h), and
# beside them the manual pages, introtool's bash completion, the desktop
# entry and its icon and the documentation; `cpack -G DEB` (in build/)
# makes the Debian package of the same (scripts/package). What the build
# makes here is made from the built programs themselves: the manual pages
# from their --help, the completion from introtool's, the icon from the
# title picture as introcap shows it.
set(INTRO_PACKAGING ${CMAKE_SOURCE_DIR}/packaging)
set(INTRO_PACKAGE_DIR ${CMAKE_BINARY_DIR}/package)
file(MAKE_DIRECTORY ${INTRO_PACKAGE_DIR})
set(INTRO_DOC_DIR ${CMAKE_INSTALL_DATADIR}/doc/${INTRO_DATA_NAME})

install(TARGETS intro introcap introtool RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES ${RUN_DIR}/mod ${RUN_DIR}/quirn DESTINATION ${CMAKE_INSTALL_DATADIR}/${INTRO_DATA_NAME})

# The manual pages, from each program's --help and --version through
# Debian's help2man.
find_program(HELP2MAN help2man)
if(HELP2MAN)
  set(INTRO_MAN_SUMMARY_intro "an audiovisual intro on an emulated 16-bit PC, in a window")
  set(INTRO_MAN_SUMMARY_introcap "the intro on the deterministic emulated PC, headless, on virtual time")
  set(INTRO_MAN_SUMMARY_introtool "the intro's module commands: info, play, render, pack and more")
  set(INTRO_MAN_PAGES)
  foreach(program intro introcap introtool)
    set(page ${INTRO_PACKAGE_DIR}/man/${program}.1.gz)
    add_custom_command(
      OUTPUT ${page}
      COMMAND bash ${INTRO_PACKAGING}/make-manpage ${RUN_DIR} ${program} ${INTRO_MAN_SUMMARY_${program}} ${page}
      DEPENDS ${program} ${INTRO_PACKAGING}/make-manpage
      COMMENT "Making the manual page ${program}(1)"
      VERBATIM)
    list(APPEND INTRO_MAN_PAGES ${page})
  endforeach()
  file(MAKE_DIRECTORY ${INTRO_PACKAGE_DIR}/man)
  add_custom_target(manual_pages ALL DEPENDS ${INTRO_MAN_PAGES})
  install(FILES ${INTRO_MAN_PAGES} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
else()
  message(STATUS "help2man not found: no manual pages are made or installed (bash scripts/setup test installs it)")
endif()

# introtool's bash completion, from its help.
set(INTRO_COMPLETION ${INTRO_PACKAGE_DIR}/introtool.bash)
add_custom_command(
  OUTPUT ${INTRO_COMPLETION}
  COMMAND bash ${INTRO_PACKAGING}/make-completion $<TARGET_FILE:introtool> ${INTRO_COMPLETION}
  DEPENDS introtool ${INTRO_PACKAGING}/make-completion
  COMMENT "Making introtool's bash completion"
  VERBATIM)
add_custom_target(bash_completion ALL DEPENDS ${INTRO_COMPLETION})
install(FILES ${INTRO_COMPLETION} DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions RENAME introtool)

# The desktop entry, and its icon: the title picture as the intro shows it.
set(INTRO_ICON ${INTRO_PACKAGE_DIR}/${INTRO_DATA_NAME}.png)
add_custom_command(
  OUTPUT ${INTRO_ICON}
  COMMAND bash ${INTRO_PACKAGING}/make-icon $<TARGET_FILE:introcap> $<TARGET_FILE:screenicon> ${RUN_DIR} 256 ${INTRO_ICON}
  DEPENDS introcap screenicon music scroll_text ${RUN_DIR}/mod ${RUN_DIR}/quirn ${INTRO_PACKAGING}/make-icon
  COMMENT "Making the desktop icon from the title picture"
  VERBATIM)
add_custom_target(desktop_icon ALL DEPENDS ${INTRO_ICON})
install(FILES ${INTRO_PACKAGING}/${INTRO_DATA_NAME}.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES ${INTRO_ICON} DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/256x256/apps)

# The documentation: the README, the pages it links to, and Debian's
# copyright file and changelog.
set(INTRO_MAINTAINER "Zorveline intro team <intro@zorveline.invalid>" CACHE STRING "the Debian package's maintainer")
execute_process(COMMAND git -C ${CMAKE_SOURCE_DIR} log -1 --format=%aD
  OUTPUT_VARIABLE INTRO_CHANGELOG_DATE OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
if(NOT INTRO_CHANGELOG_DATE)
  string(TIMESTAMP INTRO_CHANGELOG_DATE "%a, %d %b %Y %H:%M:%S +0000" UTC)
endif()
configure_file(${INTRO_PACKAGING}/changelog.in ${INTRO_PACKAGE_DIR}/changelog @ONLY)
add_custom_command(
  OUTPUT ${INTRO_PACKAGE_DIR}/changelog.gz
  COMMAND gzip -9nf ${INTRO_PACKAGE_DIR}/changelog -c > ${INTRO_PACKAGE_DIR}/changelog.gz
  DEPENDS ${INTRO_PACKAGE_DIR}/changelog)
add_custom_target(package_changelog ALL DEPENDS ${INTRO_PACKAGE_DIR}/changelog.gz)
install(FILES ${CMAKE_SOURCE_DIR}/README.md ${INTRO_PACKAGING}/copyright ${INTRO_PACKAGE_DIR}/changelog.gz
  DESTINATION ${INTRO_DOC_DIR})
install(FILES ${CMAKE_SOURCE_DIR}/music/README.md DESTINATION ${INTRO_DOC_DIR}/music)
install(DIRECTORY ${CMAKE_SOURCE_DIR}/docs/ DESTINATION ${INTRO_DOC_DIR}/docs
  FILES_MATCHING PATTERN "*.md" PATTERN "*.png")

# The web page's static site, when built (scripts/build-web), on its own:
# `cmake --install build --component web [--prefix P]`.
set(INTRO_WEB_SITE ${CMAKE_SOURCE_DIR}/build-web/site CACHE PATH "the built web page")
install(DIRECTORY ${INTRO_WEB_SITE}/ DESTINATION ${CMAKE_INSTALL_DATADIR}/${INTRO_DATA_NAME}/web
  COMPONENT web EXCLUDE_FROM_ALL OPTIONAL)

# The Debian package: cpack -G DEB in build/, or scripts/package.
set(CPACK_PACKAGE_NAME ${INTRO_DATA_NAME})
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "Zorveline")
set(CPACK_PACKAGE_CONTACT ${INTRO_MAINTAINER})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "small audiovisual intro for an emulated 16-bit PC")
# CPack puts the summary first and indents these lines under it.
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION "Another intro by Zorveline: a 320 x 200 title picture with a scroller and
four-channel tracker music mixed in a timer interrupt, played through the PC
speaker or the Sound Blaster of a 16-bit PC with a VGA card, emulated.
.
intro runs it in a window (or its text screen in a terminal), introcap
captures it headless on virtual time (shots, WAV, video), and introtool
reads, plays, renders and packs modules with the intro's own player.")
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION misc)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_SUGGESTS "ffmpeg")
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
include(CPack)
