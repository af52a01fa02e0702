#pragma once

#include <cstdlib>
#include <optional>
#include <string>

namespace trobe::test
{
// Sets an environment variable (or removes it, for a null value) for the life of the object,
// then puts back what was there before: the test main's private data folder and prefix, or
// an outer scope's value, survive every test that changes them.
class ScopedEnv
{
public:
    ScopedEnv (const char* variable, const char* value) : name (variable)
    {
        if (const char* old = std::getenv (variable))
            previous = std::string (old);
        set (value);
    }

    ScopedEnv (const char* variable, const std::string& value) : ScopedEnv (variable, value.c_str()) {}

    ~ScopedEnv() { set (previous ? previous->c_str() : nullptr); }

    ScopedEnv (const ScopedEnv&) = delete;
    ScopedEnv& operator= (const ScopedEnv&) = delete;

    void set (const char* value) const
    {
        if (value != nullptr)
            setenv (name.c_str(), value, 1);
        else
            unsetenv (name.c_str());
    }

private:
    std::string name;
    std::optional<std::string> previous;
};
} // namespace trobe::test
