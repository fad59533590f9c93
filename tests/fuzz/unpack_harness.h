// The unpacking stage of one launcher start over the fake machine, and the ends it may have.
#pragma once

#include <string>

#include "fuzz_support.h"

// Where the fuzzed starts unpack: a target directory below the fake's local application data.
extern const std::u16string fuzz_target_directory;

// One start, as far as the unpacking stage goes, over the product's payload (and entry index) and
// the files that the fake machine holds: the target directory, the reader, the unpacking loop.
FuzzEnd start_unpacking(const std::u16string& directory);

// Ends that the launcher describes, exactly as it writes them.
bool is_fatal_error(const FuzzEnd& end, const char* message);  // exit 2, message on stdout
bool is_open_failure(const FuzzEnd& end, const std::u16string& path);
bool is_open_failure_below(const FuzzEnd& end, const std::u16string& directory);
bool is_silent_abort(const FuzzEnd& end);  // the overflow rule: abort without a word

// What holds after every start, and after one that returned.
void check_handles(const FuzzEnd& end);
void check_returned_start(const FuzzEnd& end);
