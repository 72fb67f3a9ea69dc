# Helpers shared by every module's CMakeLists.txt.

# Adds every immediate subfolder of <root> that has a CMakeLists.txt (alphabetical order; CMake
# resolves target links after all folders are read, so the order does not matter).
function(benthora_add_modules root)
  file(GLOB children LIST_DIRECTORIES true ${PROJECT_SOURCE_DIR}/${root}/*)
  list(SORT children)
  foreach(child ${children})
    if(IS_DIRECTORY ${child} AND EXISTS ${child}/CMakeLists.txt)
      add_subdirectory(${child})
    endif()
  endforeach()
endfunction()

# benthora_library(<name> [SOURCES f...] [DEPS lib...])
# A static library of the folder's *.cpp (unless SOURCES are given). Headers are included by
# their path from the source root: #include "Common/geo/Mercator.h".
function(benthora_library name)
  cmake_parse_arguments(A "" "" "SOURCES;DEPS" ${ARGN})
  if(NOT A_SOURCES)
    file(GLOB A_SOURCES CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  endif()
  add_library(${name} STATIC ${A_SOURCES})
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR})
  target_link_libraries(${name} PUBLIC ${A_DEPS})
endfunction()

# benthora_test(<name> LABEL unit|db|display [SERIAL] [TIMEOUT s] [SOURCES f...] [DEPS lib...])
# A GoogleTest executable of the folder's *.cpp (unless SOURCES are given), its cases registered
# with CTest under the label, so that `ctest -L unit` runs the quick ones alone.
function(benthora_test name)
  cmake_parse_arguments(A "SERIAL" "LABEL;TIMEOUT;RESOURCE_LOCK" "SOURCES;DEPS" ${ARGN})
  if(NOT A_LABEL)
    set(A_LABEL unit)
  endif()
  if(NOT A_TIMEOUT)
    set(A_TIMEOUT 300)
  endif()
  if(NOT A_SOURCES)
    file(GLOB A_SOURCES CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  endif()
  add_executable(${name} ${A_SOURCES})
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR} ${PROJECT_SOURCE_DIR}/tests)
  target_link_libraries(${name} PRIVATE ${A_DEPS} GTest::gmock GTest::gtest_main)
  # tests/support/Installation.h runs the install step of this build.
  target_compile_definitions(${name} PRIVATE BENTHORA_BUILD_DIR="${PROJECT_BINARY_DIR}" BENTHORA_SOURCE_DIR="${PROJECT_SOURCE_DIR}"
                             BENTHORA_CMAKE_COMMAND="${CMAKE_COMMAND}")
  set(extra)
  if(BENTHORA_SANITIZE AND A_LABEL STREQUAL "db")
    target_sources(${name} PRIVATE ${PROJECT_SOURCE_DIR}/tests/support/EngineLeakCheck.cpp)
    # The suite's programs that these tests start run the engine too (a logging service ended by
    # its stop signal): their leak check leaves thread-local storage out in the same way.
    set(extra ENVIRONMENT_MODIFICATION "LSAN_OPTIONS=string_append::use_tls=0")
  endif()
  if(A_LABEL STREQUAL "display")
    # LeakSanitizer's tracer can crash at exit among Mesa's software-rendering threads; display
    # tests keep the address and UB checks.
    set(extra ENVIRONMENT_MODIFICATION "ASAN_OPTIONS=string_append::detect_leaks=0")
  endif()
  if(A_RESOURCE_LOCK)
    # Tests of one program that must not run beside each other (one screen, one running plotter).
    list(APPEND extra RESOURCE_LOCK ${A_RESOURCE_LOCK})
  endif()
  if(A_SERIAL)
    # Tests that send keys and pointer moves through the shared X display run alone on it.
    list(APPEND extra RUN_SERIAL TRUE)
  endif()
  gtest_discover_tests(${name}
    DISCOVERY_MODE PRE_TEST
    DISCOVERY_TIMEOUT 60
    PROPERTIES LABELS ${A_LABEL} TIMEOUT ${A_TIMEOUT} ${extra})
endfunction()

# benthora_program(<name> [SOURCES f...] [DEPS lib...])
# One of the seven programs, stamped with the suite's version marker.
function(benthora_program name)
  cmake_parse_arguments(A "" "" "SOURCES;DEPS" ${ARGN})
  if(NOT A_SOURCES)
    file(GLOB A_SOURCES CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  endif()
  add_executable(${name} ${A_SOURCES})
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR})
  target_link_libraries(${name} PRIVATE ${A_DEPS})
  if(TARGET benthora_version_marker)
    target_link_libraries(${name} PRIVATE benthora_version_marker)
  endif()
  # scripts/install puts every program into <prefix>/bin.
  install(TARGETS ${name} RUNTIME DESTINATION bin COMPONENT programs)
endfunction()
