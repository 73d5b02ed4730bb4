# Every target reaches the headers of the tree by their project-relative spelling
# ("corvane/base/Text.h"), but sees only the folders it owns and those of the libraries it links:
# each target gets an include root in the build tree that holds links to its own folders only.
# scripts/check-layers.py checks that every include is declared by a link and none goes upward.

# Exposes `folder` (relative to the project) to `target` with `scope`, under the same spelling,
# through a symbolic link in the target's include root in the build tree.
# Usage: pimo_expose_folder(<target> PUBLIC|PRIVATE|INTERFACE <folder>)
function(pimo_expose_folder target scope folder)
  set(root ${PROJECT_BINARY_DIR}/include/${target})
  get_filename_component(parent ${root}/${folder} DIRECTORY)
  file(MAKE_DIRECTORY ${parent})
  if(NOT IS_SYMLINK ${root}/${folder})
    file(CREATE_LINK ${PROJECT_SOURCE_DIR}/${folder} ${root}/${folder} SYMBOLIC)
  endif()
  target_include_directories(${target} ${scope} ${root})
endfunction()

function(pimo_expose_current_folder target scope)
  file(RELATIVE_PATH folder ${PROJECT_SOURCE_DIR} ${CMAKE_CURRENT_SOURCE_DIR})
  pimo_expose_folder(${target} ${scope} ${folder})
endfunction()

# Precompiles the heavy headers that most of a target's sources include (the standard library,
# JSON, and GoogleTest or Qt where the target uses them); the main lever of the build's speed.
# Usage: pimo_precompile(<target> [TESTS] [QT])
function(pimo_precompile target)
  cmake_parse_arguments(ARG "TESTS;QT" "" "" ${ARGN})
  set(headers <algorithm> <chrono> <functional> <map> <memory> <mutex> <optional> <string> <string_view>
              <variant> <vector> <nlohmann/json.hpp>)
  if(ARG_TESTS)
    list(APPEND headers <gtest/gtest.h> <gmock/gmock.h>)
  endif()
  if(ARG_QT)
    list(APPEND headers <QObject> <QString>)
  endif()
  target_precompile_headers(${target} PRIVATE ${headers})
  # AUTOMOC's one file of moc output is empty in most targets, and where it is not it includes only
  # the Qt headers it needs: reading the precompiled headers (well over 100 MB with GoogleTest) there
  # costs seconds and saves nothing.
  set_source_files_properties(${CMAKE_CURRENT_BINARY_DIR}/${target}_autogen/mocs_compilation.cpp
                              PROPERTIES SKIP_PRECOMPILE_HEADERS ON)
endfunction()

# One library target per source folder, from the sources it lists (headers included, so AUTOMOC
# sees every Q_OBJECT header). A folder without .cpp files makes an interface library.
# Usage: pimo_add_library(<target> SOURCES <files...> [LINKS <libs...>] [PRIVATE_LINKS <libs...>])
function(pimo_add_library target)
  cmake_parse_arguments(ARG "" "" "SOURCES;LINKS;PRIVATE_LINKS" ${ARGN})
  set(compiled ${ARG_SOURCES})
  list(FILTER compiled INCLUDE REGEX "\\.cpp$")
  if(compiled)
    add_library(${target} STATIC ${ARG_SOURCES})
    pimo_expose_current_folder(${target} PUBLIC)
    target_link_libraries(${target} PUBLIC ${ARG_LINKS} PRIVATE ${ARG_PRIVATE_LINKS})
    list(LENGTH compiled count)
    if(count GREATER 3)
      pimo_precompile(${target})
    endif()
  else()
    add_library(${target} INTERFACE ${ARG_SOURCES})
    pimo_expose_current_folder(${target} INTERFACE)
    target_link_libraries(${target} INTERFACE ${ARG_LINKS})
  endif()
endfunction()

# A program of the tree from the sources it lists, seeing its own folder and those of the libraries
# it links.
# Usage: pimo_add_executable(<target> SOURCES <files...> [LINKS <libs...>])
function(pimo_add_executable target)
  cmake_parse_arguments(ARG "" "" "SOURCES;LINKS" ${ARGN})
  add_executable(${target} ${ARG_SOURCES})
  pimo_expose_current_folder(${target} PRIVATE)
  target_link_libraries(${target} PRIVATE ${ARG_LINKS})
