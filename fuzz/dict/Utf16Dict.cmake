# cmake -DIN=words.txt -DOUT=file.dict -P Utf16Dict.cmake: a libFuzzer dictionary of the
# words of IN (one a line; lines starting with '#' are comments), each written as its
# UTF-16LE bytes, for formats read as UTF-16 text.
file(STRINGS ${IN} words)
set(out "")
foreach(word IN LISTS words)
  if(word MATCHES "^#")
    continue()
  endif()
  string(HEX "${word}" hex)
  string(REGEX REPLACE "(..)" "\\\\x\\1\\\\x00" escaped "${hex}")
  string(APPEND out "\"${escaped}\"\n")
endforeach()
file(WRITE ${OUT} "${out}")
