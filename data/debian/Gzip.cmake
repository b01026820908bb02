# cmake -DIN=FILE -DOUT=FILE.gz -P Gzip.cmake: FILE compressed as Debian wants its manual pages
# and changelogs, at the best compression and without a name or time in the header, so that
# the same source always gives the same bytes.
get_filename_component(folder ${OUT} DIRECTORY)
file(MAKE_DIRECTORY ${folder})
execute_process(COMMAND gzip -9 --no-name --stdout ${IN} OUTPUT_FILE ${OUT} RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  file(REMOVE ${OUT})
  message(FATAL_ERROR "gzip ${IN}: ${status}")
endif()
