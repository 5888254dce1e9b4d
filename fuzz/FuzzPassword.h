#pragma once

// The password every protected seed is encrypted with (MakeProtectedSeeds.cpp) and the one the
// protected target gives deep repair when it asks (FuzzProtected.cpp).
inline constexpr char kFuzzPassword[] = "Fuzz-Kestrel-1024";

// The seeds' PBKDF2 iteration count: low, so that each input derives its keys in well under a
// millisecond (the office suite writes 100,000).
inline constexpr int kSeedIterations = 1024;
