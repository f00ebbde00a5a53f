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
    answer.adapters = {{{0x52, 0x54, 0x00, 0x12, 0x34, 0x56}, SurveyWake::Ready, 0, "eth0"},
                       {{0x02, 0, 0, 0, 0, 0xFF}, SurveyWake::Unsupported, 1, "veth-pc07"}};
    answer.fastStartup = SurveyToggle::Off;
    answer.wakeSetting = SurveyToggle::On;
    return answer;
}

SurveyAnswer FullAnswerOfForm(std::uint8_t form)
{
    SurveyAnswer answer = FullAnswer();
    answer.form = form;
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
    for (std::size_t i = 4; i + 2 < bytes.size(); ++i)
        sum = static_cast<std::uint8_t>(sum + bytes[i]);
    bytes[bytes.size() - 2] = sum;
}

} // namespace

TEST(SurveyMessage, RequestBytesAndRoundTrip)
{
    struct Case {
        std::uint8_t form;
        std::size_t size;
        const char* head;
    };
    for (const Case& c : {Case{1, 176, "TVSYQ\x01"}, Case{2, 384, "TVSYQ\x02"}}) {
        const std::vector<std::uint8_t> bytes = EncodeSurveyRequest({NonceOf(0x1122334455667788), "12345", c.form});
        ASSERT_EQ(bytes.size(), c.size);
        EXPECT_EQ(bytes.size(), SurveyFormSize(c.form));
        EXPECT_EQ(std::string(bytes.begin(), bytes.begin() + 6), std::string(c.head, 6));
        EXPECT_EQ(bytes[8], 0x88);
        EXPECT_EQ(bytes[15], 0x11);
        EXPECT_EQ(bytes[16], 5);
        EXPECT_EQ(std::string(bytes.begin() + 17, bytes.begin() + 22), "12345");
        EXPECT_EQ(bytes[22], 0);
        EXPECT_EQ(bytes.back(), 0);

        for (const std::string identity : {"", "0", "12345", "9999999999"}) {
            SurveyRequest decoded;
            const std::vector<std::uint8_t> encoded = EncodeSurveyRequest({NonceOf(42), identity, c.form});
            ASSERT_TRUE(DecodeSurveyRequest(encoded.data(), encoded.size(), decoded)) << identity;
            EXPECT_EQ(decoded.identity, identity);
            EXPECT_EQ(decoded.nonce, NonceOf(42));
            EXPECT_EQ(decoded.form, c.form);
        }
        // An identity the unit could not send is left out rather than sent cut.
        for (const std::string identity : {"12345678901", "12a45", " 1"}) {
            SurveyRequest decoded;
            const std::vector<std::uint8_t> encoded = EncodeSurveyRequest({NonceOf(1), identity, c.form});
            ASSERT_TRUE(DecodeSurveyRequest(encoded.data(), encoded.size(), decoded)) << identity;
            EXPECT_EQ(decoded.identity, "") << identity;
        }
    }

    // A sender sends every version, newest first, one nonce; a version it
    // does not know goes out as the latest.
    const auto forms = EncodeSurveyRequests({NonceOf(5), "7", kSurveyForm1});
    ASSERT_EQ(forms.size(), 2u);
    EXPECT_EQ(forms[0], EncodeSurveyRequest({NonceOf(5), "7", kSurveyForm2}));
    EXPECT_EQ(forms[1], EncodeSurveyRequest({NonceOf(5), "7", kSurveyForm1}));
    EXPECT_EQ(EncodeSurveyRequest({NonceOf(5), "7", 9}), forms[0]);
}

