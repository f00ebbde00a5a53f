#include "FrameBuilder.h"
#include "FrameCheck.h"
#include "SurveyMessage.h"

#include <gtest/gtest.h>

#include <functional>
#include <random>
#include <string>
#include <vector>

using namespace tolvane;

namespace {

SurveyNonce NonceOf(std::uint64_t value)
{
    SurveyNonce nonce{};
    for (std::size_t i = 0; i < nonce.size(); ++i)
        nonce[i] = static_cast<std::uint8_t>(value >> (8 * i));
    return nonce;
}

SurveyAnswer FullAnswer()
{
    SurveyAnswer answer;
    answer.nonce = NonceOf(0x0102030405060708);
    answer.platform = SurveyPlatform::Linux;
    answer.role = SurveyRole::Service;
    answer.listening = true;
    answer.bound = true;
    answer.obey = SurveyObey::ConsentOff;
    answer.atOnce = true;
    answer.tray = SurveyTray::Absent;
    answer.lastOutcome = SurveyOutcome::Cancelled;
    answer.lastTime = 1765800000;
    answer.uptimeSeconds = 0xFEDCBA98;
    answer.addresses = {0x0100000A, 0x0200000A};
    answer.version = "1.4.2";
    answer.host = "\xE6\x95\x99\xE5\xAE\xA4-pc-07"; // 教室-pc-07
    return answer;
}

// Settings under which the frame checks go as far as they can: any frame
// whose checksum is right is refused only by its command or identity.
std::string ObeyingSetting(SettingKey key)
{
    return key == SettingKey::Enable ? "1" : "";
}

bool DecodesAsRequest(const std::vector<std::uint8_t>& bytes)
{
    SurveyRequest request;
    return DecodeSurveyRequest(bytes.data(), bytes.size(), request);
}

bool DecodesAsAnswer(const std::vector<std::uint8_t>& bytes)
{
    SurveyAnswer answer;
    return DecodeSurveyAnswer(bytes.data(), bytes.size(), answer);
}

// Sets the guard byte to what the changed bytes need, so a test reaches the
// check after it.
void Reseal(std::vector<std::uint8_t>& bytes)
{
    std::uint8_t sum = 1;
    for (std::size_t i = 4; i < kSurveyAnswerSize - 2; ++i)
        sum = static_cast<std::uint8_t>(sum + bytes[i]);
    bytes[kSurveyAnswerSize - 2] = sum;
}

} // namespace

TEST(SurveyMessage, RequestBytesAndRoundTrip)
{
    const std::vector<std::uint8_t> bytes = EncodeSurveyRequest({NonceOf(0x1122334455667788), "12345"});
    ASSERT_EQ(bytes.size(), kSurveyRequestSize);
    EXPECT_EQ(std::string(bytes.begin(), bytes.begin() + 6), std::string("TVSYQ\x01"));
    EXPECT_EQ(bytes[8], 0x88);
    EXPECT_EQ(bytes[15], 0x11);
    EXPECT_EQ(bytes[16], 5);
    EXPECT_EQ(std::string(bytes.begin() + 17, bytes.begin() + 22), "12345");
    EXPECT_EQ(bytes[22], 0);
    EXPECT_EQ(bytes.back(), 0);

    for (const std::string identity : {"", "0", "12345", "9999999999"}) {
        SurveyRequest decoded;
        const std::vector<std::uint8_t> encoded = EncodeSurveyRequest({NonceOf(42), identity});
        ASSERT_TRUE(DecodeSurveyRequest(encoded.data(), encoded.size(), decoded)) << identity;
        EXPECT_EQ(decoded.identity, identity);
        EXPECT_EQ(decoded.nonce, NonceOf(42));
    }
    // An identity the unit could not send is left out rather than sent cut.
    for (const std::string identity : {"12345678901", "12a45", " 1"}) {
        SurveyRequest decoded;
        const std::vector<std::uint8_t> encoded = EncodeSurveyRequest({NonceOf(1), identity});
        ASSERT_TRUE(DecodeSurveyRequest(encoded.data(), encoded.size(), decoded)) << identity;
        EXPECT_EQ(decoded.identity, "") << identity;
    }
}

