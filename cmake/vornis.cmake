# Helpers shared by every part of the build.

# Adds each listed folder that has a CMakeLists.txt (parts land one at a time).
function(vornis_add_subdirectories)
  foreach(dir IN LISTS ARGN)
    if(EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/${dir}/CMakeLists.txt)
      add_subdirectory(${dir})
    endif()
  endforeach()
endfunction()

# Adds every immediate sub-folder that has a CMakeLists.txt.
function(vornis_add_all_subdirectories)
  file(GLOB children LIST_DIRECTORIES true RELATIVE ${CMAKE_CURRENT_SOURCE_DIR} ${CMAKE_CURRENT_SOURCE_DIR}/*)
  list(SORT children)
  foreach(dir IN LISTS children)
    if(IS_DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR}/${dir} AND EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/${dir}/CMakeLists.txt)
      add_subdirectory(${dir})
    endif()
  endforeach()
endfunction()

# Our own code compiles without warnings.
function(vornis_warnings target)
  target_compile_options(${target} PRIVATE -Wall -Wextra)
endfunction()

# Test time-outs are guards against hangs, set for the host's own speed. The emulated
# 32-bit run executes code several times slower and sets a factor for them.
set(VORNIS_TEST_TIMEOUT_SCALE 1 CACHE STRING "Factor applied to every test's time-out")

# vornis_test_timeout(<test> <seconds>): the test's time-out, scaled.
function(vornis_test_timeout name seconds)
  math(EXPR scaled "${seconds} * ${VORNIS_TEST_TIMEOUT_SCALE}")
  set_tests_properties(${name} PROPERTIES TIMEOUT ${scaled})
endfunction()

# vornis_test_command(<var> <target>): the command line that runs a test program. In
# the Windows test builds it runs under Wine through test_launcher, whose exit code is
# the program's Windows exit code (see tests/support/test_launcher.cpp for why).
function(vornis_test_command var target)
  if(CMAKE_CROSSCOMPILING_EMULATOR)
    set(${var} ${CMAKE_CROSSCOMPILING_EMULATOR} $<TARGET_FILE:test_launcher> $<TARGET_FILE:${target}>
        PARENT_SCOPE)
  else()
    set(${var} $<TARGET_FILE:${target}> PARENT_SCOPE)
  endif()
endfunction()

# vornis_add_peer_test(<target> <peer command...>): registers the test program <target>
# run by a script that starts its peers (a test server, mail servers), runs the command
# line it is given after its own arguments and stops them again; bin/ is the working
# folder, as for vornis_add_test.
function(vornis_add_peer_test target)
  vornis_test_command(command ${target})
  add_test(NAME ${target} COMMAND ${ARGN} ${command} WORKING_DIRECTORY ${CMAKE_RUNTIME_OUTPUT_DIRECTORY})
  vornis_test_timeout(${target} 120)
endfunction()

# vornis_add_test(NAME <name> SOURCES <files...> [LIBS <targets...>] [TIMEOUT <s>]
#                 [LABELS <labels...>] [ENVIRONMENT <VAR=value...>])
# One GoogleTest program, registered as one CTest test. In the Windows test build it
# runs under Wine (vornis_test_command), with bin/ as its working folder so the DLLs
# under test sit beside it.
function(vornis_add_test)
  cmake_parse_arguments(T "" "NAME;TIMEOUT" "SOURCES;LIBS;LABELS;ENVIRONMENT" ${ARGN})
  add_executable(${T_NAME} ${T_SOURCES})
  target_link_libraries(${T_NAME} PRIVATE ${T_LIBS} GTest::gtest GTest::gtest_main)
  vornis_warnings(${T_NAME})
  vornis_test_command(command ${T_NAME})
  add_test(NAME ${T_NAME} COMMAND ${command} WORKING_DIRECTORY ${CMAKE_RUNTIME_OUTPUT_DIRECTORY})
  if(NOT T_TIMEOUT)
    set(T_TIMEOUT 300)
  endif()
  vornis_test_timeout(${T_NAME} ${T_TIMEOUT})
  if(T_LABELS)
    set_tests_properties(${T_NAME} PROPERTIES LABELS "${T_LABELS}")
  endif()
  if(T_ENVIRONMENT)
    set_tests_properties(${T_NAME} PROPERTIES ENVIRONMENT "${T_ENVIRONMENT}")
  endif()
endfunction()
