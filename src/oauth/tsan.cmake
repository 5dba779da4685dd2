# The sign-in bridge's tests once more under ThreadSanitizer: a separate binary built from the
# bridge's own sources, so the main build stays unsanitized. Included after GTest is found.
option(RIZU_OAUTH_TSAN "Build and run the sign-in tests under ThreadSanitizer" ON)
if(RIZU_OAUTH_TSAN AND CMAKE_CXX_COMPILER_ID MATCHES "GNU|Clang")
  get_filename_component(RIZU_OAUTH_ROOT "${CMAKE_CURRENT_LIST_DIR}/../.." ABSOLUTE)
  file(GLOB RIZU_OAUTH_TSAN_SOURCES CONFIGURE_DEPENDS
    ${CMAKE_CURRENT_LIST_DIR}/*.cpp ${RIZU_OAUTH_ROOT}/tests/oauth_*_test.cpp)
  add_executable(rizu_oauth_tsan ${RIZU_OAUTH_TSAN_SOURCES} ${RIZU_OAUTH_ROOT}/src/core/ipc.cpp
    ${RIZU_OAUTH_ROOT}/src/core/utf8.cpp)
  target_include_directories(rizu_oauth_tsan PRIVATE ${RIZU_OAUTH_ROOT}/src)
  # asio's handler fences are not understood by the sanitizer; its locks carry the ordering.
  target_compile_definitions(rizu_oauth_tsan PRIVATE ASIO_STANDALONE ASIO_NO_DEPRECATED
    ASIO_DISABLE_FENCED_BLOCK)
  target_compile_options(rizu_oauth_tsan PRIVATE -fsanitize=thread -g -O1)
  target_link_options(rizu_oauth_tsan PRIVATE -fsanitize=thread)
  target_link_libraries(rizu_oauth_tsan PRIVATE nlohmann_json::nlohmann_json CURL::libcurl
    Threads::Threads GTest::gtest GTest::gtest_main)
  add_test(NAME oauth_tsan COMMAND rizu_oauth_tsan)
  set_tests_properties(oauth_tsan PROPERTIES TIMEOUT 300)
endif()