endfunction()

# Builds `target` without the sanitizers of PIMO_SANITIZE, for a program that runs under resource
# limits their shadow memory cannot live with. It may link only libraries built without them.
# Usage: pimo_without_sanitizers(<target>)
function(pimo_without_sanitizers target)
  foreach(property COMPILE_OPTIONS LINK_OPTIONS)
    get_target_property(options ${target} ${property})
    if(options)
      list(FILTER options EXCLUDE REGEX "sanitize")
      set_target_properties(${target} PROPERTIES ${property} "${options}")
    endif()
  endforeach()
endfunction()

# One GoogleTest binary per test folder, from the sources it lists; each case is its own CTest
# test, labelled with the folder's name so `ctest -L <label>` runs one subsystem.
# Usage: pimo_add_tests(<label> SOURCES <files...> LINKS <libs...> [QT] [DISPLAY] [TARGET <name>]
#                       [PROPERTIES <ctest properties...>])
#   QT: main() creates a QApplication on the offscreen platform. DISPLAY: instead on the session's X
#   display when there is one (the CI's Xvfb), for tests that look at real windows. TARGET: the
#   executable's name when a folder has a second binary (default <label>_tests). PROPERTIES: more
#   properties for every case of the binary.
function(pimo_add_tests label)
  cmake_parse_arguments(ARG "QT;DISPLAY" "TARGET" "SOURCES;LINKS;PROPERTIES" ${ARGN})
  set(exe ${label}_tests)
  if(ARG_TARGET)
    set(exe ${ARG_TARGET})
  endif()
  add_executable(${exe} ${ARG_SOURCES})
  pimo_expose_current_folder(${exe} PRIVATE)
  set(environment ENVIRONMENT "QT_QPA_PLATFORM=offscreen")
  if(ARG_DISPLAY)
    target_link_libraries(${exe} PRIVATE pimo_test_main_qt_display)
    set(environment)
  elseif(ARG_QT)
    target_link_libraries(${exe} PRIVATE pimo_test_main_qt)
  else()
    target_link_libraries(${exe} PRIVATE pimo_test_main)
  endif()
  target_link_libraries(${exe} PRIVATE pimo_test_support ${ARG_LINKS} GTest::gtest GTest::gmock)
  pimo_precompile(${exe} TESTS)
  target_compile_definitions(${exe} PRIVATE
    PIMO_FIXTURES_DIR="${PROJECT_SOURCE_DIR}/tests/fixtures"
    PIMO_BINARY_DIR="${PROJECT_BINARY_DIR}")
  # Listing the cases starts the binary, which on a busy machine can take longer than CMake's five
  # seconds (a binary on the session's display waits for the desktop's services at start), and a
  # listing that runs out of time fails the whole run.
  gtest_discover_tests(${exe}
    DISCOVERY_MODE PRE_TEST
    DISCOVERY_TIMEOUT 60
    PROPERTIES LABELS ${label} TIMEOUT 120
               ${environment}
               ${ARG_PROPERTIES})
endfunction()

# Routes the calls of `target` to fsync, linkat and renameat through the durability probe of the
# test support (tests/support/base/DurabilityProbe.h), which records their order and can make them
# fail. Only for test binaries that link pimo_test_support_base.
# Usage: pimo_route_durability_calls(<test target>)
function(pimo_route_durability_calls target)
  target_link_options(${target} PRIVATE "LINKER:--wrap=fsync,--wrap=linkat,--wrap=renameat")
endfunction()

# Puts a copy of the agent's resource folder (resources/agent.bundle) next to the executable, where
# the application looks for it; the executable is relinked, and the copy renewed, when a file of
# the folder changes.
# Usage: pimo_bundle_agent_resources(<executable target>)
function(pimo_bundle_agent_resources target)
  set_property(TARGET ${target} APPEND PROPERTY LINK_DEPENDS ${PIMO_AGENT_BUNDLE_FILES})
  add_custom_command(TARGET ${target} POST_BUILD
    COMMAND ${CMAKE_COMMAND} -E rm -rf $<TARGET_FILE_DIR:${target}>/agent.bundle
    COMMAND ${CMAKE_COMMAND} -E copy_directory ${PIMO_AGENT_BUNDLE_DIR} $<TARGET_FILE_DIR:${target}>/agent.bundle
    VERBATIM)
endfunction()
