# The kernwell executable: the command line, and (with KW_SHELL) the window and the loopback
# HTTP mode with the page files embedded brotli-compressed.
add_executable(kernwell app/main.cc)
target_link_libraries(kernwell PRIVATE kw_app)
set_target_properties(kernwell PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR})
