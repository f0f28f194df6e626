// The one exception type of the Alembic reader and writer. Every failure (a file that cannot be
// read, a damaged or forged archive, a request outside what the archive holds) throws it, so a
// caller that catches std::exception catches them all.
#pragma once

#include <stdexcept>
#include <string>

namespace kxabc {

class Exception : public std::runtime_error {
public:
    explicit Exception(const std::string& message) : std::runtime_error(message) {}
};

[[noreturn]] inline void fail(const std::string& message) { throw Exception(message); }

}  // namespace kxabc
