// The program's assertions fail the test unless a test says it expects them.
#pragma once

#include <string>
#include <vector>

#include "core/qor_assert.h"

namespace qortest {

void AssertToFailure(const char *file, int line, const char *condition);

// While alive, program assertions are recorded instead of failing the test.
class AssertCapture
{
public:
    struct Report
    {
        std::string file; // stem, as the report names it
        int line;
        std::string condition;
    };

    AssertCapture();
    ~AssertCapture();
    AssertCapture(const AssertCapture &) = delete;
    AssertCapture &operator=(const AssertCapture &) = delete;

    size_t Count() const;
    std::vector<Report> Reports() const;
    bool Saw(const std::string &condition) const;

private:
    qor::AssertHandler m_previous;
};

} // namespace qortest
