// Bench driver: loads an archiver module by its full path as the program does
// (dlopen, function looked up by name) and runs its test command over every
// archive named in a list file, in one process.
//   driver <module path> <Main export> <list file> [repeat]
#include <dlfcn.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

using MainFn = int32_t (*)(int32_t, const char*, char*, int32_t);

int main(int argc, char** argv) {
    if (argc < 4) {
        std::fprintf(stderr, "usage: %s <module> <Main export> <list file> [repeat]\n", argv[0]);
        return 2;
    }
    void* handle = ::dlopen(argv[1], RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) {
        std::fprintf(stderr, "cannot load %s: %s\n", argv[1], ::dlerror());
        return 2;
    }
    auto fn = reinterpret_cast<MainFn>(::dlsym(handle, argv[2]));
    if (fn == nullptr) {
        std::fprintf(stderr, "no %s in %s\n", argv[2], argv[1]);
        return 2;
    }
    std::vector<std::string> files;
    std::ifstream list(argv[3]);
    for (std::string line; std::getline(list, line);) {
        if (!line.empty()) files.push_back(line);
    }
    const int repeat = argc > 4 ? std::stoi(argv[4]) : 1;
    std::vector<char> out(2048);
    int failed = 0;
    const auto start = std::chrono::steady_clock::now();
    for (int r = 0; r < repeat; ++r) {
        for (const std::string& f : files) {
            const std::string command = "-t \"" + f + "\"";
            if (fn(0, command.c_str(), out.data(), static_cast<int32_t>(out.size())) != 0) ++failed;
        }
    }
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::printf("%.6f %d\n", seconds / repeat, failed);
    return 0;
}