TEST(SurveyMessage, NoFormPassesTheFrameChecksAndNoFrameIsAForm)
{
    std::mt19937_64 random(17);
    for (int i = 0; i < 2000; ++i) {
        const std::uint8_t form = i % 2 == 0 ? kSurveyForm1 : kSurveyForm2;
        const std::string identity = i % 3 == 0 ? "" : std::to_string(random() % 10000000000ULL);
        const std::vector<std::uint8_t> request = EncodeSurveyRequest({NonceOf(random()), identity, form});
        ASSERT_TRUE(DecodesAsRequest(request));
        EXPECT_FALSE(ChecksumMatches(request.data(), request.size())) << i;
        EXPECT_TRUE(CheckFrame(request.data(), request.size(), ObeyingSetting).Rejected()) << i;
        SurveyAnswer answer = FullAnswerOfForm(form);
        answer.nonce = NonceOf(random());
        answer.adapters[0].mac[5] = static_cast<std::uint8_t>(random());
        const std::vector<std::uint8_t> answerBytes = EncodeSurveyAnswer(answer);
        EXPECT_FALSE(ChecksumMatches(answerBytes.data(), answerBytes.size())) << i;
    }

    // Frames of every length up to past the largest form, and forms given a
    // frame's checksum in place of their guard: the checksum that makes a
    // frame is exactly what makes it no form.
    for (std::size_t length = kMinFrameLength; length <= kSurveyMaxSize + 2; ++length) {
        FrameLayout layout;
        layout.identity = "12345";
        layout.length = length;
        const std::vector<std::uint8_t> frame = BuildFrame(layout);
        ASSERT_TRUE(ChecksumMatches(frame.data(), frame.size()));
        EXPECT_FALSE(DecodesAsRequest(frame)) << length;
        EXPECT_FALSE(DecodesAsAnswer(frame)) << length;
    }
    for (const std::uint8_t form : {kSurveyForm1, kSurveyForm2})
        for (const std::string identity : {"", "12345"}) {
            std::vector<std::uint8_t> forged = EncodeSurveyRequest({NonceOf(7), identity, form});
            forged[forged.size() - 2] = static_cast<std::uint8_t>(forged[forged.size() - 2] - 1);
            ASSERT_TRUE(ChecksumMatches(forged.data(), forged.size()));
            EXPECT_FALSE(DecodesAsRequest(forged)) << identity;
            std::vector<std::uint8_t> answer = EncodeSurveyAnswer(FullAnswerOfForm(form));
            answer[answer.size() - 2] = static_cast<std::uint8_t>(answer[answer.size() - 2] - 1);
            ASSERT_TRUE(ChecksumMatches(answer.data(), answer.size()));
            EXPECT_FALSE(DecodesAsAnswer(answer)) << int(form);
        }
}

TEST(SurveyMessage, MalformedRequestsAreRefused)
{
    struct Case {
        std::uint8_t form;
        const char* name;
        std::function<void(std::vector<std::uint8_t>&)> change;
        bool reseal; // fix the guard after the change
    };
    const Case cases[] = {
        {1, "one byte short", [](auto& b) { b.pop_back(); }, false},
        {1, "one byte long", [](auto& b) { b.push_back(0); }, false},
        {1, "magic", [](auto& b) { b[3] = 'X'; }, true},
        {1, "an answer's kind", [](auto& b) { b[4] = 'A'; }, true},
        {1, "the frame command", [](auto& b) { b[4] = 0x24; }, true},
        {1, "version 2 in 176 bytes", [](auto& b) { b[5] = 2; }, true},
        {1, "version 3", [](auto& b) { b[5] = 3; }, true},
        {1, "version 0", [](auto& b) { b[5] = 0; }, true},
        {1, "reserved byte", [](auto& b) { b[7] = 1; }, true},
        {1, "identity of 11", [](auto& b) { b[16] = 11; }, true},
        {1, "a letter in the identity", [](auto& b) { b[18] = 'x'; }, true},
        {1, "a byte after the identity", [](auto& b) { b[22] = '6'; }, true},
        {1, "padding", [](auto& b) { b[100] = 1; }, true},
        {1, "guard", [](auto& b) { b[174] ^= 0x10; }, false},
        {1, "last byte", [](auto& b) { b[175] = 0x0D; }, true},
        {2, "version 1 in 384 bytes", [](auto& b) { b[5] = 1; }, true},
        {2, "cut to 176 bytes", [](auto& b) { b.resize(176); }, true},
        {2, "one byte short", [](auto& b) { b.pop_back(); }, true},
        {2, "one byte long", [](auto& b) { b.push_back(0); }, true},
        {2, "padding past the first form", [](auto& b) { b[300] = 1; }, true},
        {2, "guard", [](auto& b) { b[382] ^= 0x01; }, false},
        {2, "last byte", [](auto& b) { b[383] = 1; }, true},
    };
    for (const Case& c : cases) {
        std::vector<std::uint8_t> bytes = EncodeSurveyRequest({NonceOf(9), "12345", c.form});
        c.change(bytes);
        if (c.reseal && bytes.size() >= 2)
            Reseal(bytes);
        SurveyRequest request;
        request.identity = "untouched";
        EXPECT_FALSE(DecodeSurveyRequest(bytes.data(), bytes.size(), request)) << int(c.form) << " " << c.name;
        EXPECT_EQ(request.identity, "untouched") << c.name;
    }
    SurveyRequest none;
    EXPECT_FALSE(DecodeSurveyRequest(nullptr, 0, none));
}

