// Random text through the room file's reader. Besides the sanitizers'
// findings: a file that reads must write back as text that reads again to
// the same file, so a survey's save never makes a file the next run refuses.
#include "RoomFile.h"

#include <cstdint>
#include <cstdlib>
#include <string>

using namespace tolvane;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string text(reinterpret_cast<const char*>(data), size);
    Room room;
    std::string error;
    if (!ParseRoom(text, room, error)) {
        if (error.empty() || !room.pcs.empty())
            std::abort();
        return 0;
    }
    const std::string written = FormatRoom(room);
    Room again;
    if (!ParseRoom(written, again, error) || FormatRoom(again) != written)
        std::abort();
    return 0;
}
