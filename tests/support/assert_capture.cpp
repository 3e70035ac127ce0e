/*
 * Turns program assertions into test failures, or into a list of reports while a capture is alive.
 * AssertCapture empties the list, installs Record as the handler, and puts the previous handler
 * back when destroyed. The list is shared by the whole file and is touched only under the lock, so
 * assertions may come from several threads.
 */
#include "support/assert_capture.h"

#include <gtest/gtest.h>
#include <mutex>

namespace qortest {

namespace {
std::mutex s_lock;
std::vector<AssertCapture::Report> s_reports;

void Record(const char *file, int line, const char *condition)
{
    char stem[128];
    std::lock_guard<std::mutex> lk(s_lock);
    // A null condition becomes empty text, as a std::string cannot be built from null.
    s_reports.push_back({qor::SourceStem(file, stem, sizeof(stem)), line, condition ? condition : ""});
}
} // namespace

void AssertToFailure(const char *file, int line, const char *condition)
{
    char stem[128];
    ADD_FAILURE() << "program assertion " << qor::SourceStem(file, stem, sizeof(stem)) << ":" << line << ": "
                  << condition;
}

AssertCapture::AssertCapture()
{
    std::lock_guard<std::mutex> lk(s_lock);
    s_reports.clear();
    m_previous = qor::SetAssertHandler(&Record);
}

AssertCapture::~AssertCapture()
{
    qor::SetAssertHandler(m_previous);
}

size_t AssertCapture::Count() const
{
    std::lock_guard<std::mutex> lk(s_lock);
    return s_reports.size();
}

std::vector<AssertCapture::Report> AssertCapture::Reports() const
{
    std::lock_guard<std::mutex> lk(s_lock);
    return s_reports;
}

bool AssertCapture::Saw(const std::string &condition) const
{
    std::lock_guard<std::mutex> lk(s_lock);
    for (const auto &r : s_reports)
        if (r.condition == condition)
            return true;
    return false;
}

} // namespace qortest