TEST(SurveyMessage, NoRequestPassesTheFrameChecksAndNoFrameIsARequest)
{
    std::mt19937_64 random(17);
    for (int i = 0; i < 2000; ++i) {
        const std::string identity = i % 3 == 0 ? "" : std::to_string(random() % 10000000000ULL);
        const std::vector<std::uint8_t> request = EncodeSurveyRequest({NonceOf(random()), identity});
        ASSERT_TRUE(DecodesAsRequest(request));
        EXPECT_FALSE(ChecksumMatches(request.data(), request.size())) << i;
        EXPECT_TRUE(CheckFrame(request.data(), request.size(), ObeyingSetting).Rejected()) << i;
        SurveyAnswer answer = FullAnswer();
        answer.nonce = NonceOf(random());
        const std::vector<std::uint8_t> answerBytes = EncodeSurveyAnswer(answer);
        EXPECT_FALSE(ChecksumMatches(answerBytes.data(), answerBytes.size())) << i;
    }

    // Frames of every length around the request's, and a request given a
    // frame's checksum in place of its guard: the checksum that makes a frame
    // is exactly what makes it no request.
    for (std::size_t length = kMinFrameLength; length <= kSurveyRequestSize + 2; ++length) {
        FrameLayout layout;
        layout.identity = "12345";
        layout.length = length;
        const std::vector<std::uint8_t> frame = BuildFrame(layout);
        ASSERT_TRUE(ChecksumMatches(frame.data(), frame.size()));
        EXPECT_FALSE(DecodesAsRequest(frame)) << length;
        EXPECT_FALSE(DecodesAsAnswer(frame)) << length;
    }
    for (const std::string identity : {"", "12345"}) {
        std::vector<std::uint8_t> forged = EncodeSurveyRequest({NonceOf(7), identity});
        forged[kSurveyRequestSize - 2] = static_cast<std::uint8_t>(forged[kSurveyRequestSize - 2] - 1);
        ASSERT_TRUE(ChecksumMatches(forged.data(), forged.size()));
        EXPECT_FALSE(DecodesAsRequest(forged)) << identity;
    }
}

TEST(SurveyMessage, MalformedRequestsAreRefused)
{
    struct Case {
        const char* name;
        std::function<void(std::vector<std::uint8_t>&)> change;
        bool reseal; // fix the guard after the change
    };
    const Case cases[] = {
        {"one byte short", [](auto& b) { b.pop_back(); }, false},
        {"one byte long", [](auto& b) { b.push_back(0); }, false},
        {"magic", [](auto& b) { b[3] = 'X'; }, true},
        {"an answer's kind", [](auto& b) { b[4] = 'A'; }, true},
        {"the frame command", [](auto& b) { b[4] = 0x24; }, true},
        {"version 2", [](auto& b) { b[5] = 2; }, true},
        {"reserved byte", [](auto& b) { b[7] = 1; }, true},
        {"identity of 11", [](auto& b) { b[16] = 11; }, true},
        {"a letter in the identity", [](auto& b) { b[18] = 'x'; }, true},
        {"a byte after the identity", [](auto& b) { b[22] = '6'; }, true},
        {"padding", [](auto& b) { b[100] = 1; }, true},
        {"guard", [](auto& b) { b[174] ^= 0x10; }, false},
        {"last byte", [](auto& b) { b[175] = 0x0D; }, true},
    };
    for (const Case& c : cases) {
        std::vector<std::uint8_t> bytes = EncodeSurveyRequest({NonceOf(9), "12345"});
        c.change(bytes);
        if (c.reseal)
            Reseal(bytes);
        SurveyRequest request;
        request.identity = "untouched";
        EXPECT_FALSE(DecodeSurveyRequest(bytes.data(), bytes.size(), request)) << c.name;
        EXPECT_EQ(request.identity, "untouched") << c.name;
    }
    SurveyRequest none;
    EXPECT_FALSE(DecodeSurveyRequest(nullptr, 0, none));
}

