// The settings file is read fresh on every call and written through at
// once; these show what that costs on a settings file of realistic size.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>

#include "map.h"

namespace {

// options, a few mappings, one with the full 100-key macro; removed at exit.
std::string SettingsFile() {
    char dir[] = "/tmp/tolvan-bench-XXXXXX";
    if (!mkdtemp(dir)) std::abort();
    static struct Cleanup {
        std::string dir;
        ~Cleanup() { std::filesystem::remove_all(dir); }
    } cleanup{dir};
    setenv("XDG_CONFIG_HOME", dir, 1);
    std::string path = std::string(dir) + "/tolvan.ini";
    std::ofstream out(path);
    out << "[options]\nBaud=9600\nParity=NONE\nDataBits=8\nStopBits=1\nXonXoff=OFF\nCtsRts=OFF\nPort=1\n"
           "CurrentConfig=big\n";
    for (int m = 0; m < 10; ++m) out << "\n[map" << m << "]\nNumericOnly=OFF\nCR=TAB\nEND0=DOWN\n";
    out << "\n[big]\nNumericOnly=ON\nCR=CR\n";
    for (int i = 0; i < 100; ++i) out << "END" << i << "=HOME\n";
    return path;
}

void BM_LoadGlobalsFromIni(benchmark::State& state) {
    static const std::string path = SettingsFile();
    std::strcpy(Ini.szFileName, path.c_str());
    for (auto _ : state) {
        LoadGlobalsFromIni();
        benchmark::DoNotOptimize(iGlobalEndCnt);
    }
}
BENCHMARK(BM_LoadGlobalsFromIni)->Unit(benchmark::kMillisecond);

// One key, as the Communications dialog writes seven of them.
void BM_WriteOneKey(benchmark::State& state) {
    static const std::string path = SettingsFile();
    int i = 0;
    for (auto _ : state) {
        WritePrivateProfileString("options", "Baud", (i++ & 1) ? "1200" : "9600", path.c_str());
    }
}
BENCHMARK(BM_WriteOneKey)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
