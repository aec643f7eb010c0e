# The version, the desktop files and the install rules (`cmake --install`, scripts/package):
# /usr/bin/kernwell, the window module in /usr/lib/kernwell/ (app/cli/window_loader.cc finds it
# there from the executable's own path), the desktop entry, the icons, the AppStream metainfo,
# the manual page and the bash completion.
include(GNUInstallDirs)

# The one version: CMake's project version, printed by `kernwell --version` and written into
# the manual page, the metainfo and the package.
set_property(SOURCE app/cli/main.cc TARGET_DIRECTORY kernwell APPEND PROPERTY COMPILE_DEFINITIONS
             KW_VERSION="${PROJECT_VERSION}")
set(KW_RELEASE_DATE 2026-12-15)
set(KW_HOMEPAGE https://kernwell.org)
set(KW_APP_ID org.kernwell.kernwell)

set(KW_DATA ${CMAKE_BINARY_DIR}/data)
configure_file(data/${KW_APP_ID}.metainfo.xml.in ${KW_DATA}/${KW_APP_ID}.metainfo.xml @ONLY)
configure_file(data/kernwell.1.in ${KW_DATA}/kernwell.1 @ONLY)

# The PNG icons are drawn from the SVG at build time, for the menus and docks that want pixels.
find_program(KW_RSVG_CONVERT rsvg-convert REQUIRED)
set(KW_ICON_SVG ${CMAKE_SOURCE_DIR}/data/${KW_APP_ID}.svg)
set(KW_ICON_SIZES 16 24 32 48 64 128 256 512)
set(KW_ICON_PNGS)
foreach(size ${KW_ICON_SIZES})
  set(png ${KW_DATA}/icons/${size}x${size}/${KW_APP_ID}.png)
  add_custom_command(
    OUTPUT ${png}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${KW_DATA}/icons/${size}x${size}
    COMMAND ${KW_RSVG_CONVERT} -w ${size} -h ${size} -o ${png} ${KW_ICON_SVG}
    DEPENDS ${KW_ICON_SVG})
  list(APPEND KW_ICON_PNGS ${png})
endforeach()

# Debian wants the manual page compressed, reproducibly (no name or time in the gzip header).
add_custom_command(
  OUTPUT ${KW_DATA}/kernwell.1.gz
  COMMAND gzip -9nf -k ${KW_DATA}/kernwell.1
  DEPENDS ${KW_DATA}/kernwell.1)
add_custom_target(kernwell_data ALL DEPENDS ${KW_ICON_PNGS} ${KW_DATA}/kernwell.1.gz)

install(TARGETS kernwell RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
# lib/kernwell beside bin, never the multiarch folder: the executable finds the module at
# ../lib/kernwell/ from its own folder. A module is read, not run: no execute bits.
if(TARGET kernwell_window)
  install(TARGETS kernwell_window LIBRARY DESTINATION lib/kernwell
          PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
endif()
install(FILES data/${KW_APP_ID}.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES ${KW_ICON_SVG} DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)
foreach(size ${KW_ICON_SIZES})
  install(FILES ${KW_DATA}/icons/${size}x${size}/${KW_APP_ID}.png
          DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps)
endforeach()
install(FILES ${KW_DATA}/${KW_APP_ID}.metainfo.xml DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)
install(FILES ${KW_DATA}/kernwell.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES data/kernwell.bash-completion DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions
        RENAME kernwell)
