# Build helpers shared by every folder.
#
# z8_subsystems(NAME DIRS NAME DIRS ...): one static library z8_NAME per entry,
# from every .cpp/.c under its folders (DIRS separated by |); each links all libraries listed before it.
set(Z8_ALL_LIBS "" CACHE INTERNAL "")

# Libraries, tools and test programs compile as a few combined sources (a
# unity build), which parses their shared headers once per batch instead of
# once per file. File-local names (anonymous namespaces, statics, using
# directives) must therefore be distinct across a target's files. Z8_UNITY_SKIP
# compiles file by file (paths from the source root): folders that are still
# being reshaped, and the spline reduction, whose template members are defined
# for some value types only (a combined source would instantiate them for every
# type the splines take). A new library gets combined sources by joining
# Z8_UNITY_LIBS; test programs always do.
option(Z8_UNITY "Compile libraries, tools and tests as combined sources" ON)
set(Z8_UNITY_LIBS platform foundation datadict graphics_scene graphics_assets graphics_ps2 collision animation input sound shell car metagame ai racerender view ui)
set(Z8_UNITY_SKIP "^(platform/gs)/|^animation/YQ_AnimationSplineReduction\\.cpp$")
set(Z8_UNITY_BATCH 16 CACHE STRING "Library sources per combined source (0: a whole library)")
# A test program is one combined source: its sources parse the same project
# headers, and one source a program builds a sixth faster than batches of 8.
set(Z8_UNITY_TEST_BATCH 0 CACHE STRING "Test sources per combined source (0: a whole program)")

# z8_unity(TARGET BATCH): combined sources for TARGET, less Z8_UNITY_SKIP.
function(z8_unity target batch)
  if(NOT Z8_UNITY)
    return()
  endif()
  set_target_properties(${target} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE ${batch})
  get_target_property(srcs ${target} SOURCES)
  foreach(src IN LISTS srcs)
    get_filename_component(abs ${src} ABSOLUTE BASE_DIR ${CMAKE_CURRENT_SOURCE_DIR})
    file(RELATIVE_PATH rel ${CMAKE_SOURCE_DIR} ${abs})
    if(rel MATCHES "${Z8_UNITY_SKIP}")
      set_source_files_properties(${src} PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
    endif()
  endforeach()
endfunction()

# Nine tenths of what a source file parses are the standard headers: every
# library and program compiles them once, in z8_std_pch, and reuses that
# (tests have their own, with the test framework). The compile flags are the
# same everywhere outside the tests, so one precompiled header serves all.
option(Z8_PCH "Precompile the standard headers" ON)
set(Z8_STD_PCH_HEADERS <algorithm> <atomic> <cctype> <cerrno> <cmath> <cstdarg> <cstddef> <cstdint>
    <cstdio> <cstdlib> <cstring> <deque> <list> <map> <memory> <new> <set> <string> <typeinfo>
    <utility> <vector>)

# z8_std_pch(TARGET...): TARGETs reuse the precompiled standard headers.
function(z8_std_pch)
  if(NOT Z8_PCH)
    return()
  endif()
  if(NOT TARGET z8_std_pch)
    file(CONFIGURE OUTPUT ${CMAKE_BINARY_DIR}/std_pch.cpp CONTENT "// The precompiled standard header's owner.\n")
    add_library(z8_std_pch OBJECT ${CMAKE_BINARY_DIR}/std_pch.cpp)
    target_precompile_headers(z8_std_pch PRIVATE ${Z8_STD_PCH_HEADERS})
  endif()
  foreach(target IN LISTS ARGN)
    target_precompile_headers(${target} REUSE_FROM z8_std_pch)
  endforeach()
endfunction()

function(z8_subsystems)
  set(args ${ARGN})
  list(LENGTH args n)
  set(prev "")
  # Every listed folder: a folder inside another entry's (sound/race in sound)
  # is that entry's library alone.
  set(all_dirs "")
  set(i 1)
  while(i LESS n)
    list(GET args ${i} d)
    string(REPLACE "|" ";" d "${d}")
    list(APPEND all_dirs ${d})
    math(EXPR i "${i} + 2")
  endwhile()
  set(i 0)
  while(i LESS n)
    list(GET args ${i} name)
    math(EXPR j "${i} + 1")
    list(GET args ${j} dirs)
    string(REPLACE "|" ";" dirs "${dirs}")
    set(srcs "")
    foreach(d IN LISTS dirs)
      if(EXISTS ${CMAKE_SOURCE_DIR}/${d})
        file(GLOB_RECURSE s CONFIGURE_DEPENDS
             ${CMAKE_SOURCE_DIR}/${d}/*.cpp ${CMAKE_SOURCE_DIR}/${d}/*.c)
        foreach(other IN LISTS all_dirs)
          if(NOT other IN_LIST dirs AND other MATCHES "^${d}/")
            list(FILTER s EXCLUDE REGEX "^${CMAKE_SOURCE_DIR}/${other}/")
          endif()
        endforeach()
        list(APPEND srcs ${s})
      endif()
    endforeach()
    if(srcs)
      add_library(z8_${name} STATIC ${srcs})
      target_include_directories(z8_${name} PUBLIC ${CMAKE_SOURCE_DIR})
      target_link_libraries(z8_${name} PUBLIC ${prev})
      if(name IN_LIST Z8_UNITY_LIBS)
        z8_unity(z8_${name} ${Z8_UNITY_BATCH})
      endif()
      z8_std_pch(z8_${name})
      if(name STREQUAL "platform")
        target_link_libraries(z8_${name} PUBLIC ZLIB::ZLIB Threads::Threads PkgConfig::Z8_AV)
        if(Z8_HAVE_SDL2)
          target_compile_definitions(z8_${name} PUBLIC Z8_HAVE_SDL2=1)
          # SDL's header only: platform/host/pf_sdl.cpp loads the library
          # when a program first calls it.
          target_include_directories(z8_${name} SYSTEM PUBLIC
            $<TARGET_PROPERTY:SDL2::SDL2,INTERFACE_INCLUDE_DIRECTORIES>)
          target_link_libraries(z8_${name} PUBLIC ${CMAKE_DL_LIBS})
        endif()
      endif()
      list(APPEND prev z8_${name})
    endif()
    math(EXPR i "${i} + 2")
  endwhile()
  set(Z8_ALL_LIBS "${prev}" CACHE INTERNAL "")
endfunction()

# Link libraries whole, so static registration objects (scene-node classes,
# tool commands, host options) are never dropped by the linker.
function(z8_link_whole target)
  set(files "")
  set(libs "")
  foreach(lib IN LISTS ARGN)
    if(TARGET ${lib})
      list(APPEND files $<TARGET_FILE:${lib}>)
      list(APPEND libs ${lib})
    endif()
  endforeach()
  if(libs)
    target_link_libraries(${target} PRIVATE -Wl,--whole-archive ${files} -Wl,--no-whole-archive ${libs})
    add_dependencies(${target} ${libs})
  endif()
endfunction()

# The libraries up to and including NAME, in link order.
function(z8_libs_upto out name)
  set(res "")
  foreach(lib IN LISTS Z8_ALL_LIBS)
    list(APPEND res ${lib})
    if(lib STREQUAL "z8_${name}")
      break()
    endif()
  endforeach()
  set(${out} "${res}" PARENT_SCOPE)
endfunction()
