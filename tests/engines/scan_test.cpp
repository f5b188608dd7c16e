// Scan mode over real espeak-ng voices: the text cut into syllables (or
// words), each its own piece with its pause, positions at every syllable's
// start in the caller's units, renderings left as they are.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <iterator>

#include "EngineTest.h"
#include "SapiWrap4.h"
#include "SapiWrap5.h"
#include "messages.h"
#include "sapi4.h"
#include "sapi5.h"
#include "scan_text.h"
#include "syllables.h"

using namespace quelvox;
using namespace engines_test;
namespace sapi5 = runtime::sapi5;

namespace {

bool PumpUntil(const std::function<bool()> &Done)
{
    return RunUntil(Done, [] { platform::WaitForMessage(5); });
}

// "La scuo-la è già a-per-ta, a-mi-co."
const std::u16string Sentence = u"La scuola è già aperta, amico.";
const std::string SentenceBytes = "La scuola è già aperta, amico.";
const std::vector<int32_t> SyllableUnits{0, 3, 7, 10, 12, 16, 17, 20, 24, 25, 27};
const std::vector<int32_t> SyllableBytes{0, 3, 7, 10, 13, 18, 19, 22, 26, 27, 29};

std::shared_ptr<const runtime::ScanReading> Italian()
{
    auto reading = std::make_shared<runtime::ScanReading>();
    reading->Syllables = syllables::TSyllabifier::ForLocale("it_IT");
    return reading;
}

std::shared_ptr<const runtime::ScanReading> WordsOnly()
{
    return std::make_shared<runtime::ScanReading>();
}

struct TPiece {
    uint32_t Start;
    std::string Text;
    int Pause;
    bool operator==(const TPiece &) const = default;
};

void PrintTo(const TPiece &P, std::ostream *Out)
{
    *Out << "{" << P.Start << ", \"" << P.Text << "\", " << P.Pause << "}";
}

std::vector<TPiece> Pieces(std::unique_ptr<runtime::SpeechText> Text)
{
    std::vector<TPiece> out;
    runtime::SpeechChunk chunk;
    while (Text->Next(chunk)) {
        EXPECT_EQ(chunk.Text.size(), chunk.Begin.size());
        out.push_back({chunk.Begin.empty() ? 0 : chunk.Begin[0], chunk.Utf8, chunk.PauseAfter});
        if (chunk.Last)
            break;
    }
    return out;
}

// The pauses students are told of: inside a word, between words, after a
// sentence's end.
constexpr int S = 150;
constexpr int W = 450;
constexpr int P = 700;

TEST(ScanText, SyllablesWithTheirPausesInBothUnits)
{
    ASSERT_NE(Italian()->Syllables, nullptr) << "hyphen-it is not installed";
    const std::vector<TPiece> units{{0, "La ", W},   {3, "scuo", S}, {7, "la ", W},  {10, "è ", W},
                                    {12, "già ", W}, {16, "a", S},   {17, "per", S}, {20, "ta, ", W},
                                    {24, "a", S},    {25, "mi", S},  {27, "co.", 0}};
    EXPECT_EQ(Pieces(runtime::MakeScanSpeechText(runtime::MakeUtf16SpeechText(Sentence, false), Italian()->Syllables)),
              units);
    std::vector<TPiece> bytes = units;
    for (size_t i = 0; i < bytes.size(); ++i)
        bytes[i].Start = static_cast<uint32_t>(SyllableBytes[i]);
    EXPECT_EQ(Pieces(runtime::MakeScanSpeechText(runtime::MakeBytesSpeechText(SentenceBytes), Italian()->Syllables)),
              bytes);
}

TEST(ScanText, SentenceEndsNumbersApostrophesPitchAndWordsOnly)
{
    const auto syllables = Italian()->Syllables;
    ASSERT_NE(syllables, nullptr);
    // A number stays whole; "l'a" keeps its apostrophe; a sentence end stops longer.
    EXPECT_EQ(
        Pieces(runtime::MakeScanSpeechText(runtime::MakeUtf16SpeechText(u"Ciao. Nel 1984 l'amico", false), syllables)),
        (std::vector<TPiece>{{0, "Cia", S},
                             {3, "o. ", P},
                             {6, "Nel ", W},
                             {10, "1984 ", W},
                             {15, "l'a", S},
                             {18, "mi", S},
                             {20, "co", 0}}));
    // The pitch tag is read first and positions still count it.
    const std::u16string tagged = u"<PITCH MIDDLE=\"5\">pa-sta</PITCH>";
    runtime::SpeechChunk chunk;
    auto text = runtime::MakeScanSpeechText(runtime::MakeUtf16SpeechText(tagged, true), syllables);
    ASSERT_TRUE(text->Next(chunk));
    EXPECT_EQ(chunk.Begin[0], 18u);
    EXPECT_EQ(chunk.Pitch, 5);
    // Without syllables: each word with the pause between words.
    EXPECT_EQ(Pieces(runtime::MakeScanSpeechText(runtime::MakeUtf16SpeechText(u"  Il gatto, dorme.", false), nullptr)),
              (std::vector<TPiece>{{0, "  Il ", W}, {5, "gatto, ", W}, {12, "dorme.", 0}}));
    // Nothing to split is read as it is.
    EXPECT_EQ(Pieces(runtime::MakeScanSpeechText(runtime::MakeUtf16SpeechText(u" - ", false), syllables)),
              (std::vector<TPiece>{{0, " - ", 0}}));
}

TEST(ScanText, PausesFollowTheRate)
{
    EXPECT_EQ(runtime::ScanPauseSamples(1000, runtime::EspeakRateDefault), 22050u);
    EXPECT_LT(runtime::ScanPauseSamples(W, runtime::EspeakRateMax), runtime::ScanPauseSamples(W, 175));
    EXPECT_GT(runtime::ScanPauseSamples(W, runtime::EspeakRateMin), runtime::ScanPauseSamples(W, 175));
    EXPECT_EQ(runtime::ScanPauseSamples(0, 175), 0u);
}

class Scan : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_NE(Italian()->Syllables, nullptr) << "hyphen-it is not installed";
        setenv("QUELVOX_NULL_SPEED", "4", 1);
    }
    void TearDown() override { setenv("QUELVOX_NULL_SPEED", "20", 1); }

    template <typename TApi> static void OpenItalian(TApi &Api)
    {
        ASSERT_TRUE(Api.IsReady());
        const int32_t index = Api.FindVoice("Italian");
        ASSERT_GE(index, 0);
        ASSERT_TRUE(Api.SelectVoice(index));
    }
};

