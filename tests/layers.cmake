# The native layers depend downwards only. Run as: cmake -DSRC=<src folder> -P tests/layers.cmake
# Fails, naming each offending include, when a file includes a layer it may not see, or when a
# toolkit header (GTK, WebKit, GLib) appears outside platform/gtk/.
#
#   core          bridge values, text, encoding, argument and asset helpers
#   context       configuration and permission tables (constant data)
#   platform      the web-view host seam, dialogs and window interfaces
#   platform/gtk  the GTK backend
#   reach         what the page may reach on disk: file scope, held places, the path walk
#   git           what git may do and run for the page, judged on the reach rules
#   services      the command registry and the services
#   oauth         the native half of sign-in
#   shell         process entry and wiring: may see everything
#   assets        the build-time asset tool: sees nothing of the program
cmake_minimum_required(VERSION 3.25)
set(may_see_core core)
set(may_see_context core context)
set(may_see_platform core context platform)
set(may_see_platform/gtk core context platform platform/gtk)
set(may_see_reach core reach)
set(may_see_git core context platform reach git)
set(may_see_services core context platform reach git services)
set(may_see_oauth core context oauth)
set(may_see_shell core context platform platform/gtk reach git services oauth shell)
set(may_see_assets "")

if(NOT SRC)
  message(FATAL_ERROR "layers: pass -DSRC=<src folder>")
endif()
get_filename_component(SRC "${SRC}" ABSOLUTE)

function(layer_of path out)
  if(path MATCHES "^platform/gtk/")
    set(${out} platform/gtk PARENT_SCOPE)
  elseif(path MATCHES "^([^/]+)/")
    set(${out} ${CMAKE_MATCH_1} PARENT_SCOPE)
  else()
    set(${out} "" PARENT_SCOPE)
  endif()
endfunction()

file(GLOB_RECURSE sources RELATIVE "${SRC}" "${SRC}/*.hpp" "${SRC}/*.cpp" "${SRC}/*.h")
list(SORT sources)
set(problems "")
foreach(file IN LISTS sources)
  layer_of("${file}" layer)
  if(NOT DEFINED may_see_${layer})
    string(APPEND problems "\n  ${file}: the folder \"${layer}\" has no rule in tests/layers.cmake")
    continue()
  endif()
  file(STRINGS "${SRC}/${file}" includes REGEX "^[ \t]*#[ \t]*include[ \t]*[<\"]")
  foreach(line IN LISTS includes)
    if(line MATCHES "#[ \t]*include[ \t]*\"([^\"]+)\"")
      set(target "${CMAKE_MATCH_1}")
      layer_of("${target}" target_layer)
      if(target_layer AND DEFINED may_see_${target_layer} AND NOT target_layer IN_LIST may_see_${layer})
        string(APPEND problems "\n  ${file} includes ${target}: ${layer} may not see ${target_layer}")
      endif()
    elseif(line MATCHES "#[ \t]*include[ \t]*<((gtk|gdk|glib|gio|webkit2|jsc|libsoup)[^>]*)>")
      if(NOT layer STREQUAL "platform/gtk")
        string(APPEND problems "\n  ${file} includes <${CMAKE_MATCH_1}>: toolkit headers belong in platform/gtk")
      endif()
    endif()
  endforeach()
endforeach()

if(problems)
  message(FATAL_ERROR "layers: includes against the direction of the layers:${problems}")
endif()
list(LENGTH sources count)
message(STATUS "layers: ${count} files include only what their layer may see")
