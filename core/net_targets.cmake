# The HTTP client, its TLS fallback transport and their tests (included by core/CMakeLists.txt). The
# fallback trusts the system's roots and the pack's L:CAROOTS.
ivra_library(ivra_core_net PORTABLE
  SOURCES net_reply.cpp net_url.cpp net_request.cpp net_private_tokens.cpp net_log.cpp
          http_request_text.cpp http_response_reader.cpp tls_connection.cpp tls_transport.cpp tls_ca_bundle.cpp
          $<IF:$<BOOL:${WIN32}>,net_platform_win32.cpp,net_platform_posix.cpp>
  WIN32_SOURCES net_client_win32.cpp net_ui_post_win32.cpp net_winhttp_win32.cpp tls_ca_bundle_win32.cpp
  LIBS ivra_pack ivra_tls ivra_socket ivra_base
  WIN32_LIBS winhttp crypt32 user32)


# Both with the freed-memory watch: it replaces the global operator new and delete.
ivra_test(net_core_test SOURCES tests/net_core_test.cpp ../base/tests/freed_watch.cpp LIBS ivra_core_net)
ivra_test(net_http_reader_test SOURCES tests/http_response_reader_test.cpp ../base/tests/freed_watch.cpp
  LIBS ivra_core_net)
ivra_fuzzer(fuzz_http_response_reader SOURCES tests/http_response_reader_fuzz.cpp LIBS ivra_core_net
  SECONDS 30 CORPUS tests/corpus/http_response)

ivra_devserver_test(tls_transport_test SOURCES tests/tls_transport_test.cpp LIBS ivra_core_net)
if(IVRA_WIN32)
  ivra_devserver_test(net_client_wine_test WIN32_ONLY SOURCES tests/net_client_wine_test.cpp
    LIBS ivra_core_net)
  ivra_devserver_test(net_fallback_wine_test WIN32_ONLY SOURCES tests/net_fallback_wine_test.cpp
    LIBS ivra_core_net)
  ivra_devserver_test(tls_ca_bundle_wine_test WIN32_ONLY SOURCES tests/tls_ca_bundle_wine_test.cpp
    LIBS ivra_core_net)
  # Benchmark (not a test): run by devserver/tools/net-bench.sh.
  add_executable(net_bench_wine tests/net_bench_wine.cpp tests/devserver_client.cpp)
  target_include_directories(net_bench_wine PRIVATE "${IVRA_SOURCE_ROOT}")
  target_link_libraries(net_bench_wine PRIVATE ivra_core_net)
  target_link_options(net_bench_wine PRIVATE -mconsole)
endif()

# The stand-in server's own tests (Node's test runner).
ivra_script_test(devserver_test COMMAND node --test "${IVRA_SOURCE_ROOT}/devserver/test/" TIMEOUT 120)
