# The producer's manual: docs/manual's chapters built into one HTML document
# (build/manual/index.html) with its pictures: the page screenshots kept in
# docs/manual/pictures (scripts/screenshots renders them), the waveform
# pictures drawn here from swells the studio renders, and the factory preset
# table read from revenant-render's preset list.
#
#   cmake --build build --target revenant_manual

# Debian's python3-markdown lives beside the system's interpreter, which may
# not be the first python3 on the PATH.
find_package(Python3 COMPONENTS Interpreter)
set(_manual_python "")
foreach(_candidate /usr/bin/python3 "${Python3_EXECUTABLE}")
  if(_candidate AND EXISTS "${_candidate}")
    execute_process(COMMAND "${_candidate}" -c "import markdown" RESULT_VARIABLE _has_markdown OUTPUT_QUIET ERROR_QUIET)
    if(_has_markdown EQUAL 0)
      set(_manual_python "${_candidate}")
      break()
    endif()
  endif()
endforeach()
if(NOT _manual_python)
  message(FATAL_ERROR "The manual is built with Python's markdown module: run scripts/deps "
                      "(or: sudo apt-get install python3-markdown), then configure again.")
endif()

add_executable(revenant-manual-pictures docs/manual/tools/SwellPictures.cpp)
target_link_libraries(revenant-manual-pictures PRIVATE Revenant)
target_include_directories(revenant-manual-pictures PRIVATE $<TARGET_PROPERTY:Revenant,INCLUDE_DIRECTORIES>)
target_compile_definitions(revenant-manual-pictures PRIVATE $<TARGET_PROPERTY:Revenant,COMPILE_DEFINITIONS>)
target_compile_options(revenant-manual-pictures PRIVATE ${REVENANT_WARNINGS})

set(REVENANT_MANUAL_DIR "${CMAKE_BINARY_DIR}/manual")
file(GLOB _manual_sources CONFIGURE_DEPENDS
  "${CMAKE_SOURCE_DIR}/docs/manual/*.md" "${CMAKE_SOURCE_DIR}/docs/manual/pictures/*.png")
# A sanitizer build runs the two programs here as its tests run them: with the
# suite's suppressions of what the framework itself trips over.
set(_manual_env "${CMAKE_COMMAND}" -E env
  "ASAN_OPTIONS=suppressions=${CMAKE_SOURCE_DIR}/tests/asan.supp"
  "LSAN_OPTIONS=suppressions=${CMAKE_SOURCE_DIR}/tests/lsan.supp"
  "UBSAN_OPTIONS=suppressions=${CMAKE_SOURCE_DIR}/tests/ubsan.supp")
add_custom_command(OUTPUT "${REVENANT_MANUAL_DIR}/index.html"
  COMMAND ${_manual_env} $<TARGET_FILE:revenant-manual-pictures> "${CMAKE_BINARY_DIR}/manual-waveforms"
  COMMAND ${_manual_env} "${_manual_python}" "${CMAKE_SOURCE_DIR}/docs/manual/build.py"
          --renderer $<TARGET_FILE:revenant-render> --waveforms "${CMAKE_BINARY_DIR}/manual-waveforms"
          --version "${PROJECT_VERSION}" "${REVENANT_MANUAL_DIR}"
  DEPENDS ${_manual_sources} revenant-render revenant-manual-pictures
          "${CMAKE_SOURCE_DIR}/docs/manual/build.py" "${CMAKE_SOURCE_DIR}/docs/manual/template.html"
          "${CMAKE_SOURCE_DIR}/docs/manual/manual.css"
  COMMENT "Building the manual"
  VERBATIM)
add_custom_target(revenant_manual ALL DEPENDS "${REVENANT_MANUAL_DIR}/index.html")

# A build that is not installed opens its own copy from the window's menu.
set_source_files_properties("${CMAKE_SOURCE_DIR}/source/paths/ManualLocation.cpp" PROPERTIES
  COMPILE_DEFINITIONS "REVENANT_BUILD_MANUAL=\"${REVENANT_MANUAL_DIR}/index.html\"")

# Debian keeps HTML documentation below the package's own doc folder; the
# tarball carries the same tree.
install(DIRECTORY "${REVENANT_MANUAL_DIR}/" DESTINATION share/doc/revenant/manual COMPONENT runtime)
