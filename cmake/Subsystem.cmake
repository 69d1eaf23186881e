# engine_subsystem(name): one static library per subsystem folder.
# Sources are the folder's *.cpp files, its sub-folders' included (mesh/geometry/,
# scene/templates/ ...); every bindings/*.pkg is turned into C++
# by tolua++ at build time and compiled into the same library.

function(engine_tolua_package target pkg)
  get_filename_component(pkg_name ${pkg} NAME_WE)
  get_filename_component(pkg_dir ${pkg} DIRECTORY)
  set(out_dir ${CMAKE_CURRENT_BINARY_DIR}/bindings)
  set(out_cpp ${out_dir}/${pkg_name}_bind.cpp)
  set(out_h ${out_dir}/${pkg_name}_bind.h)
  file(GLOB pkg_parts CONFIGURE_DEPENDS ${pkg_dir}/*.pkg)
  # A package may $pfile parts kept in its classes' own subsystems.
  file(GLOB foreign_parts CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/*/bindings/*_part.pkg)
  # Error texts name the script names of renamed members.
  set(script_names ${PROJECT_SOURCE_DIR}/cmake/ToluaScriptNames.lua)
  add_custom_command(
    OUTPUT ${out_cpp} ${out_h}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${out_dir}
    COMMAND ${PROJECT_SOURCE_DIR}/cmake/run-tolua.sh ${TOLUA_PROGRAM} -L ${script_names} -n ${pkg_name}
            -o ${out_cpp} -H ${out_h} ${pkg_name}.pkg
    WORKING_DIRECTORY ${pkg_dir}
    DEPENDS ${pkg_parts} ${foreign_parts} ${script_names}
    COMMENT "tolua++ ${pkg_name}.pkg"
    VERBATIM)
  target_sources(${target} PRIVATE ${out_cpp})
  # Generated glue is not ours to keep warning-free, and it must not be merged
  # into unity batches with hand-written sources.
  set_source_files_properties(${out_cpp} PROPERTIES
    COMPILE_OPTIONS "-w" SKIP_UNITY_BUILD_INCLUSION ON)
  target_include_directories(${target} PUBLIC ${out_dir})
endfunction()

function(engine_add_packages target dir)
  file(GLOB pkgs CONFIGURE_DEPENDS ${dir}/bindings/*.pkg)
  foreach(pkg IN LISTS pkgs)
    # A package may pull in parts with $pfile; only top-level packages
    # (not named *_part.pkg) are generated on their own.
    if(NOT pkg MATCHES "_part\\.pkg$")
      engine_tolua_package(${target} ${pkg})
    endif()
  endforeach()
endfunction()

function(engine_subsystem name)
  set(dir ${PROJECT_SOURCE_DIR}/${name})
  # Matched below the folder only, so that a checkout in a folder named bindings builds.
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS RELATIVE ${dir} ${dir}/*.cpp)
  list(FILTER sources EXCLUDE REGEX "(^|/)bindings/")
  list(TRANSFORM sources PREPEND ${dir}/)
  set(target engine_${name})
  add_library(${target} STATIC ${sources})
  if(NOT sources)
    # An empty archive still needs one translation unit.
    target_sources(${target} PRIVATE ${PROJECT_SOURCE_DIR}/cmake/empty.cpp)
  endif()
  target_include_directories(${target} PUBLIC ${PROJECT_SOURCE_DIR})
  target_link_libraries(${target} PUBLIC engine_platform tolua_runtime Threads::Threads
                                  PRIVATE engine_warnings)
  engine_add_packages(${target} ${dir})
endfunction()
