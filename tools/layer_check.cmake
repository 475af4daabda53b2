# The layers: every build refuses an include into a higher layer (IVRA_LAYERS, lowest first).
# The check runs again only when a source, a folder of sources or the layer list changed (its
# depfile names them), so a build with no change does nothing.
find_program(IVRA_PYTHON NAMES python3 REQUIRED)
set(_layer_stamp "${CMAKE_CURRENT_BINARY_DIR}/layer_check.stamp")
add_custom_command(OUTPUT "${_layer_stamp}"
  COMMAND "${IVRA_PYTHON}" "${CMAKE_CURRENT_LIST_DIR}/check_layers.py" --stamp "${_layer_stamp}"
          --depfile "${_layer_stamp}.d" "${IVRA_SOURCE_ROOT}" ${IVRA_LAYERS}
  DEPENDS "${CMAKE_CURRENT_LIST_DIR}/check_layers.py"
  DEPFILE "${_layer_stamp}.d"
  COMMENT "Checking that includes go only to lower layers" VERBATIM)
add_custom_target(layer_check ALL DEPENDS "${_layer_stamp}")
