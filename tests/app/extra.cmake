# The command-line tests run the built launcher itself.
add_dependencies(tests_${layer} KazvelLauncher)
target_compile_definitions(tests_${layer} PRIVATE KVL_LAUNCHER_EXE="$<TARGET_FILE:KazvelLauncher>")

# Closes a window the way a window manager does, for the window test under Xvfb.
find_package(X11 REQUIRED)
add_executable(kvl_x11_close ${CMAKE_CURRENT_SOURCE_DIR}/app/helpers/x11_close.c)
target_link_libraries(kvl_x11_close PRIVATE X11::X11)
add_dependencies(tests_${layer} kvl_x11_close)
target_compile_definitions(tests_${layer} PRIVATE KVL_X11_CLOSE="$<TARGET_FILE:kvl_x11_close>")

# Owns the clipboard with text offered in pieces, as toolkits do with much text.
add_executable(kvl_x11_incr_owner ${CMAKE_CURRENT_SOURCE_DIR}/app/helpers/x11_incr_owner.c)
target_link_libraries(kvl_x11_incr_owner PRIVATE X11::X11)
add_dependencies(tests_${layer} kvl_x11_incr_owner)
target_compile_definitions(tests_${layer} PRIVATE KVL_X11_INCR_OWNER="$<TARGET_FILE:kvl_x11_incr_owner>")
