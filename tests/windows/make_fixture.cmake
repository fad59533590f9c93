# Writes a payload root for a test launcher:
#   cmake -DROOT=<dir> -DCHILD=<exe> -DKIND=<kind> -DPYTHON=<python3> -P ...
#   basic        the test child first, then nested directories, an empty file, a non-ASCII name
#                and a file of a few megabytes that spans many reader windows
#   small        the test child alone
#   interrupt    the test child, a small file, a big file of zeros, another small file
#   long_name    the test child and a file whose name is 1008 units long
#   not_runnable the test child made a program for EFI byte code, which no Windows starts as a
#                process: the packer takes it, the launch fails
#   zero_crc     the test child and the four bytes whose CRC-32 is 0 (stored as 1, like no bytes)
#   command_interpreter  the program named by CHILD (the system's cmd.exe) alone, as cmd.exe
#   with_data    the test child and data\x.txt, a file that a fixed argument names
#   long_paths   the test child and a file three 100-unit folders down (a 320-unit name)
#   deep_levels  the test child and a file 500 one-letter folders down (a 1005-unit name)
file(REMOVE_RECURSE ${ROOT})
file(MAKE_DIRECTORY ${ROOT})
if(KIND STREQUAL "interrupt")
  file(COPY_FILE ${CHILD} ${ROOT}/app.exe)
  file(WRITE ${ROOT}/a_before.txt "written before the big file\n")
  # Zeros pack to almost nothing but take a while to write: time enough to stop the launcher.
  execute_process(COMMAND truncate -s 400M ${ROOT}/b_big.bin COMMAND_ERROR_IS_FATAL ANY)
  file(WRITE ${ROOT}/c_after.txt "written after the big file\n")
elseif(KIND STREQUAL "long_name")
  file(COPY_FILE ${CHILD} ${ROOT}/app.exe)
  string(REPEAT "n" 200 part)
  file(WRITE "${ROOT}/${part}/${part}/${part}/${part}/${part}.txt" "a name of 1008 units\n")
elseif(KIND STREQUAL "zero_crc")
  file(COPY_FILE ${CHILD} ${ROOT}/app.exe)
  execute_process(COMMAND printf "\\235\\012\\331\\155" OUTPUT_FILE ${ROOT}/zero.bin
                  COMMAND_ERROR_IS_FATAL ANY)
elseif(KIND STREQUAL "command_interpreter")
  file(COPY_FILE ${CHILD} ${ROOT}/cmd.exe)
elseif(KIND STREQUAL "with_data")
  file(COPY_FILE ${CHILD} ${ROOT}/app.exe)
  file(WRITE ${ROOT}/data/x.txt "the product's own data\n")
elseif(KIND STREQUAL "long_paths")
  file(COPY_FILE ${CHILD} ${ROOT}/app.exe)
  string(REPEAT "l" 100 part)
  file(WRITE "${ROOT}/data/${part}/${part}/${part}/far.txt" "a file far down\n")
elseif(KIND STREQUAL "deep_levels")
  file(COPY_FILE ${CHILD} ${ROOT}/app.exe)
  string(REPEAT "e/" 500 levels)
  file(WRITE "${ROOT}/${levels}f.txt" "a file 500 folders down\n")
elseif(KIND STREQUAL "small")
  file(COPY_FILE ${CHILD} ${ROOT}/app.exe)
elseif(KIND STREQUAL "not_runnable")
  execute_process(COMMAND ${PYTHON} ${CMAKE_CURRENT_LIST_DIR}/set_machine.py ${CHILD}
                          ${ROOT}/foreign.exe 0EBC COMMAND_ERROR_IS_FATAL ANY)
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
