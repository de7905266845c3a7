# One static library per layer folder. Sources are picked up by glob so that a
# new unit needs no edit here; a folder may add its own settings in extra.cmake
# (packages to link, generated data).
set(KVL_ALL_LAYERS "")

function(kvl_layer name)
  cmake_parse_arguments(L "" "" "DEPS" ${ARGN})
  file(GLOB_RECURSE srcs CONFIGURE_DEPENDS
       ${CMAKE_SOURCE_DIR}/${name}/*.cpp ${CMAKE_SOURCE_DIR}/${name}/*.c)
  list(FILTER srcs EXCLUDE REGEX "/app/main\\.cpp$")
  list(FILTER srcs EXCLUDE REGEX "/tools/")
  if(NOT srcs)
    # An empty layer still exists as a target so that others can link it.
    add_library(kvl_${name} INTERFACE)
    target_include_directories(kvl_${name} INTERFACE ${CMAKE_SOURCE_DIR} ${KVL_GENERATED_DIR})
    target_link_libraries(kvl_${name} INTERFACE ${L_DEPS})
  else()
    add_library(kvl_${name} STATIC ${srcs})
    target_include_directories(kvl_${name} PUBLIC ${CMAKE_SOURCE_DIR} ${KVL_GENERATED_DIR})
    target_link_libraries(kvl_${name} PUBLIC ${L_DEPS})
  endif()
  if(EXISTS ${CMAKE_SOURCE_DIR}/${name}/extra.cmake)
    include(${CMAKE_SOURCE_DIR}/${name}/extra.cmake)
  endif()
  set(KVL_ALL_LAYERS kvl_${name} ${KVL_ALL_LAYERS} PARENT_SCOPE)
endfunction()
