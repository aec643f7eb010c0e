# The kernwell executable: the command line, and (with KW_SHELL) the window and the loopback
# HTTP mode with the page files embedded brotli-compressed.
add_executable(kernwell app/main.cc)
target_link_libraries(kernwell PRIVATE kw_app)
set_target_properties(kernwell PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR})
# jemalloc with transparent huge pages (configured in main.cc): reading a large library.json
# then takes a twentieth of the page faults and under half the time (bench/README.md).
# The sanitizers bring their own allocator.
if(NOT KW_SANITIZE)
  pkg_check_modules(JEMALLOC REQUIRED IMPORTED_TARGET jemalloc)
  target_link_libraries(kernwell PRIVATE PkgConfig::JEMALLOC)
endif()

if(NOT KW_SHELL)
  target_sources(kernwell PRIVATE app/shell_none.cc)
  return()
endif()

pkg_check_modules(WEBKIT REQUIRED IMPORTED_TARGET webkitgtk-6.0 gtk4 epoxy)
# Debian's cpp-httplib is a compiled library: take its flags as they are, never redefine them.
pkg_check_modules(HTTPLIB REQUIRED IMPORTED_TARGET cpp-httplib)

add_library(kw_shell_common STATIC app/shell_common.cc)
target_link_libraries(kw_shell_common PUBLIC kw_app PkgConfig::BROTLI)
add_library(kw_shell_http STATIC app/shell_http.cc app/shell_http_server.cc)
target_link_libraries(kw_shell_http PUBLIC kw_shell_common PkgConfig::HTTPLIB OpenSSL::Crypto)
add_library(kw_shell_gtk STATIC app/shell_gtk.cc app/shell_gtk_schemes.cc
                                app/shell_gtk_bridge.cc)
target_link_libraries(kw_shell_gtk PUBLIC kw_shell_common PkgConfig::WEBKIT)

# The page's fallback box font is generated, never committed.
set(KW_BOX_FONT ${CMAKE_BINARY_DIR}/ui/kwbox.ttf)
add_custom_command(
  OUTPUT ${KW_BOX_FONT}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/ui
  COMMAND /usr/bin/python3 ${CMAKE_SOURCE_DIR}/ui/make_box_font.py ${KW_BOX_FONT}
  DEPENDS ${CMAKE_SOURCE_DIR}/ui/make_box_font.py)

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
    COMMAND /usr/bin/python3 ${CMAKE_SOURCE_DIR}/scripts/embed_page.py ${output} ${ARGN}
    DEPENDS ${CMAKE_SOURCE_DIR}/scripts/embed_page.py ${files})
endfunction()

# Every ES module of the page is served under its own name beside index.html.
file(GLOB KW_PAGE_MODULES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/ui/*.js)
set(KW_PAGE_MODULE_PAIRS)
foreach(module ${KW_PAGE_MODULES})
  get_filename_component(name ${module} NAME)
  list(APPEND KW_PAGE_MODULE_PAIRS /${name}=${module})
endforeach()
kw_embed_page(${CMAKE_BINARY_DIR}/embedded_page.cc
  /index.html=${CMAKE_SOURCE_DIR}/ui/index.html
  ${KW_PAGE_MODULE_PAIRS}
  /app.css=${CMAKE_SOURCE_DIR}/ui/app.css
  /shell.js=${CMAKE_SOURCE_DIR}/app/shell.js
  /kwbox.ttf=${KW_BOX_FONT})
# kernwell itself never links GTK or WebKit: the window is the module kernwell-window.so beside
# it (app/window_loader.cc), so the command line and the HTTP mode start without them.
# kw_app comes first: its serve_command calls run_http, which calls back into kw_app.
target_sources(kernwell PRIVATE app/window_loader.cc ${CMAKE_BINARY_DIR}/embedded_page.cc)
target_include_directories(kernwell PRIVATE app)
target_link_libraries(kernwell PRIVATE kw_shell_http ${CMAKE_DL_LIBS})

# The module holds its own copy of the libraries, hidden, and exports only its entry point.
add_library(kernwell_window MODULE app/window_module.cc ${CMAKE_BINARY_DIR}/embedded_page.cc)
target_include_directories(kernwell_window PRIVATE app)
target_link_libraries(kernwell_window PRIVATE kw_shell_gtk)
target_link_options(kernwell_window PRIVATE -Wl,--exclude-libs,ALL -Wl,--no-undefined)
set_target_properties(kernwell_window PROPERTIES PREFIX "" OUTPUT_NAME kernwell-window
                      CXX_VISIBILITY_PRESET hidden LIBRARY_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR})
add_dependencies(kernwell kernwell_window)

# kernwell_probe: the same program serving the probe page of tests/browser/shell/probe instead of the
# app, for the window tests and the bridge benchmark.
kw_embed_page(${CMAKE_BINARY_DIR}/probe_page.cc
  /index.html=${CMAKE_SOURCE_DIR}/tests/browser/shell/probe/index.html
  /probe.js=${CMAKE_SOURCE_DIR}/tests/browser/shell/probe/probe.js
  /shell.js=${CMAKE_SOURCE_DIR}/app/shell.js)
add_executable(kernwell_probe app/main.cc ${CMAKE_BINARY_DIR}/probe_page.cc)
target_include_directories(kernwell_probe PRIVATE app)
target_link_libraries(kernwell_probe PRIVATE kw_app kw_shell_http kw_shell_gtk)
set_target_properties(kernwell_probe PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR})
