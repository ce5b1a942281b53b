#pragma once

#include <functional>
#include <string>

namespace quorvel::testsupport {

// The message of the exception the call throws; empty when it throws none.
inline std::string ErrorText(const std::function<void()> &call)
{
    try {
        call();
    } catch (const std::exception &e) {
        return e.what();
    }
    return {};
}

}  // namespace quorvel::testsupport