TEST_F(Scan, Sapi5ReportsEverySyllableStartInUtf16Units)
{
    TSpeechAPI5 api;
    OpenItalian(api);
    api.SetScan(Italian());
    EXPECT_EQ(SpokenPositions(
                  api, [&] { api.SpeakWide(Sentence, false); }, [&] { return api.GetPosition(); }),
              SyllableUnits);
    // 8-bit text is counted in UTF-16 units too, with a pitch tag in front.
    api.SetPitch(4);
    EXPECT_EQ(SpokenPositions(
                  api, [&] { api.Speak(SentenceBytes, false); }, [&] { return api.GetPositionUnicode(); }),
              SyllableUnits);
}

TEST_F(Scan, Sapi4ReportsEverySyllableStartInBytesAndUtf16Units)
{
    TSpeechAPI4 api;
    OpenItalian(api);
    api.SetScan(Italian());
    EXPECT_EQ(SpokenPositions(
                  api, [&] { api.Speak(SentenceBytes, false); }, [&] { return api.GetPosition(); }),
              SyllableBytes);
    api.SetScan(Italian());
    EXPECT_EQ(SpokenPositions(
                  api, [&] { api.Speak(SentenceBytes, false); }, [&] { return api.GetPositionUnicode(); }),
              SyllableUnits);
}

TEST_F(Scan, AQueuedTextIsScannedAfterTheFirst)
{
    TSpeechAPI5 api;
    OpenItalian(api);
    const auto seen = SpokenPositions(
        api,
        [&] {
            api.SetScan(Italian());
            api.SpeakWide(u"amico", false);
            api.SpeakWide(u"La scuola", true);
            api.SetScan(nullptr);
        },
        [&] { return api.GetPosition(); });
    // "a-mi-co", then "La scuo-la" counted from its own start.
    EXPECT_EQ(seen, (std::vector<int32_t>{0, 1, 3, 0, 3, 7}));
}

TEST_F(Scan, WithoutSyllablesEveryWordStart)
{
    TSpeechAPI5 api;
    OpenItalian(api);
    api.SetScan(WordsOnly());
    EXPECT_EQ(SpokenPositions(
                  api, [&] { api.SpeakWide(Sentence, false); }, [&] { return api.GetPosition(); }),
              (std::vector<int32_t>{0, 3, 10, 12, 16, 24}));
}

TEST_F(Scan, ASpeedChangeGoesOnFromTheSyllableHeard)
{
    TSpeechAPI5 api;
    OpenItalian(api);
    api.SetScan(Italian());
    // The change is made as the third syllable is heard.
    const auto seen = SpokenPositions(
        api, [&] { api.SpeakWide(Sentence, false); }, [&] { return api.GetPosition(); },
        [&](size_t Count) {
            if (Count == 3)
                api.SetSpeed(6);
        });
    // Every syllable once, in order: none lost or said twice at the restart.
    EXPECT_EQ(seen, SyllableUnits);
}

