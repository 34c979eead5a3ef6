// The argument and environment arrays exec takes, pointing into owned strings.
#pragma once

#include <string>
#include <vector>

namespace loxo::test {

// Pointers to each string's characters, then the terminating null.
inline std::vector<char*> pointers(std::vector<std::string>& strings) {
    std::vector<char*> out;
    for (auto& s : strings) out.push_back(s.data());
    out.push_back(nullptr);
    return out;
}

}  // namespace loxo::test
