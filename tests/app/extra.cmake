# The command-line tests run the built launcher itself.
add_dependencies(tests_${layer} KazvelLauncher)
target_compile_definitions(tests_${layer} PRIVATE KVL_LAUNCHER_EXE="$<TARGET_FILE:KazvelLauncher>")
