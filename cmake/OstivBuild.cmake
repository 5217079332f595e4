# Shared compiler settings and small helpers for the Ostiv targets.

set(OSTIV_WARNINGS -Wall -Wextra -Wshadow -pedantic)
if(OSTIV_WERROR)
  list(APPEND OSTIV_WARNINGS -Werror)
endif()

if(OSTIV_SANITIZE)
  add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
  add_link_options(-fsanitize=address,undefined)
endif()

if(OSTIV_FUZZ)
  # Every library the fuzz targets link carries coverage, so libFuzzer sees inside the parsers.
  add_compile_options(-fsanitize=fuzzer-no-link,address,undefined -fno-omit-frame-pointer)
  add_link_options(-fsanitize=address,undefined)
endif()

# The hardening Debian builds its packages with: checked buffer functions, a stack protector,
# position-independent executables, and relocations resolved and made read-only at start. Not
# for the sanitizer and fuzz builds, which bring their own instrumentation.
option(OSTIV_HARDEN "Build with Debian's hardening flags" ON)
set(CMAKE_POSITION_INDEPENDENT_CODE ON)
include(CheckPIESupported)
check_pie_supported()
if(OSTIV_HARDEN AND NOT OSTIV_SANITIZE AND NOT OSTIV_FUZZ)
  add_compile_options(-fstack-protector-strong -fstack-clash-protection
    "$<$<NOT:$<CONFIG:Debug>>:-U_FORTIFY_SOURCE;-D_FORTIFY_SOURCE=2>")
  add_link_options(-Wl,-z,relro -Wl,-z,now)
endif()

# ostiv_target_defaults(<target>): warnings and, for Qt targets, the strict Qt defines.
function(ostiv_target_defaults target)
  target_compile_options(${target} PRIVATE ${OSTIV_WARNINGS})
  get_target_property(libs ${target} LINK_LIBRARIES)
  if(libs MATCHES "Qt6::")
    target_compile_definitions(${target} PRIVATE QT_NO_KEYWORDS QT_NO_CONTEXTLESS_CONNECT)
  endif()
endfunction()

# ostiv_add_test(<name> SOURCES ... LIBS ... [LABELS ...] [QT])
# <name> is the test file's name without ".cpp" (station_e2e_test); an executable made of
# several test files is named after its folder (analysis_test), so a failing name in CTest's
# output leads to its source.
# One executable per module; gtest_discover_tests would run each binary at build time, so the
# whole executable is one CTest test and gtest filters are left to the developer.
function(ostiv_add_test name)
  cmake_parse_arguments(T "QT" "TIMEOUT" "SOURCES;LIBS;LABELS" ${ARGN})
  add_executable(${name} ${T_SOURCES})
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests)
  # ostiv_test_support: fakes shared by the tests of several modules (tests/support).
  target_link_libraries(${name} PRIVATE ${T_LIBS} ostiv_test_support GTest::gtest GTest::gtest_main)
  ostiv_target_defaults(${name})
  target_compile_definitions(${name} PRIVATE
    OSTIV_SOURCE_DIR="${PROJECT_SOURCE_DIR}"
    OSTIV_RUN_DIR="${OSTIV_RUN_DIR}"
    OSTIV_TEST_DATA_DIR="${PROJECT_SOURCE_DIR}/tests/data")
  add_test(NAME ${name} COMMAND ${name})
  if(NOT T_LABELS)
    set(T_LABELS unit)
  endif()
  if(NOT T_TIMEOUT)
    set(T_TIMEOUT 300)
  endif()
  set_tests_properties(${name} PROPERTIES LABELS "${T_LABELS}" TIMEOUT ${T_TIMEOUT})
  if("unit" IN_LIST T_LABELS)
    set_property(GLOBAL APPEND PROPERTY OSTIV_UNIT_TESTS ${name})
  endif()
  set_property(TEST ${name} APPEND PROPERTY ENVIRONMENT
    QT_QPA_PLATFORM=offscreen OSTIV_UNATTENDED=1 OSTIV_UDP_HOST=127.0.0.1 ALSOFT_DRIVERS=null
    QTWEBENGINE_DISABLE_SANDBOX=1)
endfunction()

# ostiv_add_fuzzer(<name> SOURCES ... LIBS ...): a libFuzzer target, built with clang only.
function(ostiv_add_fuzzer name)
  cmake_parse_arguments(F "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${F_SOURCES})
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/fuzz)
  target_link_options(${name} PRIVATE -fsanitize=fuzzer)
  target_link_libraries(${name} PRIVATE ${F_LIBS})
  # The same warnings as every other target: fuzz code reads outside bytes and deserves them most.
  ostiv_target_defaults(${name})
  set_property(GLOBAL APPEND PROPERTY OSTIV_FUZZ_TARGETS ${name})
endfunction()
