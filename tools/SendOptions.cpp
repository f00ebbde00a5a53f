#include "SendOptions.h"

#include <algorithm>
#include <functional>

namespace tolvane {

namespace {

// Decimal digits only, within [low, high].
bool ParseNumber(const std::string& text, unsigned long long low, unsigned long long high, unsigned long long& value)
{
    if (text.empty() || text.size() > 19)
        return false;
    value = 0;
    for (char c : text) {
        if (c < '0' || c > '9')
            return false;
        value = value * 10 + static_cast<unsigned>(c - '0');
    }
    return value >= low && value <= high;
}

// 0x-prefixed hexadecimal or decimal, 0 to 255.
bool ParseCommand(const std::string& text, std::uint8_t& command)
{
    unsigned long long value = 0;
    if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
        if (text.size() > 4)
            return false;
        for (std::size_t i = 2; i < text.size(); ++i) {
            const char c = text[i];
            unsigned digit = 0;
            if (c >= '0' && c <= '9')
                digit = static_cast<unsigned>(c - '0');
            else if (c >= 'a' && c <= 'f')
                digit = static_cast<unsigned>(c - 'a' + 10);
            else if (c >= 'A' && c <= 'F')
                digit = static_cast<unsigned>(c - 'A' + 10);
            else
                return false;
            value = value * 16 + digit;
        }
    } else if (!ParseNumber(text, 0, 255, value)) {
        return false;
    }
    command = static_cast<std::uint8_t>(value);
    return true;
}

// Four decimal fields 0-255 separated by dots, nothing else.
bool IsDottedQuad(const std::string& text)
{
    std::size_t start = 0;
    for (int field = 0; field < 4; ++field) {
        const std::size_t dot = text.find('.', start);
        const bool last = field == 3;
        if (last != (dot == std::string::npos))
            return false;
        const std::string part = text.substr(start, last ? std::string::npos : dot - start);
        unsigned long long value = 0;
        if (part.size() > 3 || !ParseNumber(part, 0, 255, value))
            return false;
        start = dot + 1;
    }
    return true;
}

} // namespace

