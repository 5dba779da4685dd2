# libFuzzer targets for the parsers that read what a page or a local process sends: bridge
# messages and their arguments, asset request paths, the sign-in listener's request line. Built
# with clang when RIZU_FUZZ is on (make test-fuzz does that in its own build folder); each target
# is a ctest case with the label "fuzz" that runs for RIZU_FUZZ_SECONDS under ASan and UBSan,
# starting from the seeds in tests/fuzz/seeds/<name>/.
option(RIZU_FUZZ "Build the fuzz targets of the native parsers (needs clang)" OFF)
set(RIZU_FUZZ_SECONDS 30 CACHE STRING "How long each fuzz target runs as a test")
if(RIZU_FUZZ)
  if(NOT CMAKE_CXX_COMPILER_ID MATCHES "Clang")
    message(FATAL_ERROR "RIZU_FUZZ needs clang: configure with -DCMAKE_CXX_COMPILER=clang++")
  endif()
  set(RIZU_FUZZ_SANITIZERS -fsanitize=address,undefined -fno-sanitize-recover=all)
  file(GLOB RIZU_FUZZ_CORE_SOURCES CONFIGURE_DEPENDS src/core/*.cpp)
  add_library(rizu_fuzz_parsers STATIC ${RIZU_FUZZ_CORE_SOURCES} src/platform/bridge.cpp
    src/oauth/records.cpp src/oauth/callback_server.cpp)
  target_include_directories(rizu_fuzz_parsers PUBLIC src)
  target_compile_definitions(rizu_fuzz_parsers PUBLIC ASIO_STANDALONE ASIO_NO_DEPRECATED)
  target_compile_options(rizu_fuzz_parsers PUBLIC ${RIZU_FUZZ_SANITIZERS} -fsanitize=fuzzer-no-link
    -fno-omit-frame-pointer -g -O1)
  target_link_options(rizu_fuzz_parsers PUBLIC ${RIZU_FUZZ_SANITIZERS} -fsanitize=fuzzer)
  target_link_libraries(rizu_fuzz_parsers PUBLIC nlohmann_json::nlohmann_json PkgConfig::BROTLI
    Threads::Threads)

  add_custom_target(rizu_fuzz)
  foreach(name bridge assets callback)
    add_executable(rizu_fuzz_${name} tests/fuzz/${name}_fuzz.cpp)
    target_link_libraries(rizu_fuzz_${name} PRIVATE rizu_fuzz_parsers)
    add_dependencies(rizu_fuzz rizu_fuzz_${name})
    # New inputs go to the build folder; the committed seeds are only read.
    set(corpus "${CMAKE_BINARY_DIR}/fuzz/${name}")
    file(MAKE_DIRECTORY "${corpus}")
    add_test(NAME fuzz_${name} COMMAND rizu_fuzz_${name} -max_total_time=${RIZU_FUZZ_SECONDS}
      -timeout=10 -rss_limit_mb=2048 -max_len=8192 -print_final_stats=1
      -artifact_prefix=${CMAKE_BINARY_DIR}/fuzz/${name}- "${corpus}"
      "${CMAKE_SOURCE_DIR}/tests/fuzz/seeds/${name}")
    math(EXPR limit "${RIZU_FUZZ_SECONDS} + 120")
    set_tests_properties(fuzz_${name} PROPERTIES LABELS fuzz TIMEOUT ${limit})
  endforeach()
endif()
