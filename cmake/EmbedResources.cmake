# ambrix_embed_resources(<target> NAME=path ...): builds a static library <target> that holds
# the bytes of each file as the named resource, and platform::ResourcesEmbedded to find them. The
# bytes are regenerated whenever a file changes.
function(ambrix_embed_resources target)
  set(out "${CMAKE_CURRENT_BINARY_DIR}/${target}.cpp")
  set(args "")
  set(deps "")
  foreach(pair IN LISTS ARGN)
    string(REPLACE "=" ";" parts "${pair}")
    list(GET parts 1 path)
    get_filename_component(path "${path}" ABSOLUTE)
    list(GET parts 0 name)
    list(APPEND args "${name}=${path}")
    list(APPEND deps "${path}")
  endforeach()
  string(REPLACE ";" "|" joined "${args}")
  add_custom_command(OUTPUT "${out}"
    COMMAND ${CMAKE_COMMAND} "-DOUT=${out}" "-DENTRIES=${joined}"
            -P "${PROJECT_SOURCE_DIR}/cmake/WriteEmbeddedResources.cmake"
    DEPENDS ${deps} "${PROJECT_SOURCE_DIR}/cmake/WriteEmbeddedResources.cmake"
    COMMENT "Embedding resources into ${target}" VERBATIM)
  add_library(${target} STATIC "${out}" "${PROJECT_SOURCE_DIR}/platform/embedded/ResourcesEmbedded.cpp")
  target_link_libraries(${target} PUBLIC ambrix_platform_api PRIVATE ambrix_warnings)
endfunction()
