# Gives a Windows program its resources: the project's icon, an application
# manifest and a version resource, from packaging/windows/program.*.in.
#   gta3_add_windows_resources(TARGET "What the program is")
function(gta3_add_windows_resources target description)
  set(GTA3_RC_NAME ${target})
  set(GTA3_RC_DESCRIPTION ${description})
  # "0.1" has no patch number: 0.1.0.0 to Windows.
  set(patch "${PROJECT_VERSION_PATCH}")
  if(NOT patch)
    set(patch 0)
  endif()
  set(GTA3_VERSION_COMMAS "${PROJECT_VERSION_MAJOR},${PROJECT_VERSION_MINOR},${patch},0")
  set(GTA3_VERSION_DOTS "${PROJECT_VERSION_MAJOR}.${PROJECT_VERSION_MINOR}.${patch}.0")
  set(windows ${PROJECT_SOURCE_DIR}/packaging/windows)
  set(GTA3_RC_MANIFEST ${CMAKE_CURRENT_BINARY_DIR}/${target}.manifest)
  configure_file(${windows}/program.manifest.in ${GTA3_RC_MANIFEST} @ONLY)
  configure_file(${windows}/program.rc.in ${CMAKE_CURRENT_BINARY_DIR}/${target}.rc @ONLY)
  target_sources(${target} PRIVATE ${CMAKE_CURRENT_BINARY_DIR}/${target}.rc)
  set_source_files_properties(${CMAKE_CURRENT_BINARY_DIR}/${target}.rc PROPERTIES
    OBJECT_DEPENDS "${GTA3_ICON_FILE};${GTA3_RC_MANIFEST}")
  add_dependencies(${target} gta3_icon)
endfunction()
