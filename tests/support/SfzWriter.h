#pragma once

// Writes small SFZ instruments for the instrument tests.

#include <cstdio>
#include <string>

namespace sfzwriter
{
inline bool writeText(const std::string& path, const std::string& text)
{
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (f == nullptr)
        return false;
    const bool ok = std::fwrite(text.data(), 1, text.size(), f) == text.size();
    return std::fclose(f) == 0 && ok;
}

// One "<region>" line with the given opcodes.
inline std::string region(const std::string& opcodes)
{
    return "<region> " + opcodes + "\n";
}
} // namespace sfzwriter
