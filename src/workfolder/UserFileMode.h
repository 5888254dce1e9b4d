#pragma once

namespace recovery {

// The mode a new document of the user gets: 0666 less the process's umask (0644 when the umask
// cannot be read). Files we write for the user take it; private work files keep 0600.
int UserFileMode();

// Gives the open file `fd`, or the file at `path`, that mode; false (errno set) when the file
// system refuses.
bool GiveUserFileMode(int fd);
bool GiveUserFileMode(const char* path);

} // namespace recovery
