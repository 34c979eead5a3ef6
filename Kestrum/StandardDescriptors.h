#pragma once

// Opens /dev/null on each of the descriptors 0, 1 and 2 that is closed, so that no file
// or socket opened later lands there and is written to as if it were a standard stream
// (by this process or by the application it starts, which inherits them). Call it before
// anything opens a descriptor. False when /dev/null could not be opened.
bool ensureStandardDescriptors();
