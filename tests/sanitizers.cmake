# The native tests once more under AddressSanitizer and UndefinedBehaviorSanitizer: a second
# binary from the same sources, built with the sanitizers, whose tests run beside the others as
# "asan.<suite>.<test>". Any report fails the test. Included after the tests are set up.
option(RIZU_ASAN_TESTS "Build and run the native tests under AddressSanitizer and UBSan" ON)
if(RIZU_ASAN_TESTS AND TARGET rizu_tests AND CMAKE_CXX_COMPILER_ID MATCHES "GNU|Clang")
  set(RIZU_SANITIZE_FLAGS -fsanitize=address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer)
  add_executable(rizu_tests_asan ${RIZU_CORE_SOURCES} ${RIZU_TEST_SOURCES})
  # What the core library and the test binary are built with, taken from them.
  get_target_property(RIZU_CORE_LINKS rizu_core LINK_LIBRARIES)
  get_target_property(RIZU_CORE_DEFINITIONS rizu_core COMPILE_DEFINITIONS)
  get_target_property(RIZU_CORE_INCLUDES rizu_core INCLUDE_DIRECTORIES)
  get_target_property(RIZU_TESTS_DEFINITIONS rizu_tests COMPILE_DEFINITIONS)
  target_include_directories(rizu_tests_asan PRIVATE ${RIZU_CORE_INCLUDES})
  target_compile_definitions(rizu_tests_asan PRIVATE ${RIZU_CORE_DEFINITIONS} ${RIZU_TESTS_DEFINITIONS})
  target_compile_options(rizu_tests_asan PRIVATE ${RIZU_SANITIZE_FLAGS} -g -O1)
  target_link_options(rizu_tests_asan PRIVATE ${RIZU_SANITIZE_FLAGS})
  target_link_libraries(rizu_tests_asan PRIVATE ${RIZU_CORE_LINKS} GTest::gtest GTest::gtest_main)
  gtest_discover_tests(rizu_tests_asan TEST_PREFIX "asan." DISCOVERY_TIMEOUT 60
    PROPERTIES ENVIRONMENT "ASAN_OPTIONS=abort_on_error=0:detect_stack_use_after_return=1;UBSAN_OPTIONS=print_stacktrace=1")
endif()
