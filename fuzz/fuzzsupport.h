#pragma once
// Common ground of the fuzz harnesses: a root folder of their own (in memory
// when the machine has /dev/shm), a shell that runs nothing, and a check that
// stops the run with a message when a property of a reader does not hold.
#include <QByteArray>
#include <cstddef>
#include <cstdint>

namespace fuzz {

// Makes the root folder and installs the silent shell; call once.
void setUp();

// Writes, reads and removes files at logical paths ("/internal/...").
void writeFile(const char *logical, const uint8_t *data, size_t size);
QByteArray readFile(const char *logical);
void removeFile(const char *logical);

// The widgets application of a harness that builds dialogs or the window:
// made on the first call and never destroyed (widgets may outlive the static
// destructors). Every message box is answered at once; `onTick`, when given,
// runs after that on the same 1 ms timer.
void application(const char *name, void (*onTick)() = nullptr);

// Fills every configuration mirror with one byte pattern, and reads them all
// as one array, to see that a refused input changed none.
void prefillMirrors();
QByteArray mirrorBytes();

[[noreturn]] void fail(const char *what, const char *file, int line);

} // namespace fuzz

#define FUZZ_CHECK(condition)                                                                      \
    do {                                                                                           \
        if (!(condition))                                                                          \
            fuzz::fail(#condition, __FILE__, __LINE__);                                            \
    } while (0)
