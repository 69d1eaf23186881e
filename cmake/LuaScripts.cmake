# Compiled scripts of the bundled data, made by luac5.1 (Lua 5.1 bytecode, the only
# compiled form the script host accepts). A global script "globals/scripts/<name>.lua"
# becomes "globals/scripts/Compiled/<name>.luc"; any other script (a scene's
# "scenes/<scene>.scene/_local.lua") gets its ".luc" beside it. The outputs go below
# `output_dir`, mirroring `data_dir`; the game in game mode loads only these.

find_program(LUAC_PROGRAM luac5.1)

function(engine_compile_lua_scripts target data_dir output_dir)
  if(NOT LUAC_PROGRAM)
    message(WARNING "luac5.1 not found: compiled scripts are not built")
    add_custom_target(${target})
    return()
  endif()
  file(GLOB_RECURSE scripts CONFIGURE_DEPENDS ${data_dir}/*.lua)
  set(outputs)
  foreach(script IN LISTS scripts)
    file(RELATIVE_PATH relative ${data_dir} ${script})
    get_filename_component(folder ${relative} DIRECTORY)
    get_filename_component(name ${relative} NAME_WE)
    string(TOLOWER "${folder}" folder_lower)
    if(folder_lower STREQUAL "globals/scripts")
      set(output ${output_dir}/${folder}/Compiled/${name}.luc)
    else()
      set(output ${output_dir}/${folder}/${name}.luc)
    endif()
    get_filename_component(output_folder ${output} DIRECTORY)
    add_custom_command(
      OUTPUT ${output}
      COMMAND ${CMAKE_COMMAND} -E make_directory ${output_folder}
      COMMAND ${LUAC_PROGRAM} -o ${output} ${script}
      DEPENDS ${script}
      COMMENT "luac5.1 ${relative}"
      VERBATIM)
    list(APPEND outputs ${output})
  endforeach()
  add_custom_target(${target} ALL DEPENDS ${outputs})
endfunction()
