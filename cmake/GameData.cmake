# The game-mode data folder <build>/gamedata: the seven mount archives, the settings files
# the game reads from its own folder ("locals") and a copy of the game beside them, since
# the game finds those settings in the folder of its executable. One command per archive,
# each depending on the sources of its mount alone (the compressed textures also on the
# textures, the animation caches on the templates), so that a changed source rebuilds
# only what it feeds; the builder itself (and the art it generates) is a dependency of all.

function(engine_build_game_data target source_root output_dir)
  set(work_dir ${CMAKE_BINARY_DIR}/gamedata-work)
  set(outputs)
  foreach(mount globals scenes textures "compressed textures" animations templates sounds)
    file(GLOB_RECURSE sources CONFIGURE_DEPENDS LIST_DIRECTORIES false "${source_root}/${mount}/*")
    # The compressed textures are made from the textures, the animation caches against the
    # skeletons of the templates' meshes.
    if(mount STREQUAL "compressed textures")
      file(GLOB_RECURSE more CONFIGURE_DEPENDS LIST_DIRECTORIES false "${source_root}/textures/*")
      list(APPEND sources ${more})
    elseif(mount STREQUAL "animations")
      file(GLOB_RECURSE more CONFIGURE_DEPENDS LIST_DIRECTORIES false "${source_root}/templates/*")
      list(APPEND sources ${more})
    endif()
    set(archive "${output_dir}/${mount}.zip")
    add_custom_command(
      OUTPUT "${archive}"
      COMMAND skijump_databuild "${source_root}" "${output_dir}" "${work_dir}" "${mount}"
      DEPENDS ${sources} skijump_databuild
      COMMENT "Building ${mount}.zip"
      VERBATIM)
    list(APPEND outputs "${archive}")
  endforeach()

  file(GLOB_RECURSE locals CONFIGURE_DEPENDS LIST_DIRECTORIES false "${source_root}/locals/*")
  list(FILTER locals EXCLUDE REGEX "/\\.")
  foreach(local IN LISTS locals)
    file(RELATIVE_PATH relative "${source_root}/locals" "${local}")
    add_custom_command(
      OUTPUT "${output_dir}/${relative}"
      COMMAND ${CMAKE_COMMAND} -E copy "${local}" "${output_dir}/${relative}"
      DEPENDS "${local}"
      COMMENT "Copying ${relative}"
      VERBATIM)
    list(APPEND outputs "${output_dir}/${relative}")
  endforeach()

  add_custom_command(
    OUTPUT "${output_dir}/skijump"
    COMMAND ${CMAKE_COMMAND} -E copy "$<TARGET_FILE:skijump>" "${output_dir}/skijump"
    DEPENDS skijump
    COMMENT "Copying the game into the data folder"
    VERBATIM)
  list(APPEND outputs "${output_dir}/skijump")

  add_custom_target(${target} ALL DEPENDS ${outputs})
endfunction()
