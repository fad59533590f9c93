# Writes a payload root for a test launcher: cmake -DROOT=<dir> -DCHILD=<exe> -DKIND=<kind> -P ...
#   basic        the test child first, then nested directories, an empty file, a non-ASCII name
#                and a file of a few megabytes that spans many reader windows
#   small        the test child alone
#   not_runnable a text file first, so the launch must fail
file(REMOVE_RECURSE ${ROOT})
file(MAKE_DIRECTORY ${ROOT})
if(KIND STREQUAL "small")
  file(COPY_FILE ${CHILD} ${ROOT}/app.exe)
elseif(KIND STREQUAL "not_runnable")
  file(WRITE ${ROOT}/readme.txt "not a program\n")
  file(COPY_FILE ${CHILD} ${ROOT}/app.exe)
else()
  file(COPY_FILE ${CHILD} ${ROOT}/app.exe)
  file(WRITE ${ROOT}/readme.txt "Skorva test payload\r\n")
  file(WRITE ${ROOT}/empty.dat "")
  file(WRITE "${ROOT}/data/nested/deep/notes.txt" "deep\n")
  file(WRITE "${ROOT}/données/été.txt" "non-ASCII name\n")
  string(REPEAT "0123456789abcdefghijklmnopqrstuvwxyz-" 90000 big)
  file(WRITE ${ROOT}/data/big.bin "${big}")
endif()
file(TOUCH ${ROOT}.stamp)
