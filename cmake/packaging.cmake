# Installation and the Debian package. The program makes its own directory the
# working directory and loads resources/ from there, so both go together under
# lib/quorvel; bin/quorvel is a relative symlink to it (SDL finds the base path
# through /proc/self/exe, which names the real file).

if(NOT TARGET quorvel)
  return()
endif()

include(GNUInstallDirs)
# Plain lib/, not Debian's multiarch libdir: this is a program, not a library.
set(QUORVEL_INSTALL_DIR lib/quorvel)

install(TARGETS quorvel RUNTIME DESTINATION ${QUORVEL_INSTALL_DIR})
install(DIRECTORY ${RESOURCE_DIR}/ DESTINATION ${QUORVEL_INSTALL_DIR}/resources)

file(RELATIVE_PATH QUORVEL_LAUNCH_TARGET
  /prefix/${CMAKE_INSTALL_BINDIR} /prefix/${QUORVEL_INSTALL_DIR}/quorvel)
file(MAKE_DIRECTORY ${CMAKE_BINARY_DIR}/packaging)
file(CREATE_LINK ${QUORVEL_LAUNCH_TARGET} ${CMAKE_BINARY_DIR}/packaging/quorvel SYMBOLIC)
install(FILES ${CMAKE_BINARY_DIR}/packaging/quorvel DESTINATION ${CMAKE_INSTALL_BINDIR})

install(FILES ${CMAKE_SOURCE_DIR}/packaging/quorvel.desktop
  DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES ${CMAKE_SOURCE_DIR}/packaging/quorvel.svg
  DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME quorvel)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "Quorvel")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "people and their pastimes in four bubbles, a desktop toy")
set(CPACK_PACKAGE_DESCRIPTION
  "Twenty people with five personality traits pick among twelve leisure\nactivities every tick, drifting toward what suits them and what their\nbubble-mates do. Step or play the simulation, drag people between\nbubbles and read their numbers in the side panel.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "Quorvel developers <quorvel@localhost>")
set(CPACK_DEBIAN_PACKAGE_SECTION games)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
# dpkg-shlibdeps adds libc, libstdc++, SDL2, FreeType, toml++ and PLplot with
# their versions; the font package and PLplot's cairo driver, which the lab
# loads at run time, are ours to name.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "fonts-dejavu-core, plplot-driver-cairo")
include(CPack)