// Where each word event of a scanned sentence is heard, in samples, at a SAPI
// rate, with the voice of that description.
std::vector<int64_t> EventSamples(int32_t Rate, const std::string &Voice = "Italian")
{
    std::shared_ptr<sapi5::SpVoice> voice;
    EXPECT_FALSE(runtime::Failed(sapi5::SpVoice::Create(voice)));
    std::vector<int64_t> samples;
    bool ended = false;
    voice->Connect({nullptr, [&](int32_t, int64_t Position, int32_t, int32_t) { samples.push_back(Position / 2); },
                    [&](int32_t, int64_t) { ended = true; }});
    voice->put_EventInterests(sapi5::SVEAllEvents);
    for (const auto &token : sapi5::VoiceTokens())
        if (token->GetDescription(0) == Voice)
            voice->putref_Voice(token);
    voice->put_Rate(Rate);
    voice->SetScan(Italian());
    int32_t stream = 0;
    voice->Speak(u"amico, casa", sapi5::SVSFlagsAsync, stream);
    EXPECT_TRUE(PumpUntil([&] { return ended; }));
    voice->Disconnect();
    return samples;
}

// espeak-ng's Italian voice, and Festival's where it is installed: each
// engine leaves the pauses itself.
class ScanPauses : public Scan, public ::testing::WithParamInterface<const char *> {};

TEST_P(ScanPauses, SyllablesArePausedAndWordsPausedLongerWithTheSpeed)
{
    const std::string voice = GetParam();
    const auto tokens = sapi5::VoiceTokens();
    if (std::none_of(tokens.begin(), tokens.end(), [&](const auto &T) { return T->GetDescription(0) == voice; }))
        GTEST_SKIP() << voice << " is not installed";
    setenv("QUELVOX_NULL_SPEED", "40", 1);
    for (int32_t rate : {0, 8}) {
        const auto samples = EventSamples(rate, voice);
        ASSERT_EQ(samples.size(), 5u) << rate; // a mi co ca sa
        const int wpm = sapi5::SpVoice::RateToWordsPerMinute(rate);
        for (size_t i : {1u, 2u, 4u})
            EXPECT_GE(samples[i] - samples[i - 1], static_cast<int64_t>(runtime::ScanPauseSamples(S, wpm))) << i;
        EXPECT_GE(samples[3] - samples[2], static_cast<int64_t>(runtime::ScanPauseSamples(W, wpm)));
        // The pause between words is longer than the one inside a word by
        // the difference of the two pauses, give or take how much longer one
        // syllable takes to say than the other ("co" against "mi").
        EXPECT_GE((samples[3] - samples[2]) - (samples[2] - samples[1]),
                  static_cast<int64_t>(runtime::ScanPauseSamples(W - S, wpm) / 2))
            << "mi-co " << samples[2] - samples[1] << ", co ca " << samples[3] - samples[2];
    }
    // Faster speech, shorter pauses.
    const auto normal = EventSamples(0, voice), fast = EventSamples(8, voice);
    EXPECT_LT(fast.back() - fast.front(), normal.back() - normal.front());
}

INSTANTIATE_TEST_SUITE_P(Voices, ScanPauses, ::testing::Values("Italian", "Festival Italian female (lp_diphone)"),
                         [](const auto &Info) { return std::string(Info.index == 0 ? "Espeak" : "Festival"); });

TEST_F(Scan, RenderingsAreNotScanned)
{
    TTempFolder dir;
    auto render = [&](std::shared_ptr<const runtime::ScanReading> Reading, const std::string &Name) {
        TSpeechAPI5 api;
        OpenItalian(api);
        api.BeginFileOutput(std::string(dir / Name));
        api.SetScan(std::move(Reading));
        api.SpeakWide(Sentence, false);
        api.WaitUntilDone();
        api.EndFileOutput();
        EXPECT_EQ(api.TakeError(), 0);
        std::ifstream in(std::string(dir / Name), std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    };
    const std::string plain = render(nullptr, "plain.wav");
    EXPECT_GT(plain.size(), 10000u);
    // Two renderings of one text may differ by a few samples; scanned, the
    // sentence would carry ten pauses more, each longer than this margin.
    const std::string scanned = render(Italian(), "scan.wav");
    const auto margin = static_cast<long>(runtime::ScanPauseSamples(S, runtime::EspeakRateDefault));
    EXPECT_LT(std::abs(static_cast<long>(scanned.size()) - static_cast<long>(plain.size())), margin);
}

TEST_F(Scan, StopEndsScannedSpeechAtOnce)
{
    TSpeechAPI5 api;
    OpenItalian(api);
    api.SetScan(Italian());
    const auto seen = SpokenPositions(
        api, [&] { api.SpeakWide(Sentence, false); }, [&] { return api.GetPosition(); },
        [&](size_t Count) {
            if (Count == 2)
                api.Stop();
        });
    EXPECT_EQ(seen, (std::vector<int32_t>{0, 3}));
    DispatchMessagesFor(std::chrono::milliseconds(100));
    EXPECT_EQ(GSpeaking, 0);
    EXPECT_TRUE(api.Voice()->WaitUntilDone(0));
}

} // namespace
