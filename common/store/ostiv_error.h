#pragma once

#include <stdexcept>
#include <string>

namespace ostiv {

// The system's one error type: carries the German text shown to people or logged.
class TOstivError : public std::runtime_error
{
public:
    explicit TOstivError(const std::string& message) : std::runtime_error(message) {}
};

} // namespace ostiv
