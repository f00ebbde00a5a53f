// The messages on the pipe between the service and the tray programs, and the
// service's rule for whose answers count. Any local user can write to the
// pipe: every message that is not exactly one of ours must be refused.
#include "PipeMessage.h"
#include "PromptExchange.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace tolvane;

namespace {

using Bytes = std::vector<std::uint8_t>;

Bytes Header(std::uint8_t kind, std::uint32_t prompt, std::uint16_t length)
{
    return {'T',
            'V',
            1,
            kind,
            static_cast<std::uint8_t>(prompt),
            static_cast<std::uint8_t>(prompt >> 8),
            static_cast<std::uint8_t>(prompt >> 16),
            static_cast<std::uint8_t>(prompt >> 24),
            static_cast<std::uint8_t>(length),
            static_cast<std::uint8_t>(length >> 8),
            0,
            0};
}

Bytes With(Bytes bytes, const std::string& payload)
{
    bytes.insert(bytes.end(), payload.begin(), payload.end());
    return bytes;
}

Bytes Changed(Bytes bytes, std::size_t at, std::uint8_t value)
{
    bytes[at] = value;
    return bytes;
}

} // namespace

TEST(PipeMessage, EveryKindSurvivesTheTripToItsReader)
{
    const struct {
        PipeMessage message;
        PipeReader reader;
    } cases[] = {
        {{PipeKind::ShowPrompt, 7, ""}, PipeReader::Tray},
        {{PipeKind::Confirmed, 7, ""}, PipeReader::Service},
        {{PipeKind::Cancelled, 0xFFFFFFFFu, ""}, PipeReader::Service},
        {{PipeKind::RanOut, 1, ""}, PipeReader::Service},
        {{PipeKind::LogText, 0, "\xC1\xA2\xBC\xB4\xB9\xD8\xB1\xD5"}, PipeReader::Tray},
        {{PipeKind::LogFrame, 0, std::string("\x00\x01\xFF", 3)}, PipeReader::Tray},
        {{PipeKind::LogText, 0, std::string(512, 'x')}, PipeReader::Tray},
        {{PipeKind::Listening, 0, ""}, PipeReader::Tray},
        {{PipeKind::NotListening, 0, "\xB6\xCB\xBF\xDA 8001"}, PipeReader::Tray},
    };
    for (const auto& c : cases) {
        const Bytes bytes = EncodePipeMessage(c.message);
        EXPECT_EQ(bytes.size(), kPipeHeaderSize + c.message.payload.size());
        PipeMessage decoded;
        ASSERT_EQ(DecodePipeMessage(bytes.data(), bytes.size(), c.reader, decoded), PipeFault::None)
            << static_cast<int>(c.message.kind);
        EXPECT_EQ(decoded.kind, c.message.kind);
        EXPECT_EQ(decoded.prompt, c.message.prompt);
        EXPECT_EQ(decoded.payload, c.message.payload);
    }
}

TEST(PipeMessage, ARowLongerThanTheLogShowsIsCutWhenSent)
{
    const Bytes bytes = EncodePipeMessage({PipeKind::LogText, 0, std::string(2000, 'y')});
    EXPECT_EQ(bytes.size(), kPipeMessageMax);
    PipeMessage decoded;
    EXPECT_EQ(DecodePipeMessage(bytes.data(), bytes.size(), PipeReader::Tray, decoded), PipeFault::None);
}