ParsedCommandLine ParseSendOptions(const std::vector<std::string>& args)
{
    ParsedCommandLine result;
    SendOptions& o = result.options;
    auto fail = [&result](std::string message) {
        result.ok = false;
        result.error = std::move(message);
        return result;
    };

    std::vector<std::string> positional;
    std::vector<std::string> given; // names of the options with a value
    bool optionsEnded = false;
    for (std::size_t i = 0; i < args.size(); ++i) {
        std::string arg = args[i];
        if (optionsEnded || arg.size() < 2 || arg[0] != '-') {
            positional.push_back(arg);
            continue;
        }
        if (arg == "--") {
            optionsEnded = true;
            continue;
        }
        if (arg == "--help" || arg == "-h") {
            o.help = true;
            continue;
        }
        if (arg == "--bad-checksum") {
            o.badChecksum = true;
            continue;
        }
        if (arg == "--survey") {
            o.survey = true;
            continue;
        }
        if (arg == "--json") {
            o.json = true;
            continue;
        }
        if (arg == "--wake") {
            o.wake = true;
            continue;
        }

        // Options with a value: "--name value" or "--name=value".
        std::string name = arg;
        std::optional<std::string> value;
        if (const std::size_t eq = arg.find('='); eq != std::string::npos) {
            name = arg.substr(0, eq);
            value = arg.substr(eq + 1);
        }
        static const char* const kWithValue[] = {"--port",   "--to",    "--ttl",         "--command", "--payload",
                                                 "--length", "--count", "--interval-ms", "--rate",    "--id",
                                                 "--wait",   "--mac",   "--interface",   "--room",    "--only"};
        bool known = false;
        for (const char* option : kWithValue)
            known = known || name == option;
        if (!known)
            return fail("unknown option " + name);
        if (!value) {
            if (i + 1 >= args.size())
                return fail("option " + name + " needs a value");
            value = args[++i];
        }

        unsigned long long number = 0;
        auto numberIn = [&](unsigned long long low, unsigned long long high) {
            return ParseNumber(*value, low, high, number);
        };
        auto range = [&](unsigned long long low, unsigned long long high) {
            return fail(name + " must be a number from " + std::to_string(low) + " to " + std::to_string(high) +
                        ", not '" + *value + "'");
        };
        if (name == "--port") {
            if (!numberIn(1, 65535))
                return range(1, 65535);
            o.port = static_cast<unsigned>(number);
        } else if (name == "--to") {
            if (!IsDottedQuad(*value))
                return fail("--to needs an IPv4 address like 231.10.5.84, not '" + *value + "'");
            o.to = *value;
        } else if (name == "--ttl") {
            if (!numberIn(0, 255))
                return range(0, 255);
            o.ttl = static_cast<unsigned>(number);
        } else if (name == "--command") {
            if (!ParseCommand(*value, o.command))
                return fail("--command must be 0 to 255, decimal or 0x hexadecimal, not '" + *value + "'");
        } else if (name == "--payload") {
            if (!numberIn(0, kLargestDatagram - 17))
                return range(0, kLargestDatagram - 17);
            o.payload = static_cast<std::size_t>(number);
        } else if (name == "--length") {
            if (!numberIn(0, kLargestDatagram))
                return range(0, kLargestDatagram);
            o.length = static_cast<std::size_t>(number);
        } else if (name == "--count") {
            if (!numberIn(1, 100000000))
                return range(1, 100000000);
            o.count = static_cast<unsigned long>(number);
        } else if (name == "--interval-ms") {
            if (!numberIn(0, 3600000))
                return range(0, 3600000);
            o.intervalMs = static_cast<unsigned long>(number);
        } else if (name == "--rate") {
            if (!numberIn(1, 1000000))
                return range(1, 1000000);
            o.rate = static_cast<unsigned long>(number);
        } else if (name == "--id") {
            if (!IsValidIdentity(*value))
                return fail("--id must be 1 to 10 decimal digits, not '" + *value + "'");
            o.surveyIdentity = *value;
        } else if (name == "--mac") {
            const std::optional<MacAddress> mac = ParseMacAddress(*value);
            if (!mac)
                return fail("--mac needs an adapter's hardware address like 00:1a:2b:3c:4d:5e, not '" + *value + "'");
            o.macs.push_back(*mac);
        } else if (name == "--wait") {
            if (!numberIn(1, 600))
                return range(1, 600);
            o.waitSeconds = static_cast<unsigned long>(number);
            o.waitGiven = true;
        } else if (name == "--interface") {
            if (!IsDottedQuad(*value))
                return fail("--interface needs one of this PC's IPv4 addresses, like 10.0.0.5, not '" + *value + "'");
            o.interfaceAddress = *value;
        } else if (name == "--room") {
            if (value->empty())
                return fail("--room needs a file name");
            o.roomFile = *value;
        } else if (name == "--only") {
            // "--only a,b" or "--only a --only b"
            std::size_t start = 0;
            while (start <= value->size()) {
                const std::size_t comma = std::min(value->find(',', start), value->size());
                const std::string host = value->substr(start, comma - start);
                if (host.empty())
                    return fail("--only needs host names, not '" + *value + "'");
                o.only.push_back(host);
                start = comma + 1;
            }
        }
        given.push_back(name);
    }
    if (o.rate != 0 && o.intervalMs != 0)
        return fail("give --rate or --interval-ms, not both");

    if (o.help) {
        result.ok = true;
        return result;
    }
    // A survey sends its own request: options that shape a frame mean nothing
    // to it, and the ones that read answers mean nothing to a frame.
    static const char* const kFrameOnly[] = {"--command", "--payload",     "--length",
                                             "--count",   "--interval-ms", "--rate"};
    const bool macGiven = !o.macs.empty();
    if (!o.only.empty() && (!o.wake || o.roomFile.empty()))
        return fail("--only goes only with --wake --room FILE");
    if (o.wake) {
        if (o.survey)
            return fail("give --wake or --survey, not both");
        for (const std::string& name : given)
            if (name != "--mac" && name != "--port" && name != "--to" && name != "--ttl" && name != "--interface" &&
                name != "--room" && name != "--only" && name != "--wait")
                return fail(name + " does not go with --wake");
        if (o.badChecksum)
            return fail("--bad-checksum does not go with --wake");
        if (o.waitGiven && o.roomFile.empty())
            return fail("--wait goes with --wake only with --room FILE: the report lists the file's PCs");
        if (o.json && !o.waitGiven)
            return fail("--json goes with --wake only with --wait S: it prints the wake report");
        if (!macGiven && o.roomFile.empty())
            return fail("--wake needs the adapters to wake: --room FILE, or --mac ADDRESS once for each");
        if (!positional.empty())
            return fail("--wake takes no IDENTITY");
        bool portGiven = false;
        bool toGiven = false;
        for (const std::string& name : given) {
            portGiven = portGiven || name == "--port";
            toGiven = toGiven || name == "--to";
        }
        if (!portGiven)
            o.port = kWakePort;
        if (!toGiven)
            o.to.clear(); // every local network's broadcast, out of every interface
        result.ok = true;
        return result;
    }
    if (macGiven)
        return fail("--mac goes only with --wake");
    if (o.survey) {
        for (const char* option : kFrameOnly)
            for (const std::string& name : given)
                if (name == option)
                    return fail(name + " does not go with --survey");
        if (o.badChecksum)
            return fail("--bad-checksum does not go with --survey");
        if (!positional.empty())
            return fail("--survey takes no IDENTITY; give the one to test with --id");
        result.ok = true;
        return result;
    }
    for (const std::string& name : given)
        if (name == "--id" || name == "--wait" || name == "--room")
            return fail(name + " goes only with --survey" + (name == "--id" ? "" : " or --wake"));
    if (o.json)
        return fail("--json goes only with --survey");
    if (positional.empty())
        return fail("missing IDENTITY (1 to 10 decimal digits)");
    if (positional.size() > 1)
        return fail("only one IDENTITY may be given, got '" + positional[1] + "' too");
    if (!IsValidIdentity(positional[0]))
        return fail("IDENTITY must be 1 to 10 decimal digits, not '" + positional[0] + "'");
    o.identity = positional[0];
    result.ok = true;
    return result;
}

