# The command-line tests run the built launcher itself.
if(TARGET KazvelLauncher)
  set(kvl_launcher_target KazvelLauncher)
else()
  set(kvl_launcher_target kazvel-launcher)
endif()
add_dependencies(tests_${layer} ${kvl_launcher_target})
target_compile_definitions(tests_${layer} PRIVATE KVL_LAUNCHER_EXE="$<TARGET_FILE:${kvl_launcher_target}>")
