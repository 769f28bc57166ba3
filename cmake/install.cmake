# Installation (`cmake --install`), which the Debian package (debian/) uses too.
#
# Layout below the prefix:
#   lib/quendel/ICQ-Quendel             the program
#   lib/quendel/quendel-install.ini     marker: this copy is installed, the
#                                       shipped files are in share/quendel
#   bin/quendel                         launcher on the PATH (a link)
#   lib/quendel/quendel-webengine.so    the web view's browser module
#   lib/quendel/quendel-net.so          downloads and update checks (libcurl,
#                                       libsodium), loaded on first use
#   lib/quendel/quendel-agent{64,32}.exe  the registry agents, run by the
#                                       prefix's own wine while its server runs
#   share/quendel/LNG/*.lng             shipped language files
#   share/quendel/licence.html          licence page; the screenshot
#   share/applications, share/metainfo, share/icons/hicolor  desktop files
#   share/doc/quendel                   README, LICENSE (a package brings its
#                                       own copyright file instead)
#   share/man/man1/quendel.1.gz         manual page
#   share/bash-completion/completions/quendel  bash completion
# An installed copy keeps each user's own files in
# ${XDG_DATA_HOME:-~/.local/share}/quendel (platform/program_dir.h).

set(QUENDEL_APP_ID "org.example.quendel")
set(QUENDEL_INSTALL_PROGRAM_DIR "lib/quendel")
set(QUENDEL_INSTALL_DATA_DIR "share/quendel")
set(QUENDEL_PACKAGING_DIR "${PROJECT_SOURCE_DIR}/packaging")

install(TARGETS ICQ-Quendel RUNTIME DESTINATION ${QUENDEL_INSTALL_PROGRAM_DIR})
# The web view's browser module is loaded from the executable's folder.
if(TARGET quendel-webengine)
  install(TARGETS quendel-webengine LIBRARY DESTINATION ${QUENDEL_INSTALL_PROGRAM_DIR})
endif()
# So is the network module (downloads, signature and digest checks).
if(TARGET quendel-net)
  install(TARGETS quendel-net LIBRARY DESTINATION ${QUENDEL_INSTALL_PROGRAM_DIR})
endif()

# The registry agents are Windows programs: found beside the executable.
install(PROGRAMS ${QUENDEL_AGENT_FILES} DESTINATION ${QUENDEL_INSTALL_PROGRAM_DIR})

# The marker tells the program it is installed and where its shipped files
# are, relative to the executable.
file(RELATIVE_PATH _quendel_data_rel "/prefix/${QUENDEL_INSTALL_PROGRAM_DIR}" "/prefix/${QUENDEL_INSTALL_DATA_DIR}")
file(WRITE "${CMAKE_BINARY_DIR}/packaging/quendel-install.ini"
  "[Install]\nData=${_quendel_data_rel}\n")
install(FILES "${CMAKE_BINARY_DIR}/packaging/quendel-install.ini" DESTINATION ${QUENDEL_INSTALL_PROGRAM_DIR})

# Launcher: a relative symbolic link, so that the program still finds its
# own folder (the kernel resolves the link for /proc/self/exe).
file(RELATIVE_PATH _quendel_exe_rel "/prefix/bin" "/prefix/${QUENDEL_INSTALL_PROGRAM_DIR}/ICQ-Quendel")
file(CREATE_LINK "${_quendel_exe_rel}" "${CMAKE_BINARY_DIR}/packaging/quendel" SYMBOLIC)
install(PROGRAMS "${CMAKE_BINARY_DIR}/packaging/quendel" DESTINATION bin)

# The shipped files: found through ShippedDir() (platform/program_dir.h).
install(DIRECTORY DESTINATION ${QUENDEL_INSTALL_DATA_DIR}/LNG)
install(DIRECTORY "${PROJECT_SOURCE_DIR}/LNG/" DESTINATION ${QUENDEL_INSTALL_DATA_DIR}/LNG OPTIONAL
  FILES_MATCHING PATTERN "*.lng" PATTERN "*.LNG")
if(EXISTS "${PROJECT_SOURCE_DIR}/app/licence.html")
  install(FILES "${PROJECT_SOURCE_DIR}/app/licence.html" DESTINATION ${QUENDEL_INSTALL_DATA_DIR})
endif()
# A distribution package brings the licence in its own copyright file.
if(NOT QUENDEL_PACKAGED)
  install(FILES "${PROJECT_SOURCE_DIR}/LICENSE" DESTINATION share/doc/quendel)
endif()
install(FILES "${PROJECT_SOURCE_DIR}/README.md" DESTINATION share/doc/quendel)

# The manual page, compressed without a time stamp as Debian wants it.
execute_process(COMMAND gzip -9nc
  INPUT_FILE "${PROJECT_SOURCE_DIR}/docs/quendel.1"
  OUTPUT_FILE "${CMAKE_BINARY_DIR}/packaging/quendel.1.gz")
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${PROJECT_SOURCE_DIR}/docs/quendel.1")
install(FILES "${CMAKE_BINARY_DIR}/packaging/quendel.1.gz" DESTINATION share/man/man1)
# Bash completion of the launcher's options, loaded by bash-completion on
# first use of the command.
install(FILES "${QUENDEL_PACKAGING_DIR}/quendel.bash-completion"
  DESTINATION share/bash-completion/completions RENAME quendel)

# Desktop entry, AppStream metainfo, icons, screenshot.
install(FILES "${QUENDEL_PACKAGING_DIR}/${QUENDEL_APP_ID}.desktop" DESTINATION share/applications)
install(FILES "${QUENDEL_PACKAGING_DIR}/${QUENDEL_APP_ID}.metainfo.xml" DESTINATION share/metainfo)
foreach(size 16 22 24 32 48 64 128 256)
  install(FILES "${QUENDEL_PACKAGING_DIR}/icons/${size}.png"
    DESTINATION share/icons/hicolor/${size}x${size}/apps RENAME ${QUENDEL_APP_ID}.png)
endforeach()
install(FILES "${QUENDEL_PACKAGING_DIR}/icons/quendel.svg"
  DESTINATION share/icons/hicolor/scalable/apps RENAME ${QUENDEL_APP_ID}.svg)
if(EXISTS "${PROJECT_SOURCE_DIR}/docs/screenshot.png")
  install(FILES "${PROJECT_SOURCE_DIR}/docs/screenshot.png" DESTINATION ${QUENDEL_INSTALL_DATA_DIR})
endif()