TEST(SurveyMessage, AnswerRoundTripAndSize)
{
    const SurveyAnswer full = FullAnswer();
    const std::vector<std::uint8_t> bytes = EncodeSurveyAnswer(full);
    ASSERT_EQ(bytes.size(), kSurveyAnswerSize);
    EXPECT_LE(bytes.size(), EncodeSurveyRequest({}).size());
    EXPECT_EQ(std::string(bytes.begin(), bytes.begin() + 6), std::string("TVSYA\x01"));

    SurveyAnswer decoded;
    ASSERT_TRUE(DecodeSurveyAnswer(bytes.data(), bytes.size(), decoded));
    EXPECT_EQ(decoded.nonce, full.nonce);
    EXPECT_EQ(decoded.platform, full.platform);
    EXPECT_EQ(decoded.role, full.role);
    EXPECT_EQ(decoded.listening, full.listening);
    EXPECT_EQ(decoded.bound, full.bound);
    EXPECT_EQ(decoded.obey, full.obey);
    EXPECT_EQ(decoded.atOnce, full.atOnce);
    EXPECT_EQ(decoded.tray, full.tray);
    EXPECT_EQ(decoded.lastOutcome, full.lastOutcome);
    EXPECT_EQ(decoded.lastTime, full.lastTime);
    EXPECT_EQ(decoded.uptimeSeconds, full.uptimeSeconds);
    EXPECT_EQ(decoded.addresses, full.addresses);
    EXPECT_EQ(decoded.version, full.version);
    EXPECT_EQ(decoded.host, full.host);
    EXPECT_FALSE(DecodesAsRequest(bytes));

    SurveyAnswer highest = full;
    highest.lastOutcome = SurveyOutcome::NotPoweredOff;
    const std::vector<std::uint8_t> highestBytes = EncodeSurveyAnswer(highest);
    ASSERT_TRUE(DecodeSurveyAnswer(highestBytes.data(), highestBytes.size(), decoded));
    EXPECT_EQ(decoded.lastOutcome, SurveyOutcome::NotPoweredOff);
}

TEST(SurveyMessage, AnswerCutsWhatDoesNotFit)
{
    SurveyAnswer answer = FullAnswer();
    answer.addresses.assign(12, 0x0300000A);
    // 21 three-byte characters: the 64th byte falls inside the 22nd.
    std::string host;
    for (int i = 0; i < 22; ++i)
        host += "\xE6\x95\x99";
    answer.host = host;
    answer.version = std::string(40, 'v');
    const std::vector<std::uint8_t> bytes = EncodeSurveyAnswer(answer);
    ASSERT_EQ(bytes.size(), kSurveyAnswerSize);
    SurveyAnswer decoded;
    ASSERT_TRUE(DecodeSurveyAnswer(bytes.data(), bytes.size(), decoded));
    EXPECT_EQ(decoded.addresses.size(), kSurveyMaxAddresses);
    EXPECT_EQ(decoded.host, host.substr(0, 63));
    EXPECT_EQ(decoded.version, std::string(32, 'v'));

    answer.host = std::string("pc\0secret", 9);
    ASSERT_TRUE(DecodeSurveyAnswer(EncodeSurveyAnswer(answer).data(), kSurveyAnswerSize, decoded));
    EXPECT_EQ(decoded.host, "pc");
}

TEST(SurveyMessage, MalformedAnswersAreRefused)
{
    struct Case {
        const char* name;
        std::function<void(std::vector<std::uint8_t>&)> change;
    };
    const Case cases[] = {
        {"a request's kind", [](auto& b) { b[4] = 'Q'; }},
        {"platform 0", [](auto& b) { b[16] = 0; }},
        {"platform 3", [](auto& b) { b[16] = 3; }},
        {"role 3", [](auto& b) { b[17] = 3; }},
        {"listening 2", [](auto& b) { b[18] = 2; }},
        {"obey 5", [](auto& b) { b[20] = 5; }},
        {"tray 3", [](auto& b) { b[22] = 3; }},
        {"outcome 10", [](auto& b) { b[23] = 10; }},
        {"nine addresses", [](auto& b) { b[36] = 9; }},
        {"byte after the count", [](auto& b) { b[38] = 1; }},
        {"address beyond the count", [](auto& b) { b[40 + 4 * 2] = 10; }},
        {"version byte after its end", [](auto& b) { b[72 + 31] = 'x'; }},
        {"host byte after its end", [](auto& b) { b[104 + 63] = 'x'; }},
        {"byte after the host", [](auto& b) { b[170] = 1; }},
    };
    for (const Case& c : cases) {
        std::vector<std::uint8_t> bytes = EncodeSurveyAnswer(FullAnswer());
        c.change(bytes);
        Reseal(bytes);
        EXPECT_FALSE(DecodesAsAnswer(bytes)) << c.name;
    }
}
