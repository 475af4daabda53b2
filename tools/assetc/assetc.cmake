# CMake side of the asset compiler: finds Debian's python3 (with python3-pil) and offers the
# build-step helpers that other folders use for their fixtures.

set(IVRA_ASSETC "${CMAKE_CURRENT_LIST_DIR}/assetc.py")
# Listed rather than globbed: a glob checked at build time is a build step of its own, and a build with
# no change must run none (the asset compiler's tests check that the list is complete).
set(IVRA_ASSETC_SOURCES "")
foreach(_py assetc caroots emoji emoji_video errors formbin formtext lang legal manifest names pack sounds)
  list(APPEND IVRA_ASSETC_SOURCES "${CMAKE_CURRENT_LIST_DIR}/${_py}.py")
endforeach()

# Debian's interpreter first: the packages of tools/packages.txt are installed for it.
find_program(IVRA_PYTHON NAMES python3 PATHS /usr/bin NO_DEFAULT_PATH)
if(NOT IVRA_PYTHON)
  find_program(IVRA_PYTHON NAMES python3 REQUIRED)
endif()

# ivra_compile_form(<form source> <output .bin>)
function(ivra_compile_form src out)
  get_filename_component(src "${src}" ABSOLUTE)
  add_custom_command(OUTPUT "${out}"
    COMMAND "${IVRA_PYTHON}" "${IVRA_ASSETC}" form "${src}" "${out}" --depfile "${out}.d"
    DEPENDS "${src}" ${IVRA_ASSETC_SOURCES}
    DEPFILE "${out}.d"
    COMMENT "Compiling form ${src}"
    VERBATIM)
endfunction()

# ivra_embed_file(<input> <output header> <C++ symbol>): the bytes as a constexpr array.
function(ivra_embed_file in out symbol)
  add_custom_command(OUTPUT "${out}"
    COMMAND "${IVRA_PYTHON}" "${IVRA_ASSETC}" embed "${in}" "${out}" "${symbol}"
    DEPENDS "${in}" ${IVRA_ASSETC_SOURCES}
    VERBATIM)
endfunction()