FrameLayout ToFrameLayout(const SendOptions& options)
{
    FrameLayout layout;
    layout.identity = options.identity;
    layout.command = options.command;
    layout.payload = options.payload;
    layout.length = options.length;
    layout.badChecksum = options.badChecksum;
    return layout;
}

std::chrono::nanoseconds SendDueTime(const SendOptions& options, unsigned long index)
{
    using std::chrono::nanoseconds;
    if (options.rate != 0)
        return nanoseconds(static_cast<long long>(index) * 1000000000LL / static_cast<long long>(options.rate));
    return std::chrono::milliseconds(static_cast<long long>(index) * static_cast<long long>(options.intervalMs));
}

const char* SendUsage()
{
    return "Usage: tolvane-send [options] IDENTITY\n"
           "       tolvane-send --survey [--port N] [--to ADDRESS] [--id IDENTITY] [--wait S] [--json]\n"
           "                    [--room FILE]\n"
           "       tolvane-send --wake --mac ADDRESS [--mac ADDRESS...] [--port N] [--to ADDRESS]\n"
           "       tolvane-send --wake --room FILE [--only HOST...] [--wait S] [--json]\n"
           "Sends the shutdown frame of a central-control unit with the given identity\n"
           "(1 to 10 decimal digits) and prints the bytes sent as hex.\n"
           "\n"
           "Options:\n"
           "  --port N          UDP port, 1-65535 (default 8001)\n"
           "  --to ADDRESS      multicast group or unicast IPv4 address (default 231.10.5.84)\n"
           "  --ttl N           time to live, 0-255 (default 1: stays in the local network)\n"
           "  --command C       command code, decimal or 0x hex, 0-255 (default 0x24, shutdown)\n"
           "  --bad-checksum    store a wrong checksum\n"
           "  --payload N       N extra bytes between the identity and the checksum\n"
           "  --length N        total datagram length, 0-65507, also under 17 (a cut frame)\n"
           "                    or over 1024 (too large for the agent); overrides --payload\n"
           "  --count N         send the frame N times (default 1)\n"
           "  --interval-ms N   pause between copies in milliseconds (default 0)\n"
           "  --rate N          send the copies at N per second, 1-1000000 (instead of --interval-ms)\n"
           "  --interface ADDRESS  send only from this local address's interface (default: a\n"
           "                    multicast goes out of every interface that is up and can multicast)\n"
           "  --help            show this text\n"
           "\n"
           "Survey (asks every agent in the room instead of sending a frame):\n"
           "  --survey          send a survey request three times, list the answers by address\n"
           "  --id IDENTITY     say whether each agent would obey this identity, and why not\n"
           "  --wait S          collect answers for S seconds, 1-600 (default 2)\n"
           "  --json            print the answers as one JSON object\n"
           "  --room FILE       merge the answers into this room file (JSON; created if missing):\n"
           "                    each PC's names, addresses, adapters and wake readiness, and when it\n"
           "                    was last seen; a PC that did not answer keeps its entry\n"
           "\n"
           "Wake (switches PCs on whose adapters wait for a wake-up packet):\n"
           "  --wake            send each adapter's wake-up packet three times, to the broadcast\n"
           "                    address of every local IPv4 network and to 255.255.255.255, out of\n"
           "                    every interface that is up (port 9 unless --port says otherwise)\n"
           "  --mac ADDRESS     an adapter to wake, like 00:1a:2b:3c:4d:5e; give it once for each\n"
           "  --to ADDRESS      send only to this address (e.g. another subnet's broadcast address)\n"
           "  --room FILE       wake every adapter of every PC in this room file\n"
           "  --only HOST       wake only these PCs of the room file (repeat, or HOST,HOST)\n"
           "  --wait S          then survey for S seconds and report which PCs came back and which\n"
           "                    did not, with their last-known wake readiness (--json: as JSON)\n"
           "\n"
           "Exit status: 0 sent (or surveyed, whatever the answers), 1 sending failed, 2 bad arguments.\n";
}

} // namespace tolvane
