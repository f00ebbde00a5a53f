// Prints how long tolvane-send takes to read (or refuse) large and hostile
// room files, and the peak memory it needs for each; every file is read in
// a child process of its own, so each peak is that file's. --short uses
// files a tenth of the size, so that the test command sees it run.
#include "RoomFile.h"

#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace tolvane;

namespace {

std::string Pcs(std::size_t count)
{
    std::string text = "{\"format\": \"tolvane-room\", \"version\": 1, \"pcs\": [";
    for (std::size_t i = 0; i < count; ++i)
        text += std::string(i ? "," : "") + "\n    {\"host\": \"pc-" + std::to_string(i) +
                "\", \"addresses\": [\"10.1." + std::to_string(i / 250) + "." + std::to_string(i % 250 + 1) +
                "\"], \"macs\": [\"02:00:00:00:00:11\"],\n     \"platform\": \"linux\", \"role\": \"service\", "
                "\"version\": \"1.4.0\",\n     \"wake\": {\"state\": \"ready\", \"adapter\": \"eth0\", \"reason\": "
                "\"\", \"since\": \"2026-12-15T17:02:11Z\"},\n     \"last_seen\": \"2026-12-15T17:02:11Z\"}";
    return text + "\n  ]\n}\n";
}

std::string Members(std::size_t count)
{
    std::string text = "{";
    for (std::size_t i = 0; i < count; ++i)
        text += "\"m" + std::to_string(i) + "\": 0, ";
    return text + "\"m" + std::to_string(count - 1) + "\": 1}";
}

std::string LongArray(std::size_t bytes)
{
    std::string text = "{\"format\": \"tolvane-room\", \"version\": 1, \"pcs\": [0";
    text.reserve(bytes + 2);
    while (text.size() < bytes)
        text += ",0";
    return text + "]}";
}

// Reads the file in a child: its verdict, time and peak memory.
void Measure(const char* name, const std::string& path)
{
    std::fflush(stdout);
    const auto start = std::chrono::steady_clock::now();
    const pid_t child = ::fork();
    if (child == 0) {
        Room room;
        bool exists = false;
        std::string error;
        const bool read = LoadRoom(path, room, exists, error);
        std::printf("%-34s %s\n", name,
                    read ? ("read, " + std::to_string(room.pcs.size()) + " PCs").c_str()
                         : error.substr(error.find(": ") + 2, 70).c_str());
        std::fflush(stdout);
        ::_exit(0);
    }
    int status = 0;
    rusage usage{};
    ::wait4(child, &status, 0, &usage);
    const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
    std::printf("%-34s %.3f s, peak %ld MB%s\n", "", elapsed.count(), usage.ru_maxrss / 1024,
                WIFEXITED(status) && WEXITSTATUS(status) == 0 ? "" : ", crashed");
}

} // namespace

int main(int argc, char** argv)
{
    const bool quick = argc > 1 && std::strcmp(argv[1], "--short") == 0;
    if (argc > 1 && !quick) {
        std::fprintf(stderr, "usage: room_file_bench [--short]\n");
        return 2;
    }
    const std::size_t scale = quick ? 10 : 1;
    const std::filesystem::path folder =
        std::filesystem::temp_directory_path() / ("tolvane-room-bench-" + std::to_string(::getpid()));
    std::filesystem::create_directories(folder);
    // Each text is made and written before its child starts, and freed, so
    // that the child's peak is its own.
    struct Case {
        std::string name;
        std::function<std::string()> text;
    } cases[] = {
        {"campus of " + std::to_string(20000 / scale) + " PCs", [scale] { return Pcs(20000 / scale); }},
        {std::to_string(40000 / scale) + " PCs", [scale] { return Pcs(40000 / scale); }},
        {"object of " + std::to_string(160000 / scale) + " members", [scale] { return Members(160000 / scale); }},
        {std::to_string(100 / scale) + " MB of one long list", [scale] { return LongArray(100'000'000 / scale); }},
    };
    const std::string path = (folder / "room.json").string();
    for (const Case& c : cases) {
        std::ofstream(path, std::ios::binary) << c.text();
        Measure(c.name.c_str(), path);
    }
    std::filesystem::remove_all(folder);
    return 0;
}
