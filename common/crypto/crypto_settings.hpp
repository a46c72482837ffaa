#pragma once
// Key material the program uses for files it protects itself (the secure key
// file of one family dialog). Anyone who has the program has these values, so
// they only keep the data from a casual look; they protect nothing. They live
// in this one place so that a deployment can replace them.
#include <string>

namespace quillon::crypto {

struct CryptoSettings {
  // Used as raw characters, not hex-decoded: the first 32 characters of the
  // key text are the AES-256 key bytes, the first 16 of the IV text the IV.
  std::string evpKeyText = "477BBCF6E24D0618A16418E4438B9388362B674F879A0C29";
  std::string evpIvText = "488A45A69E221BCFB0F063624BCFB5939B5048F395382F16";
};

// The settings in force (a copy, so a concurrent change cannot tear it).
CryptoSettings GetCryptoSettings();
// Replaces the settings; false (and no change) when the key text is shorter
// than 32 characters or the IV text shorter than 16.
bool SetCryptoSettings(const CryptoSettings& settings);

}  // namespace quillon::crypto
