#pragma once

namespace protection {

// Keeps what this process holds out of core dumps and away from other processes of the same user
// (no core file, no ptrace attach), from the moment it is given a password until it ends. Any
// thread; calling it again does nothing more.
void KeepSecretsInThisProcess();

} // namespace protection
