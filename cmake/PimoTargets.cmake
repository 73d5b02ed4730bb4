# The .cpp and .h files below the current folder, without those of subfolders that have a
# CMakeLists.txt of their own (they are targets of their own). The headers are listed so that
# AUTOMOC sees a newly added Q_OBJECT header in an incremental build too.
function(pimo_collect_sources out)
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/*.h)
  file(GLOB_RECURSE nested CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*/CMakeLists.txt)
  foreach(list_file ${nested})
    get_filename_component(folder ${list_file} DIRECTORY)
    foreach(source ${sources})
      string(FIND "${source}" "${folder}/" at)
      if(at EQUAL 0)
        list(REMOVE_ITEM sources ${source})
      endif()
    endforeach()
  endforeach()
  set(${out} ${sources} PARENT_SCOPE)
endfunction()

# AUTOMOC rescans a target only when a file it already knows changes, and a globbed source list
# changes no CMakeLists.txt: when the list changes, drop the moc step's stamp so it runs again.
function(pimo_track_sources target sources)
  set(record ${CMAKE_CURRENT_BINARY_DIR}/${target}_sources.txt)
  string(REPLACE ";" "\n" content "${sources}\n")
  set(previous "")
  if(EXISTS ${record})
    file(READ ${record} previous)
  endif()
  if(NOT previous STREQUAL content)
    file(WRITE ${record} "${content}")
    file(REMOVE ${CMAKE_CURRENT_BINARY_DIR}/${target}_autogen/timestamp)
  endif()
endfunction()

# One library target per source folder, built from every .cpp file in it.
# Usage: pimo_add_library(<target> LINKS <libs...>)
function(pimo_add_library target)
  cmake_parse_arguments(ARG "" "" "LINKS" ${ARGN})
  pimo_collect_sources(sources)
  set(compiled ${sources})
  list(FILTER compiled INCLUDE REGEX "\\.cpp$")
  if(compiled)
    add_library(${target} STATIC ${sources})
    pimo_track_sources(${target} "${sources}")
    target_include_directories(${target} PUBLIC ${PROJECT_SOURCE_DIR})
    target_link_libraries(${target} PUBLIC ${ARG_LINKS})
  else()
    add_library(${target} INTERFACE)
    target_include_directories(${target} INTERFACE ${PROJECT_SOURCE_DIR})
    target_link_libraries(${target} INTERFACE ${ARG_LINKS})
  endif()
endfunction()

# One GoogleTest binary per test folder, from every *Test.cpp in it; each case is its own CTest
# test, labelled with the folder's name so `ctest -L <label>` runs one subsystem. A sub-folder with
# a CMakeLists.txt of its own builds its own binary and is left out here.
# Usage: pimo_add_tests(<label> LINKS <libs...> [QT] [PROPERTIES <ctest properties...>])
#   QT: main() creates a QApplication. PROPERTIES: more properties for every case of the binary.
function(pimo_add_tests label)
  cmake_parse_arguments(ARG "QT" "" "LINKS;PROPERTIES" ${ARGN})
  pimo_collect_sources(sources)
  set(compiled ${sources})
  list(FILTER compiled INCLUDE REGEX "\\.cpp$")
  if(NOT compiled)
    return()
  endif()
  set(exe ${label}_tests)
  add_executable(${exe} ${sources})
  pimo_track_sources(${exe} "${sources}")
  if(ARG_QT)
    target_link_libraries(${exe} PRIVATE pimo_test_support_qt)
  else()
    target_link_libraries(${exe} PRIVATE pimo_test_support)
  endif()
  target_link_libraries(${exe} PRIVATE ${ARG_LINKS} GTest::gtest GTest::gmock)
  target_compile_definitions(${exe} PRIVATE
    PIMO_FIXTURES_DIR="${PROJECT_SOURCE_DIR}/tests/fixtures"
    PIMO_BINARY_DIR="${PROJECT_BINARY_DIR}")
  gtest_discover_tests(${exe}
    DISCOVERY_MODE PRE_TEST
    PROPERTIES LABELS ${label} TIMEOUT 120
               ENVIRONMENT "QT_QPA_PLATFORM=offscreen"
               ${ARG_PROPERTIES})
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
