// Tests one archive through a module loaded as the program loads it (dlopen by
// full path, Main looked up by name), so a run of this process is what one
// check costs. Prints the module's result code; exits 0 when it is 0.
//   bench_formats_driver MODULE MAIN-EXPORT "COMMAND" ARCHIVE
#include <dlfcn.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

using MainFn = int32_t (*)(int32_t, const char*, char*, int32_t);

int main(int argc, char** argv) {
    if (argc != 5) {
        std::fprintf(stderr, "usage: %s MODULE MAIN-EXPORT COMMAND ARCHIVE\n", argv[0]);
        return 2;
    }
    void* module = ::dlopen(argv[1], RTLD_NOW | RTLD_LOCAL);
    if (module == nullptr) {
        std::fprintf(stderr, "cannot load %s: %s\n", argv[1], ::dlerror());
        return 2;
    }
    auto fn = reinterpret_cast<MainFn>(::dlsym(module, argv[2]));
    if (fn == nullptr) {
        std::fprintf(stderr, "no %s in %s\n", argv[2], argv[1]);
        return 2;
    }
    const std::string command = std::string(argv[3]) + " \"" + argv[4] + "\"";
    std::vector<char> out(4096);
    const int32_t code = fn(0, command.c_str(), out.data(), static_cast<int32_t>(out.size()));
    std::printf("%d\n", code);
    return code == 0 ? 0 : 1;
}
