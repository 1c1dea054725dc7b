// Tests archives through UNLHA32.DLL loaded as the program loads it (dlopen by
// full path, Main with the default test command), all in one process.
// Usage: bench_lzh_driver [-v] MODULE ARCHIVE...  Prints archives, bytes and seconds.
#include <dlfcn.h>
#include <sys/stat.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

using MainFn = int32_t (*)(int32_t, const char*, char*, int32_t);

int main(int argc, char** argv) {
    int first = 1;
    bool verbose = false;
    if (argc > 1 && std::strcmp(argv[1], "-v") == 0) {
        verbose = true;
        ++first;
    }
    if (argc - first < 2) {
        std::fprintf(stderr, "usage: %s [-v] MODULE ARCHIVE...\n", argv[0]);
        return 2;
    }
    void* module = dlopen(argv[first], RTLD_NOW | RTLD_LOCAL);
    if (module == nullptr) {
        std::fprintf(stderr, "cannot load %s: %s\n", argv[first], dlerror());
        return 2;
    }
    auto mainFn = reinterpret_cast<MainFn>(dlsym(module, "Unlha"));
    if (mainFn == nullptr) {
        std::fprintf(stderr, "no Unlha in %s\n", argv[first]);
        return 2;
    }
    std::vector<char> output(2048);
    uint64_t bytes = 0;
    int failed = 0;
    const auto start = std::chrono::steady_clock::now();
    for (int i = first + 1; i < argc; ++i) {
        const std::string command = std::string("t -+ -y1 -gm1 \"") + argv[i] + "\"";
        const int32_t code = mainFn(0, command.c_str(), output.data(), static_cast<int32_t>(output.size()));
        struct stat st {};
        if (::stat(argv[i], &st) == 0) bytes += static_cast<uint64_t>(st.st_size);
        if (code != 0) ++failed;
        if (verbose) std::printf("%d %s\n%s", code, argv[i], output.data());
    }
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::printf("archives %d failed %d bytes %llu seconds %.6f\n", argc - first - 1, failed,
                static_cast<unsigned long long>(bytes), seconds);
    return 0;
}
