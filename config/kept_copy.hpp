#pragma once
// A copy of a settings file kept beside it before something replaces it.
#include <string>

// As KeepDamagedCopy (config.hpp), with `kind` naming the reason in the copy's
// name in place of "damaged": "<path>.<kind>-YYYYMMDD-HHMMSS".
bool KeepCopyBeside(const std::string& path, std::string* copyPath, const char* kind);
