# cmake -DINPUT=file -DOUTPUT=file.inc -DNAME=identifier [-DAPPEND=ON] -P embed-bytes.cmake
# Writes the bytes of INPUT as a C array, so a test carries a generated file in its
# program instead of looking for it at run time (under Wine, too).
file(READ "${INPUT}" hex HEX)
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
if(APPEND)
  file(APPEND "${OUTPUT}" "static const unsigned char ${NAME}[] = {${bytes}};\n")
else()
  file(WRITE "${OUTPUT}" "static const unsigned char ${NAME}[] = {${bytes}};\n")
endif()
