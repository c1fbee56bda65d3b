# vrfb_library(NAME DEPS...): a static library of every .cpp in the current
# source folder, with the project's src/ on the include path.
function(vrfb_library name)
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  if(sources)
    add_library(${name} STATIC ${sources})
    target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR}/src)
    target_link_libraries(${name} PUBLIC ${ARGN})
  else()  # a subsystem that has no sources yet
    add_library(${name} INTERFACE)
    target_include_directories(${name} INTERFACE ${PROJECT_SOURCE_DIR}/src)
    target_link_libraries(${name} INTERFACE ${ARGN})
  endif()
endfunction()

# vrfb_tests(DEPS...): one GoogleTest executable per test_*.cpp in the
# current folder, registered with CTest. Tests run in their own build folder
# so that files they write never land in the source tree.
function(vrfb_tests)
  file(GLOB tests CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/test_*.cpp)
  file(RELATIVE_PATH prefix ${PROJECT_SOURCE_DIR}/tests ${CMAKE_CURRENT_SOURCE_DIR})
  foreach(src ${tests})
    get_filename_component(stem ${src} NAME_WE)
    set(target ${prefix}_${stem})
    add_executable(${target} ${src})
    target_link_libraries(${target} PRIVATE ${ARGN} GTest::gtest GTest::gtest_main)
    target_include_directories(${target} PRIVATE ${PROJECT_SOURCE_DIR}/tests)
    target_compile_definitions(${target} PRIVATE
      VRFB_TEST_DATA="${CMAKE_CURRENT_SOURCE_DIR}/data"
      VRFB_EXAMPLES="${PROJECT_SOURCE_DIR}/examples"
      VRFB_BINARY="$<TARGET_FILE_DIR:vrfbfit>/vrfbfit")
    gtest_discover_tests(${target} WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR}
                         DISCOVERY_TIMEOUT 60)
  endforeach()
endfunction()