TEST(SurveyMessage, AnswerRoundTripInBothForms)
{
    const SurveyAnswer full = FullAnswer();
    for (const std::uint8_t form : {kSurveyForm1, kSurveyForm2}) {
        const std::vector<std::uint8_t> bytes = EncodeSurveyAnswer(FullAnswerOfForm(form));
        ASSERT_EQ(bytes.size(), SurveyFormSize(form));
        // Never larger than the request that drew it.
        EXPECT_EQ(bytes.size(), EncodeSurveyRequest({{}, "", form}).size());
        EXPECT_EQ(bytes[4], 'A');
        EXPECT_EQ(bytes[5], form);

        SurveyAnswer decoded;
        ASSERT_TRUE(DecodeSurveyAnswer(bytes.data(), bytes.size(), decoded)) << int(form);
        EXPECT_EQ(decoded.form, form);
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
        EXPECT_EQ(EncodeSurveyAnswer(decoded), bytes);

        // One adapter per address in both forms: a version 1 answer reads
        // as all unknown.
        ASSERT_EQ(decoded.adapters.size(), full.addresses.size());
        if (form == kSurveyForm2) {
            EXPECT_EQ(decoded.adapters, full.adapters);
            EXPECT_EQ(decoded.fastStartup, SurveyToggle::Off);
            EXPECT_EQ(decoded.wakeSetting, SurveyToggle::On);
        } else {
            for (const SurveyAdapter& adapter : decoded.adapters)
                EXPECT_EQ(adapter, SurveyAdapter{});
            EXPECT_EQ(decoded.fastStartup, SurveyToggle::Unknown);
            EXPECT_EQ(decoded.wakeSetting, SurveyToggle::Unknown);
        }
    }

    // The bytes of a version 1 answer are where an older agent puts them:
    // the reader of today takes an answer built byte by byte to that layout.
    std::vector<std::uint8_t> old(176, 0);
    const std::string head = "TVSYA\x01";
    std::copy(head.begin(), head.end(), old.begin());
    old[16] = 2;  // linux
    old[17] = 2;  // service
    old[18] = 1;  // listening
    old[36] = 1;  // one address
    old[40] = 10; // 10.0.0.9
    old[43] = 9;
    old[72] = '1';
    old[104] = 'p';
    Reseal(old);
    SurveyAnswer decoded;
    ASSERT_TRUE(DecodeSurveyAnswer(old.data(), old.size(), decoded));
    EXPECT_EQ(decoded.form, kSurveyForm1);
    EXPECT_EQ(decoded.addresses, std::vector<std::uint32_t>{0x0900000A});
    EXPECT_EQ(decoded.host, "p");
    ASSERT_EQ(decoded.adapters.size(), 1u);
    EXPECT_EQ(decoded.adapters[0].wake, SurveyWake::Unknown);

    SurveyAnswer highest = full;
    highest.lastOutcome = SurveyOutcome::NotPoweredOff;
    highest.adapters[1].reason = 200; // a newer agent's code reads by its number
    const std::vector<std::uint8_t> highestBytes = EncodeSurveyAnswer(highest);
    ASSERT_TRUE(DecodeSurveyAnswer(highestBytes.data(), highestBytes.size(), decoded));
    EXPECT_EQ(decoded.lastOutcome, SurveyOutcome::NotPoweredOff);
    EXPECT_EQ(decoded.adapters[1].reason, 200);
}