TEST(PipeMessage, AnythingElseIsRefusedWithItsReason)
{
    const Bytes cancel = Header(3, 7, 0);
    const struct {
        const char* what;
        Bytes bytes;
        PipeReader reader;
        PipeFault fault;
    } cases[] = {
        {"nothing", {}, PipeReader::Service, PipeFault::TooShort},
        {"one byte short of a header", Bytes(cancel.begin(), cancel.end() - 1), PipeReader::Service,
         PipeFault::TooShort},
        {"payload shorter than its length", With(Header(5, 0, 4), "abc"), PipeReader::Tray, PipeFault::TooShort},
        {"a byte after the message", With(cancel, "x"), PipeReader::Service, PipeFault::TooLong},
        {"two messages in one write", With(cancel, std::string(cancel.begin(), cancel.end())), PipeReader::Service,
         PipeFault::TooLong},
        {"row longer than the log shows", With(Header(5, 0, 513), std::string(513, 'x')), PipeReader::Tray,
         PipeFault::BadField},
        {"wrong magic", Changed(cancel, 0, 'X'), PipeReader::Service, PipeFault::BadHeader},
        {"wrong second magic byte", Changed(cancel, 1, 'W'), PipeReader::Service, PipeFault::BadHeader},
        {"magic bytes swapped", Changed(Changed(cancel, 0, 'V'), 1, 'T'), PipeReader::Service, PipeFault::BadHeader},
        {"another version", Changed(cancel, 2, 2), PipeReader::Service, PipeFault::BadHeader},
        {"first reserved byte set", Changed(cancel, 10, 1), PipeReader::Service, PipeFault::BadHeader},
        {"first reserved byte set in a row", Changed(With(Header(5, 0, 1), "x"), 10, 0x80), PipeReader::Tray,
         PipeFault::BadHeader},
        {"reserved byte set", Changed(cancel, 11, 1), PipeReader::Service, PipeFault::BadHeader},
        {"kind 0", Header(0, 7, 0), PipeReader::Service, PipeFault::UnknownKind},
        {"kind 7", Header(7, 7, 0), PipeReader::Service, PipeFault::UnknownKind},
        {"kind 9", Header(9, 0, 0), PipeReader::Tray, PipeFault::UnknownKind},
        {"kind 255", Header(255, 7, 0), PipeReader::Tray, PipeFault::UnknownKind},
        {"a tray telling the service to prompt", Header(1, 7, 0), PipeReader::Service, PipeFault::UnknownKind},
        {"a tray sending the service log rows", With(Header(5, 0, 1), "x"), PipeReader::Service,
         PipeFault::UnknownKind},
        {"an answer sent to a tray", cancel, PipeReader::Tray, PipeFault::UnknownKind},
        {"an answer to prompt 0", Header(2, 0, 0), PipeReader::Service, PipeFault::BadField},
        {"an answer with a payload", With(Header(4, 7, 1), "x"), PipeReader::Service, PipeFault::BadField},
        {"a row with a prompt number", With(Header(5, 9, 1), "x"), PipeReader::Tray, PipeFault::BadField},
        {"an empty row", Header(6, 0, 0), PipeReader::Tray, PipeFault::BadField},
        {"a text row with a zero inside", With(Header(5, 0, 3), std::string("a\0b", 3)), PipeReader::Tray,
         PipeFault::BadField},
        {"a tray telling the service it listens", Header(7, 0, 0), PipeReader::Service, PipeFault::UnknownKind},
        {"a tray telling the service it does not", With(Header(8, 0, 1), "x"), PipeReader::Service,
         PipeFault::UnknownKind},
        {"listening with a prompt number", Header(7, 3, 0), PipeReader::Tray, PipeFault::BadField},
        {"listening with a payload", With(Header(7, 0, 1), "x"), PipeReader::Tray, PipeFault::BadField},
        {"not listening without a reason", Header(8, 0, 0), PipeReader::Tray, PipeFault::BadField},
        {"not listening with a prompt number", With(Header(8, 1, 1), "x"), PipeReader::Tray, PipeFault::BadField},
        {"a reason with a zero inside", With(Header(8, 0, 3), std::string("a\0b", 3)), PipeReader::Tray,
         PipeFault::BadField},
    };
    for (const auto& c : cases) {
        PipeMessage decoded{PipeKind::LogText, 42, "untouched"};
        EXPECT_EQ(DecodePipeMessage(c.bytes.data(), c.bytes.size(), c.reader, decoded), c.fault) << c.what;
        EXPECT_EQ(decoded.payload, "untouched") << c.what;
        EXPECT_STRNE(PipeFaultName(c.fault), "unknown") << c.what;
    }
}

TEST(PromptExchange, OnlyTheAskedClientAnswersOnlyTheOpenPrompt)
{
    using Verdict = PromptExchange::Verdict;
    PromptExchange exchange;
    EXPECT_EQ(exchange.Answer(1, 1), Verdict::NoPrompt);

    exchange.Open(7, 1); // the engine's number is the one on the pipe
    EXPECT_EQ(exchange.Answer(2, 7), Verdict::WrongClient);
    EXPECT_EQ(exchange.Answer(1, 8), Verdict::WrongPrompt);
    EXPECT_EQ(exchange.Answer(1, 0), Verdict::WrongPrompt);
    EXPECT_EQ(exchange.Answer(1, 7), Verdict::Accepted);
    // Once is all: a replayed answer finds no prompt.
    EXPECT_EQ(exchange.Answer(1, 7), Verdict::NoPrompt);
    EXPECT_FALSE(exchange.Abandon(7));

    // A late answer to the last prompt does not close the next; one that
    // timed out takes no answer.
    exchange.Open(8, 1);
    EXPECT_EQ(exchange.Answer(1, 7), Verdict::WrongPrompt);
    EXPECT_FALSE(exchange.Abandon(7));
    EXPECT_TRUE(exchange.Abandon(8));
    EXPECT_EQ(exchange.Answer(1, 8), Verdict::NoPrompt);

    // A new prompt replaces one left open, and its client with it.
    exchange.Open(9, 1);
    exchange.Open(10, 2);
    EXPECT_EQ(exchange.Answer(1, 9), Verdict::WrongPrompt);
    EXPECT_EQ(exchange.Answer(1, 10), Verdict::WrongClient);
    EXPECT_EQ(exchange.Answer(2, 10), Verdict::Accepted);

    // Only a cancel spares the computer; a kind that is no answer counts as none.
    EXPECT_EQ(PromptExchange::OutcomeOf(PipeKind::Cancelled), PromptOutcome::Cancelled);
    EXPECT_EQ(PromptExchange::OutcomeOf(PipeKind::Confirmed), PromptOutcome::Confirmed);
    EXPECT_EQ(PromptExchange::OutcomeOf(PipeKind::RanOut), PromptOutcome::RanOut);
    EXPECT_EQ(PromptExchange::OutcomeOf(PipeKind::ShowPrompt), PromptOutcome::NoAnswer);
}
