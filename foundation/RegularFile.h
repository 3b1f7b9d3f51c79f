// Reading a whole file that must be a regular file: a pipe would block its
// opening (and the reader) until a writer came, and a device may never end
// or read as an empty file.
#pragma once

#include <string>

namespace foundation {

// Reads the regular file at path into contents; answers why it could not
// (a directory, a pipe, a device, a read error part way), or null. Opening
// never waits.
const char* readRegularFile(const std::string& path, std::string& contents);

}  // namespace foundation