TEST(SurveyMessage, AnswerCutsWhatDoesNotFit)
{
    SurveyAnswer answer = FullAnswer();
    answer.addresses.assign(12, 0x0300000A);
    answer.adapters.assign(12, {{1, 2, 3, 4, 5, 6}, SurveyWake::Off, 3, std::string(20, 'n')});
    // 21 three-byte characters: the 64th byte falls inside the 22nd.
    std::string host;
    for (int i = 0; i < 22; ++i)
        host += "\xE6\x95\x99";
    answer.host = host;
    answer.version = std::string(40, 'v');
    const std::vector<std::uint8_t> bytes = EncodeSurveyAnswer(answer);
    ASSERT_EQ(bytes.size(), kSurveyForm2Size);
    SurveyAnswer decoded;
    ASSERT_TRUE(DecodeSurveyAnswer(bytes.data(), bytes.size(), decoded));
    EXPECT_EQ(decoded.addresses.size(), kSurveyMaxAddresses);
    ASSERT_EQ(decoded.adapters.size(), kSurveyMaxAddresses);
    EXPECT_EQ(decoded.adapters.back().name, std::string(16, 'n'));
    EXPECT_EQ(decoded.host, host.substr(0, 63));
    EXPECT_EQ(decoded.version, std::string(32, 'v'));

    // Fewer adapters than addresses: the rest go out unknown. An adapter
    // name is cut whole characters at a time like the host name.
    answer.addresses = {1, 2, 3};
    answer.adapters = {
        {{9, 9, 9, 9, 9, 9}, SurveyWake::Ready, 0, "\xE7\xBD\x91\xE5\x8D\xA1\xE4\xB8\x80\xE5\x8F\xB7-x"}};
    answer.adapters[0].name += answer.adapters[0].name; // 26 bytes: cut inside a character
    ASSERT_TRUE(DecodeSurveyAnswer(EncodeSurveyAnswer(answer).data(), kSurveyForm2Size, decoded));
    ASSERT_EQ(decoded.adapters.size(), 3u);
    EXPECT_EQ(decoded.adapters[0].name, answer.adapters[0].name.substr(0, 14));
    EXPECT_EQ(decoded.adapters[2], SurveyAdapter{});

    answer.host = std::string("pc\0secret", 9);
    ASSERT_TRUE(DecodeSurveyAnswer(EncodeSurveyAnswer(answer).data(), kSurveyForm2Size, decoded));
    EXPECT_EQ(decoded.host, "pc");
}

TEST(SurveyMessage, MalformedAnswersAreRefused)
{
    struct Case {
        std::uint8_t form;
        const char* name;
        std::function<void(std::vector<std::uint8_t>&)> change;
    };
    const Case cases[] = {
        {1, "a request's kind", [](auto& b) { b[4] = 'Q'; }},
        {1, "platform 0", [](auto& b) { b[16] = 0; }},
        {1, "platform 3", [](auto& b) { b[16] = 3; }},
        {1, "role 3", [](auto& b) { b[17] = 3; }},
        {1, "listening 2", [](auto& b) { b[18] = 2; }},
        {1, "obey 5", [](auto& b) { b[20] = 5; }},
        {1, "tray 3", [](auto& b) { b[22] = 3; }},
        {1, "outcome 10", [](auto& b) { b[23] = 10; }},
        {1, "nine addresses", [](auto& b) { b[36] = 9; }},
        {1, "byte after the count", [](auto& b) { b[38] = 1; }},
        {1, "address beyond the count", [](auto& b) { b[40 + 4 * 2] = 10; }},
        {1, "version byte after its end", [](auto& b) { b[72 + 31] = 'x'; }},
        {1, "host byte after its end", [](auto& b) { b[104 + 63] = 'x'; }},
        {1, "byte after the host", [](auto& b) { b[170] = 1; }},
        {1, "a wake fact in a version 1 answer", [](auto& b) { b[168] = 1; }},
        {1, "version 2 in 176 bytes", [](auto& b) { b[5] = 2; }},
        {2, "version 1 in 384 bytes", [](auto& b) { b[5] = 1; }},
        {2, "cut to 176 bytes", [](auto& b) { b.resize(176); }},
        {2, "cut by one", [](auto& b) { b.pop_back(); }},
        {2, "fast startup 3", [](auto& b) { b[168] = 3; }},
        {2, "wake setting 3", [](auto& b) { b[169] = 3; }},
        {2, "byte after the wake facts", [](auto& b) { b[170] = 1; }},
        {2, "wake 4", [](auto& b) { b[176 + 6] = 4; }},
        {2, "adapter name byte after its end", [](auto& b) { b[176 + 8 + 15] = 'x'; }},
        {2, "adapter beyond the count", [](auto& b) { b[176 + 2 * 24] = 1; }},
        {2, "byte after the adapters", [](auto& b) { b[368] = 1; }},
        {2, "byte before the guard", [](auto& b) { b[381] = 1; }},
    };
    for (const Case& c : cases) {
        std::vector<std::uint8_t> bytes = EncodeSurveyAnswer(FullAnswerOfForm(c.form));
        c.change(bytes);
        Reseal(bytes);
        EXPECT_FALSE(DecodesAsAnswer(bytes)) << int(c.form) << " " << c.name;
    }
}
