#pragma once
// The fixture files of these tests (tests/ecu/data) and whole-file reads.
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

// The compiler may name this file relative to the build folder (a compiler cache rewrites
// absolute paths), while the tests run in a folder below it: a relative name is looked up from
// the working folder and each folder above it.
inline std::filesystem::path TestDataDir() {
    namespace fs = std::filesystem;
    const fs::path data = fs::path(__FILE__).parent_path() / "data";
    if (data.is_absolute())
        return data;
    std::error_code ec;
    for (fs::path base = fs::current_path(ec); !base.empty(); base = base.parent_path()) {
        if (fs::is_directory(base / data, ec))
            return fs::weakly_canonical(base / data, ec);
        if (base == base.parent_path())
            break;
    }
    return data;
}

inline std::string ReadWholeFile(const std::filesystem::path& p) {
    std::ifstream f(p, std::ios::binary);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
}
