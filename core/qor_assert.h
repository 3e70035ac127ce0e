// Always-on assertions: a failed condition is reported with the source file (without its
// extension), the line and the condition text, through a handler that can be replaced.
// The shipped program logs and goes on; the tests install a handler that fails the test.
#pragma once

namespace qor {

using AssertHandler = void (*)(const char *file, int line, const char *condition);

// Installs a new handler (nullptr restores the default) and returns the previous one.
AssertHandler SetAssertHandler(AssertHandler handler);
AssertHandler GetAssertHandler();

// Reports a failed condition; `file` may be a full path, it is reduced to its stem.
void AssertFailed(const char *file, int line, const char *condition);

// Writes the report through the debug log when one is open, else to stderr.
void DefaultAssertHandler(const char *file, int line, const char *condition);

// The debug log registers itself here while it is open; nullptr unregisters.
void SetAssertLogSink(void (*sink)(const char *line));

// "dir/usImage.cpp" -> "usImage"
const char *SourceStem(const char *path, char *buf, unsigned bufLen);

} // namespace qor

#define QOR_ASSERT(cond)                                        \
    do                                                          \
    {                                                           \
        if (!(cond))                                            \
            ::qor::AssertFailed(__FILE__, __LINE__, #cond);     \
    } while (0)
