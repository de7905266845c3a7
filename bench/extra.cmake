# The Apply bench builds its patch with the tests' VCDIFF writer.
target_sources(mods_apply_bench PRIVATE ${CMAKE_SOURCE_DIR}/tests/mods/vcdiff_writer.cpp)

# The flow benchmarks build their project from the end-to-end tests' package
# and synthetic disc.
foreach(b setup_flow_bench play_start_bench app_job_bench)
  if(TARGET ${b})
    target_include_directories(${b} PRIVATE ${CMAKE_SOURCE_DIR}/tests)
  endif()
endforeach()
