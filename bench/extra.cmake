# The Apply bench builds its patch with the tests' VCDIFF writer.
target_sources(mods_apply_bench PRIVATE ${CMAKE_SOURCE_DIR}/tests/mods/vcdiff_writer.cpp)
