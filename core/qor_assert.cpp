/*
 * Turns a failed condition into one line of text: AssertFailed calls the installed handler, or the
 * default one when none is set, and the default writes to the registered log sink, else to stderr.
 * Handler and sink are atomics, so one thread can report while another swaps them.
 */
#include "core/qor_assert.h"

#include <atomic>
#include <cstdio>
#include <cstring>

namespace qor {

namespace {
std::atomic<AssertHandler> s_handler{nullptr};

// Set by the debug log while it is open, so the assertion report lands in the log without
// this file depending on the log's class.
std::atomic<void (*)(const char *)> s_logSink{nullptr};
} // namespace

void SetAssertLogSink(void (*sink)(const char *line))
{
    s_logSink.store(sink);
}

AssertHandler SetAssertHandler(AssertHandler handler)
{
    return s_handler.exchange(handler);
}

AssertHandler GetAssertHandler()
{
    AssertHandler h = s_handler.load();
    return h ? h : &DefaultAssertHandler;
}

const char *SourceStem(const char *path, char *buf, unsigned bufLen)
{
    if (!buf || bufLen == 0)
        return "";
    const char *base = path ? path : "";
    for (const char *p = base; *p; ++p)
        if (*p == '/' || *p == '\\')
            base = p + 1;
    size_t len = strlen(base);
    const char *dot = strrchr(base, '.');
    // Only the last extension goes, so "a/b.tar.gz" gives "b.tar"; a name whose only dot comes
    // first, such as ".conf", stays whole.
    if (dot && dot != base)
        len = static_cast<size_t>(dot - base);
    // A long stem is cut to leave room for the terminating zero: a buffer of 128 keeps 127
    // characters.
    if (len >= bufLen)
        len = bufLen - 1;
    memcpy(buf, base, len);
    buf[len] = 0;
    return buf;
}

void DefaultAssertHandler(const char *file, int line, const char *condition)
{
    char stem[128];
    char text[1024];
    snprintf(text, sizeof(text), "ASSERTION FAILED: %s:%d: %s", SourceStem(file, stem, sizeof(stem)), line,
             condition ? condition : "");
    if (auto sink = s_logSink.load())
        sink(text);
    else
        fprintf(stderr, "%s\n", text);
}

void AssertFailed(const char *file, int line, const char *condition)
{
    GetAssertHandler()(file, line, condition);
}

} // namespace qor
