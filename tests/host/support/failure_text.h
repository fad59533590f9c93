// A returned failure as one line that a test compares whole: the kind's name, then the path it
// names in quotes and the system's answer in brackets when it carries them; "none" for success.
#pragma once

#include <string>

#include "common/failure.h"

std::string failure_text(const Failure& failure);
