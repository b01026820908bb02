# cmake -P test_version.cmake: cmake/TalvoVersion.cmake reads a changelog of two entries, the
# newest first, whose items hold the characters XML and CMake's lists treat specially.
set(dir ${CMAKE_CURRENT_BINARY_DIR}/talvo_version_test)
file(MAKE_DIRECTORY ${dir})
set(TALVO_CHANGELOG ${dir}/changelog)
file(WRITE ${TALVO_CHANGELOG} [[
talvo2-console (1.2.0~rc1) unstable; urgency=medium

  * Customers <all of them> listed faster; the search & the sort kept.
  * A second item that runs
    over two lines.

 -- Someone <someone@example.org>  Mon, 1 Feb 2027 08:30:00 +0100

talvo2-console (1.0.0) unstable; urgency=medium

  * First release.

 -- Someone <someone@example.org>  Sat, 12 Dec 2026 12:00:00 +0000
]])
include(${CMAKE_CURRENT_LIST_DIR}/../../cmake/TalvoVersion.cmake)

function(expect name expected)
  if(NOT "${${name}}" STREQUAL "${expected}")
    message(FATAL_ERROR "${name}: '${${name}}', expected '${expected}'")
  endif()
endfunction()
expect(TALVO_RELEASE_VERSION "1.2.0~rc1")
expect(TALVO_RELEASE_NUMBER "1.2.0")
expect(TALVO_RELEASE_DATE "2027-02-01")
expect(TALVO_RELEASE_MONTH "February 2027")
expect(TALVO_APPSTREAM_RELEASES [[
    <release version="1.2.0~rc1" date="2027-02-01">
      <description>
        <ul>
          <li>Customers &lt;all of them&gt; listed faster; the search &amp; the sort kept.</li>
          <li>A second item that runs over two lines.</li>
        </ul>
      </description>
    </release>
    <release version="1.0.0" date="2026-12-12">
      <description>
        <ul>
          <li>First release.</li>
        </ul>
      </description>
    </release>
]])
message(STATUS "version test passed")
