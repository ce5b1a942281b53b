# Shared build helpers of the suite.

set(QUORVEL_LIBRARY_TYPE SHARED CACHE STRING "Type of the subsystem libraries: SHARED or STATIC")

# quorvel_library(<subsystem> [LIBS ...])
# One library per subsystem folder: every .cpp below the folder except gui/. The libraries are shared by
# default so the many test programs and the suite's programs do not each carry a copy of every library.
# A gui/ sub-folder, when present, becomes quorvel_<subsystem>_gui and may link Widgets.
function(quorvel_library subsystem)
  cmake_parse_arguments(Q "" "" "LIBS;GUI_LIBS" ${ARGN})
  string(REPLACE "-" "_" tname "${subsystem}")
  file(GLOB_RECURSE srcs CONFIGURE_DEPENDS
       "${CMAKE_CURRENT_SOURCE_DIR}/*.cpp" "${CMAKE_CURRENT_SOURCE_DIR}/*.h"
       "${CMAKE_CURRENT_SOURCE_DIR}/*.qrc")
  list(FILTER srcs EXCLUDE REGEX "/gui/")
  add_library(quorvel_${tname} ${QUORVEL_LIBRARY_TYPE} ${srcs})
  target_include_directories(quorvel_${tname} PUBLIC "${PROJECT_SOURCE_DIR}/src" "${PROJECT_BINARY_DIR}/src")
  target_link_libraries(quorvel_${tname} PUBLIC ${Q_LIBS})
  file(GLOB_RECURSE gsrcs CONFIGURE_DEPENDS
       "${CMAKE_CURRENT_SOURCE_DIR}/gui/*.cpp" "${CMAKE_CURRENT_SOURCE_DIR}/gui/*.h"
       "${CMAKE_CURRENT_SOURCE_DIR}/gui/*.qrc")
  if(gsrcs)
    add_library(quorvel_${tname}_gui ${QUORVEL_LIBRARY_TYPE} ${gsrcs})
    target_link_libraries(quorvel_${tname}_gui PUBLIC quorvel_${tname} Qt6::Widgets ${Q_GUI_LIBS})
  endif()
endfunction()

# quorvel_program(<Name> <sources...> LIBS ...): one executable of the suite in the program folder.
function(quorvel_program name)
  cmake_parse_arguments(Q "" "" "LIBS" ${ARGN})
  add_executable(${name} ${Q_UNPARSED_ARGUMENTS})
  target_link_libraries(${name} PRIVATE ${Q_LIBS})
endfunction()

# The private Firebird root: a real copy of the system's Firebird 3 files, run in SuperClassic mode,
# so that several programs can open one local database file at once.
function(quorvel_firebird_root)
  set(src "/usr/lib/x86_64-linux-gnu/firebird/3.0")
  set(dst "${QUORVEL_BIN_DIR}/firebird")
  add_custom_command(
    OUTPUT "${dst}/firebird.conf"
    COMMAND ${CMAKE_COMMAND} -DSRC=${src} -DDST=${dst} -P "${PROJECT_SOURCE_DIR}/cmake/FirebirdRoot.cmake"
    DEPENDS "${PROJECT_SOURCE_DIR}/cmake/FirebirdRoot.cmake"
    COMMENT "Laying out the private Firebird root")
  add_custom_target(firebird_root ALL DEPENDS "${dst}/firebird.conf")
endfunction()

# quorvel_mark_versions(): every executable and shared library defined so far gets the version marker
# object, whatever the build type (an object on the link line is always linked in).
function(quorvel_mark_versions)
  set(dirs "${PROJECT_SOURCE_DIR}")
  while(dirs)
    list(POP_FRONT dirs dir)
    get_property(subs DIRECTORY "${dir}" PROPERTY SUBDIRECTORIES)
    list(APPEND dirs ${subs})
    get_property(targets DIRECTORY "${dir}" PROPERTY BUILDSYSTEM_TARGETS)
    foreach(t ${targets})
      get_target_property(type ${t} TYPE)
      if(type STREQUAL "EXECUTABLE" OR type STREQUAL "SHARED_LIBRARY" OR type STREQUAL "MODULE_LIBRARY")
        target_sources(${t} PRIVATE $<TARGET_OBJECTS:quorvel_version_marker>)
      endif()
    endforeach()
  endwhile()
endfunction()

# quorvel_add_subfolders(): adds every sub-folder of the current source folder that has a CMakeLists.txt
# (programs, tools, benchmarks).
function(quorvel_add_subfolders)
  file(GLOB dirs LIST_DIRECTORIES true "${CMAKE_CURRENT_SOURCE_DIR}/*")
  foreach(d ${dirs})
    if(IS_DIRECTORY "${d}" AND EXISTS "${d}/CMakeLists.txt")
      add_subdirectory("${d}")
    endif()
  endforeach()
endfunction()
