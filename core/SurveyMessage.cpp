#include "SurveyMessage.h"

#include "FrameBuilder.h"

#include <cstring>

namespace tolvane {

namespace {

constexpr std::uint8_t kMagic[4] = {'T', 'V', 'S', 'Y'};
constexpr std::uint8_t kKindRequest = 'Q';
constexpr std::uint8_t kKindAnswer = 'A';

constexpr std::size_t kNonceAt = 8;
constexpr std::size_t kIdentityLengthAt = 16;
constexpr std::size_t kIdentityAt = 17;
constexpr std::size_t kIdentityMax = 10;

constexpr std::size_t kPlatformAt = 16;
constexpr std::size_t kRoleAt = 17;
constexpr std::size_t kListeningAt = 18;
constexpr std::size_t kBoundAt = 19;
constexpr std::size_t kObeyAt = 20;
constexpr std::size_t kAtOnceAt = 21;
constexpr std::size_t kTrayAt = 22;
constexpr std::size_t kOutcomeAt = 23;
constexpr std::size_t kLastTimeAt = 24;
constexpr std::size_t kUptimeAt = 32;
constexpr std::size_t kAddressCountAt = 36;
constexpr std::size_t kAddressesAt = 40;
constexpr std::size_t kVersionAt = 72;
constexpr std::size_t kHostAt = 104;
constexpr std::size_t kAnswerEnd = kHostAt + kSurveyHostField; // 168
constexpr std::size_t kFastStartupAt = 168;
constexpr std::size_t kWakeSettingAt = 169;
constexpr std::size_t kAdaptersAt = 176;
constexpr std::size_t kAdapterSize = 24;
constexpr std::size_t kAdapterMacAt = 0;
constexpr std::size_t kAdapterWakeAt = 6;
constexpr std::size_t kAdapterReasonAt = 7;
constexpr std::size_t kAdapterNameAt = 8;
constexpr std::size_t kAdaptersEnd = kAdaptersAt + kSurveyMaxAddresses * kAdapterSize; // 368
static_assert(kAdaptersEnd < kSurveyForm2Size - 2, "the adapters end before the guard");

std::size_t GuardAt(std::size_t size)
{
    return size - 2;
}

// One more than the frame checksum would be, so no form passes as a frame.
std::uint8_t Guard(const std::vector<std::uint8_t>& bytes)
{
    std::uint8_t sum = 1;
    for (std::size_t i = 4; i < GuardAt(bytes.size()); ++i)
        sum = static_cast<std::uint8_t>(sum + bytes[i]);
    return sum;
}

// Anything but version 1 is sent as the latest.
std::uint8_t KnownForm(std::uint8_t form)
{
    return form == kSurveyForm1 ? kSurveyForm1 : kSurveyFormLatest;
}

std::vector<std::uint8_t> Start(std::uint8_t kind, std::uint8_t form, const SurveyNonce& nonce)
{
    std::vector<std::uint8_t> bytes(SurveyFormSize(form), 0);
    std::memcpy(bytes.data(), kMagic, sizeof kMagic);
    bytes[4] = kind;
    bytes[5] = KnownForm(form);
    std::memcpy(bytes.data() + kNonceAt, nonce.data(), nonce.size());
    return bytes;
}

void Seal(std::vector<std::uint8_t>& bytes)
{
    bytes[GuardAt(bytes.size())] = Guard(bytes);
}

// Magic, kind, a known version whose size the datagram has, reserved bytes,
// guard and last byte of one form.
bool Frame(const std::uint8_t* data, std::size_t size, std::uint8_t kind, std::vector<std::uint8_t>& bytes)
{
    if (data == nullptr || size < kSurveyForm1Size)
        return false;
    const std::uint8_t form = data[5];
    if ((form != kSurveyForm1 && form != kSurveyForm2) || size != SurveyFormSize(form))
        return false;
    bytes.assign(data, data + size);
    return std::memcmp(data, kMagic, sizeof kMagic) == 0 && data[4] == kind && data[6] == 0 && data[7] == 0 &&
           data[GuardAt(size)] == Guard(bytes) && data[size - 1] == 0;
}

bool AllZero(const std::uint8_t* data, std::size_t from, std::size_t to)
{
    for (std::size_t i = from; i < to; ++i)
        if (data[i] != 0)
            return false;
    return true;
}

// A text field: its bytes up to the first zero, and only zeros after it.
bool ReadText(const std::uint8_t* data, std::size_t at, std::size_t width, std::string& text)
{
    std::size_t length = 0;
    while (length < width && data[at + length] != 0)
        ++length;
    text.assign(reinterpret_cast<const char*>(data + at), length);
    return AllZero(data, at + length, at + width);
}

// Cut at a zero byte or at the room's end, never inside a UTF-8 character.
void WriteText(std::vector<std::uint8_t>& bytes, std::size_t at, std::size_t width, const std::string& text)
{
    std::size_t length = 0;
    while (length < text.size() && length < width && text[length] != '\0')
        ++length;
    if (length < text.size() && length == width)
        while (length > 0 && (static_cast<std::uint8_t>(text[length]) & 0xC0) == 0x80)
            --length;
    std::memcpy(bytes.data() + at, text.data(), length);
}

void WriteNumber(std::vector<std::uint8_t>& bytes, std::size_t at, std::uint64_t value, std::size_t width)
{
    for (std::size_t i = 0; i < width; ++i)
        bytes[at + i] = static_cast<std::uint8_t>(value >> (8 * i));
}

std::uint64_t ReadNumber(const std::uint8_t* data, std::size_t at, std::size_t width)
{
    std::uint64_t value = 0;
    for (std::size_t i = width; i-- > 0;)
        value = value << 8 | data[at + i];
    return value;
}

bool IsFlag(std::uint8_t value)
{
    return value <= 1;
}

void WriteAdapters(std::vector<std::uint8_t>& bytes, const SurveyAnswer& answer, std::size_t count)
{
    bytes[kFastStartupAt] = static_cast<std::uint8_t>(answer.fastStartup);
    bytes[kWakeSettingAt] = static_cast<std::uint8_t>(answer.wakeSetting);
    for (std::size_t i = 0; i < count && i < answer.adapters.size(); ++i) {
        const SurveyAdapter& adapter = answer.adapters[i];
        const std::size_t at = kAdaptersAt + i * kAdapterSize;
        std::memcpy(bytes.data() + at + kAdapterMacAt, adapter.mac.data(), adapter.mac.size());
        bytes[at + kAdapterWakeAt] = static_cast<std::uint8_t>(adapter.wake);
        bytes[at + kAdapterReasonAt] = adapter.reason;
        WriteText(bytes, at + kAdapterNameAt, kSurveyAdapterNameField, adapter.name);
    }
}

// The version 2 part after the host name; false when any of it is malformed.
bool ReadAdapters(const std::uint8_t* data, std::size_t count, SurveyAnswer& answer)
{
    const std::uint8_t fastStartup = data[kFastStartupAt];
    const std::uint8_t wakeSetting = data[kWakeSettingAt];
    if (fastStartup > 2 || wakeSetting > 2 || !AllZero(data, kWakeSettingAt + 1, kAdaptersAt) ||
        !AllZero(data, kAdaptersAt + count * kAdapterSize, GuardAt(kSurveyForm2Size)))
        return false;
    answer.fastStartup = static_cast<SurveyToggle>(fastStartup);
    answer.wakeSetting = static_cast<SurveyToggle>(wakeSetting);
    for (std::size_t i = 0; i < count; ++i) {
        const std::size_t at = kAdaptersAt + i * kAdapterSize;
        SurveyAdapter& adapter = answer.adapters[i];
        if (data[at + kAdapterWakeAt] > static_cast<std::uint8_t>(SurveyWake::Unsupported) ||
            !ReadText(data, at + kAdapterNameAt, kSurveyAdapterNameField, adapter.name))
            return false;
        std::memcpy(adapter.mac.data(), data + at + kAdapterMacAt, adapter.mac.size());
        adapter.wake = static_cast<SurveyWake>(data[at + kAdapterWakeAt]);
        adapter.reason = data[at + kAdapterReasonAt];
    }
    return true;
}

} // namespace

std::size_t SurveyFormSize(std::uint8_t form)
{
    return form == kSurveyForm1 ? kSurveyForm1Size : kSurveyForm2Size;
}

std::vector<std::uint8_t> EncodeSurveyRequest(const SurveyRequest& request)
{
    std::vector<std::uint8_t> bytes = Start(kKindRequest, request.form, request.nonce);
    if (IsValidIdentity(request.identity)) {
        bytes[kIdentityLengthAt] = static_cast<std::uint8_t>(request.identity.size());
        std::memcpy(bytes.data() + kIdentityAt, request.identity.data(), request.identity.size());
    }
    Seal(bytes);
    return bytes;
}

std::vector<std::vector<std::uint8_t>> EncodeSurveyRequests(const SurveyRequest& request)
{
    std::vector<std::vector<std::uint8_t>> forms;
    for (const std::uint8_t form : {kSurveyForm2, kSurveyForm1}) {
        SurveyRequest copy = request;
        copy.form = form;
        forms.push_back(EncodeSurveyRequest(copy));
    }
    return forms;
}

bool DecodeSurveyRequest(const std::uint8_t* data, std::size_t size, SurveyRequest& request)
{
    std::vector<std::uint8_t> bytes;
    if (!Frame(data, size, kKindRequest, bytes))
        return false;
    const std::size_t length = data[kIdentityLengthAt];
    if (length > kIdentityMax || !AllZero(data, kIdentityAt + length, GuardAt(size)))
        return false;
    std::string identity(reinterpret_cast<const char*>(data + kIdentityAt), length);
    if (length > 0 && !IsValidIdentity(identity))
        return false;
    std::memcpy(request.nonce.data(), data + kNonceAt, request.nonce.size());
    request.identity = std::move(identity);
    request.form = data[5];
    return true;
}

std::vector<std::uint8_t> EncodeSurveyAnswer(const SurveyAnswer& answer)
{
    std::vector<std::uint8_t> bytes = Start(kKindAnswer, answer.form, answer.nonce);
    bytes[kPlatformAt] = static_cast<std::uint8_t>(answer.platform);
    bytes[kRoleAt] = static_cast<std::uint8_t>(answer.role);
    bytes[kListeningAt] = answer.listening ? 1 : 0;
    bytes[kBoundAt] = answer.bound ? 1 : 0;
    bytes[kObeyAt] = static_cast<std::uint8_t>(answer.obey);
    bytes[kAtOnceAt] = answer.atOnce ? 1 : 0;
    bytes[kTrayAt] = static_cast<std::uint8_t>(answer.tray);
    bytes[kOutcomeAt] = static_cast<std::uint8_t>(answer.lastOutcome);
    WriteNumber(bytes, kLastTimeAt, static_cast<std::uint64_t>(answer.lastTime), 8);
    WriteNumber(bytes, kUptimeAt, answer.uptimeSeconds, 4);
    const std::size_t count =
        answer.addresses.size() < kSurveyMaxAddresses ? answer.addresses.size() : kSurveyMaxAddresses;
    bytes[kAddressCountAt] = static_cast<std::uint8_t>(count);
    for (std::size_t i = 0; i < count; ++i)
        std::memcpy(bytes.data() + kAddressesAt + 4 * i, &answer.addresses[i], 4);
    WriteText(bytes, kVersionAt, kSurveyVersionField, answer.version);
    WriteText(bytes, kHostAt, kSurveyHostField, answer.host);
    if (bytes[5] != kSurveyForm1)
        WriteAdapters(bytes, answer, count);
    Seal(bytes);
    return bytes;
}

bool DecodeSurveyAnswer(const std::uint8_t* data, std::size_t size, SurveyAnswer& answer)
{
    std::vector<std::uint8_t> bytes;
    if (!Frame(data, size, kKindAnswer, bytes))
        return false;
    const std::uint8_t platform = data[kPlatformAt];
    const std::uint8_t role = data[kRoleAt];
    const std::size_t count = data[kAddressCountAt];
    if (platform < 1 || platform > 2 || role < 1 || role > 2 || !IsFlag(data[kListeningAt]) ||
        !IsFlag(data[kBoundAt]) || data[kObeyAt] > 4 || !IsFlag(data[kAtOnceAt]) || data[kTrayAt] > 2 ||
        data[kOutcomeAt] > static_cast<std::uint8_t>(SurveyOutcome::NotPoweredOff) || count > kSurveyMaxAddresses ||
        !AllZero(data, kAddressCountAt + 1, kAddressesAt) || !AllZero(data, kAddressesAt + 4 * count, kVersionAt) ||
        (data[5] == kSurveyForm1 && !AllZero(data, kAnswerEnd, GuardAt(size))))
        return false;
    SurveyAnswer decoded;
    decoded.form = data[5];
    decoded.adapters.resize(count);
    if (decoded.form != kSurveyForm1 && !ReadAdapters(data, count, decoded))
        return false;
    if (!ReadText(data, kVersionAt, kSurveyVersionField, decoded.version) ||
        !ReadText(data, kHostAt, kSurveyHostField, decoded.host))
        return false;
    std::memcpy(decoded.nonce.data(), data + kNonceAt, decoded.nonce.size());
    decoded.platform = static_cast<SurveyPlatform>(platform);
    decoded.role = static_cast<SurveyRole>(role);
    decoded.listening = data[kListeningAt] == 1;
    decoded.bound = data[kBoundAt] == 1;
    decoded.obey = static_cast<SurveyObey>(data[kObeyAt]);
    decoded.atOnce = data[kAtOnceAt] == 1;
    decoded.tray = static_cast<SurveyTray>(data[kTrayAt]);
    decoded.lastOutcome = static_cast<SurveyOutcome>(data[kOutcomeAt]);
    decoded.lastTime = static_cast<std::int64_t>(ReadNumber(data, kLastTimeAt, 8));
    decoded.uptimeSeconds = static_cast<std::uint32_t>(ReadNumber(data, kUptimeAt, 4));
    for (std::size_t i = 0; i < count; ++i) {
        std::uint32_t address = 0;
        std::memcpy(&address, data + kAddressesAt + 4 * i, 4);
        decoded.addresses.push_back(address);
    }
    answer = std::move(decoded);
    return true;
}

} // namespace tolvane
