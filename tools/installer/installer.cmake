# Test code signatures and NSIS installers in the win32 tree (included where they are used).
#
# ivra_codesign(target [AS signer|other])
#   Signs the target's file in place after each link with the test code-signing certificate.
# ivra_installer(name OUTPUT file PROGRAM target [LIBRARY target] [SIGN_AS signer|other] [REGKEY key])
#   An always-built target that makes a signed installer of PROGRAM (installed as Ivra.exe) with
#   tools/installer/ivra.nsi.
include_guard(GLOBAL)

set(IVRA_SIGN_SCRIPT "${CMAKE_CURRENT_LIST_DIR}/sign.sh" CACHE INTERNAL "")
set(IVRA_INSTALLER_SCRIPT "${CMAKE_CURRENT_LIST_DIR}/ivra.nsi" CACHE INTERNAL "")
find_program(IVRA_MAKENSIS makensis REQUIRED)
find_program(IVRA_OSSLSIGNCODE osslsigncode REQUIRED)

function(ivra_codesign target)
  cmake_parse_arguments(A "" "AS" "" ${ARGN})
  if(NOT A_AS)
    set(A_AS signer)
  endif()
  add_custom_command(TARGET ${target} POST_BUILD
    COMMAND "${IVRA_SIGN_SCRIPT}" --as ${A_AS} "$<TARGET_FILE:${target}>" VERBATIM)
endfunction()

function(ivra_installer name)
  cmake_parse_arguments(A "" "OUTPUT;PROGRAM;LIBRARY;SIGN_AS;REGKEY" "" ${ARGN})
  if(NOT A_SIGN_AS)
    set(A_SIGN_AS signer)
  endif()
  set(defines "-DVERSION=${PROJECT_VERSION}" "-DPROGRAM=$<TARGET_FILE:${A_PROGRAM}>" "-DOUTFILE=${A_OUTPUT}"
    "-DSIGN=${IVRA_SIGN_SCRIPT} --as ${A_SIGN_AS}")
  set(depends ${A_PROGRAM} "${IVRA_INSTALLER_SCRIPT}" "${IVRA_SIGN_SCRIPT}")
  if(A_LIBRARY)
    list(APPEND defines "-DLIBRARY=$<TARGET_FILE:${A_LIBRARY}>")
    list(APPEND depends ${A_LIBRARY})
  endif()
  if(A_REGKEY)
    list(APPEND defines "-DREGKEY=${A_REGKEY}")
  endif()
  add_custom_command(OUTPUT "${A_OUTPUT}"
    COMMAND "${IVRA_MAKENSIS}" -V2 ${defines} "${IVRA_INSTALLER_SCRIPT}"
    DEPENDS ${depends}
    COMMENT "Installer ${A_OUTPUT}" VERBATIM)
  add_custom_target(${name} ALL DEPENDS "${A_OUTPUT}")
endfunction()
