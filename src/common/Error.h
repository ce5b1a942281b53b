#pragma once

#include <QString>

#include <stdexcept>
#include <string>

namespace quorvel::common {

// Base of the library's errors: a message for the user or the log, kept as UTF-8 in what().
class Error : public std::runtime_error
{
public:
    explicit Error(const QString &message) : std::runtime_error(message.toStdString()) {}
    explicit Error(const std::string &message) : std::runtime_error(message) {}
    explicit Error(const char *message) : std::runtime_error(message) {}
    QString message() const { return QString::fromUtf8(what()); }
};

}  // namespace quorvel::common
