# The language table, its built-in dictionary and the Win32 face (included by shell/CMakeLists.txt,
# since it builds on the asset pack and the form reader).
set(_dir "${CMAKE_CURRENT_LIST_DIR}")
ivra_library(ivra_core_language PORTABLE
  SOURCES "${_dir}/language_table.cpp" "${_dir}/language_table_dictionary.cpp"
  WIN32_SOURCES "${_dir}/language_win32.cpp"
  LIBS ivra_core_text ivra_vcl_forms ivra_shell_pack)

ivra_test(core_language_table_test SOURCES "${_dir}/tests/language_table_test.cpp"
  LIBS ivra_core_language ivra_shell_pack)
ivra_test(core_language_win32_test SOURCES "${_dir}/tests/language_win32_test.cpp"
  LIBS ivra_core_language WIN32_ONLY)
