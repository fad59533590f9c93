// The unpacking stage of one launcher start over the fake machine, and the ends it may have.
#pragma once

#include <string>

#include "fuzz_support.h"

// Where the fuzzed starts unpack: a target directory below the fake's local application data.
extern const std::u16string fuzz_target_directory;

// One start, as far as the unpacking stage goes, over the product's payload (and entry index) and
// the files that the fake machine holds: the target directory, the reader, the unpacking loop.
// The stage's failure, when it returns one, is in the end's `failure`.
FuzzEnd start_unpacking(const std::u16string& directory);

// The stage returned without a failure.
bool succeeded(const FuzzEnd& end);
// The stage returned this failure, and wrote nothing: the entry point reports it.
bool is_failure(const FuzzEnd& end, FailureKind kind);
bool is_open_failure(const FuzzEnd& end, const std::u16string& path);
bool is_open_failure_below(const FuzzEnd& end, const std::u16string& directory);
bool is_silent_abort(const FuzzEnd& end);  // a buffer's bound rule: abort without a word

// What holds after every start, and after one that returned.
void check_handles(const FuzzEnd& end);
void check_returned_start(const FuzzEnd& end);
