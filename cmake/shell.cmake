# app/shell: the two ways to show the page, the GTK window (the module kernwell-window.so) and
# the loopback HTTP mode, with the page files embedded brotli-compressed; or, without KW_SHELL,
# neither (app/shell/none.cc). Included from app/CMakeLists.txt.
if(NOT KW_SHELL)
  add_library(kw_shell_none STATIC shell/none.cc)
  target_include_directories(kw_shell_none PUBLIC ${CMAKE_CURRENT_SOURCE_DIR})
  return()
endif()

pkg_check_modules(WEBKIT REQUIRED IMPORTED_TARGET webkitgtk-6.0 gtk4 epoxy)
# Debian's cpp-httplib is a compiled library: take its flags as they are, never redefine them.
pkg_check_modules(HTTPLIB REQUIRED IMPORTED_TARGET cpp-httplib)

# The page files and the content security policy. The files themselves are generated into the
# program that links this (embedded_page.cc or probe_page.cc below).
add_library(kw_shell_common STATIC shell/common.cc)
target_include_directories(kw_shell_common PUBLIC ${CMAKE_CURRENT_SOURCE_DIR})
target_link_libraries(kw_shell_common PUBLIC PkgConfig::BROTLI)
add_library(kw_shell_http STATIC shell/http/http.cc shell/http/server.cc)
target_link_libraries(kw_shell_http PUBLIC kw_live kw_shell_common PkgConfig::HTTPLIB
                      OpenSSL::Crypto)
add_library(kw_shell_gtk STATIC shell/gtk/window.cc shell/gtk/schemes.cc shell/gtk/bridge.cc)
target_link_libraries(kw_shell_gtk PUBLIC kw_live kw_shell_common PkgConfig::WEBKIT)

# The page's fallback box font is generated, never committed.
set(KW_BOX_FONT ${PROJECT_BINARY_DIR}/ui/kwbox.ttf)
add_custom_command(
  OUTPUT ${KW_BOX_FONT}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${PROJECT_BINARY_DIR}/ui
  COMMAND /usr/bin/python3 ${PROJECT_SOURCE_DIR}/ui/make_box_font.py ${KW_BOX_FONT}
  DEPENDS ${PROJECT_SOURCE_DIR}/ui/make_box_font.py)

# kw_embed_page(<generated .cc> <url-path>=<file>...): the files compressed with brotli now,
# at build time, and compiled in.
function(kw_embed_page output)
  set(files)
  foreach(pair ${ARGN})
    string(REGEX REPLACE "^[^=]*=" "" file ${pair})
    list(APPEND files ${file})
  endforeach()
  add_custom_command(
    OUTPUT ${output}
    COMMAND /usr/bin/python3 ${PROJECT_SOURCE_DIR}/scripts/embed_page.py ${output} ${ARGN}
    DEPENDS ${PROJECT_SOURCE_DIR}/scripts/embed_page.py ${files})
endfunction()

# Every ES module of the page is served under its own name beside index.html.
file(GLOB KW_PAGE_MODULES CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/ui/*.js)
set(KW_PAGE_MODULE_PAIRS)
foreach(module ${KW_PAGE_MODULES})
  get_filename_component(name ${module} NAME)
  list(APPEND KW_PAGE_MODULE_PAIRS /${name}=${module})
endforeach()
kw_embed_page(${PROJECT_BINARY_DIR}/embedded_page.cc
  /index.html=${PROJECT_SOURCE_DIR}/ui/index.html
  ${KW_PAGE_MODULE_PAIRS}
  /app.css=${PROJECT_SOURCE_DIR}/ui/app.css
  /shell.js=${CMAKE_CURRENT_SOURCE_DIR}/shell/shell.js
  /kwbox.ttf=${KW_BOX_FONT})

# The module holds its own copy of the libraries, hidden, and exports only its entry point.
add_library(kernwell_window MODULE shell/gtk/module.cc ${PROJECT_BINARY_DIR}/embedded_page.cc)
target_link_libraries(kernwell_window PRIVATE kw_shell_gtk)
target_link_options(kernwell_window PRIVATE -Wl,--exclude-libs,ALL -Wl,--no-undefined)
set_target_properties(kernwell_window PROPERTIES PREFIX "" OUTPUT_NAME kernwell-window
                      CXX_VISIBILITY_PRESET hidden LIBRARY_OUTPUT_DIRECTORY ${PROJECT_BINARY_DIR})

kw_embed_page(${PROJECT_BINARY_DIR}/probe_page.cc
  /index.html=${PROJECT_SOURCE_DIR}/tests/browser/shell/probe/index.html
  /probe.js=${PROJECT_SOURCE_DIR}/tests/browser/shell/probe/probe.js
  /shell.js=${CMAKE_CURRENT_SOURCE_DIR}/shell/shell.js)
