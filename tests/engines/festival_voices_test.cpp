// Festival's voices through both speech interfaces, as the library drives
// them: listed after espeak-ng's with what they are, every word of an
// accented Italian sentence at its place, queueing, stop, wave files at the
// voice's own rate (and MP3 made from them), a file shared with an espeak-ng
// voice. Needs Festival and its voices (scripts/install-deps.sh).
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "EngineTest.h"
#include "MP3export.h"
#include "RowNames.h"
#include "SapiWrap4.h"
#include "SapiWrap5.h"
#include "encoding.h"
#include "festival_worker.h"
#include "sapi5.h"

using namespace quelvox;
using namespace engines_test;

namespace {

constexpr const char *Female = "Festival Italian female (lp_diphone)";
constexpr const char *Male = "Festival Italian male (pc_diphone)";
constexpr const char *American = "Festival English male (kal_diphone)";

const std::u16string Sentence = u"Nel 1943 l'universit\u00e0 di Padova \u00e8 stata chiusa per 3,5 mesi.";
// The words as Festival reads them: a number is one word, the apostrophe
// joins its article to the noun.
const std::vector<std::u16string> SentenceWords = {
    u"Nel", u"1943", u"l'universit\u00e0", u"di", u"Padova", u"\u00e8", u"stata", u"chiusa", u"per", u"3,5", u"mesi"};

void RequireFestival()
{
    ASSERT_TRUE(runtime::FestivalWorker::Instance().Ready()) << "Festival is installed by scripts/install-deps.sh";
}

// Where each of Words begins in Text, searched one after another.
template <typename S> std::vector<int32_t> Starts(const S &Text, const std::vector<S> &Words)
{
    std::vector<int32_t> out;
    size_t from = 0;
    for (const auto &w : Words) {
        const size_t at = Text.find(w, from);
        if (at == S::npos)
            break;
        out.push_back(static_cast<int32_t>(at));
        from = at + w.size();
    }
    return out;
}

std::vector<int32_t> SentenceStarts(bool Bytes)
{
    if (!Bytes)
        return Starts(Sentence, SentenceWords);
    std::vector<std::string> words;
    for (const auto &w : SentenceWords)
        words.push_back(platform::encoding::Utf16ToUtf8(w));
    return Starts(platform::encoding::Utf16ToUtf8(Sentence), words);
}

void Open(TSpeechAPI &Api, const char *Voice)
{
    ASSERT_TRUE(Api.IsReady());
    const int32_t index = Api.FindVoice(Voice);
    ASSERT_GE(index, 0) << Voice;
    ASSERT_TRUE(Api.SelectVoice(index));
}

// Both interfaces, by name, for parameterised tests.
struct Interface {
    const char *Name;
    bool Sapi4;
};
using orve::testing::PrintTo;
std::unique_ptr<TSpeechAPI> Make(const Interface &I)
{
    if (I.Sapi4)
        return std::make_unique<TSpeechAPI4>();
    return std::make_unique<TSpeechAPI5>();
}
const auto BothInterfaces = ::testing::Values(Interface{"Sapi5", false}, Interface{"Sapi4", true});
const auto InterfaceName = orve::testing::RowName;

class FestivalVoices : public ::testing::TestWithParam<Interface> {
protected:
    void SetUp() override { RequireFestival(); }
    void TearDown() override { setenv("QUELVOX_NULL_SPEED", "20", 1); }
};

// Listed after espeak-ng's voices, with the vendor, the real gender and the
// language of each; espeak-ng's voices are still all there.
TEST_P(FestivalVoices, ListedAfterEspeakNgWithVendorGenderAndLanguage)
{
    auto api = Make(GetParam());
    ASSERT_TRUE(api->IsReady());
    const int32_t espeak = api->FindVoice("Italian");
    ASSERT_GE(espeak, 0);
    EXPECT_GE(api->FindVoice("English (America)"), 0);
    struct Row {
        const char *Name;
        int32_t Gender;
        int32_t Language;
        const char *Id; // SAPI 5 only
    };
    for (const Row &r : {Row{Female, 1, 0x410, "festival:lp_diphone"}, Row{Male, 2, 0x410, "festival:pc_diphone"},
                         Row{American, 2, 0x409, "festival:kal_diphone"}}) {
        SCOPED_TRACE(r.Name);
        const int32_t index = api->FindVoice(r.Name);
        ASSERT_GE(index, 0);
        EXPECT_GT(index, espeak);
        ASSERT_TRUE(api->SelectVoice(index));
        EXPECT_EQ(api->GetVendor(), "Festival");
        EXPECT_EQ(api->GetGender(), r.Gender);
        EXPECT_EQ(api->GetLanguage(), r.Language);
        EXPECT_EQ(api->GetVoiceId(), GetParam().Sapi4 ? "" : r.Id);
        api->ReleaseVoice();
    }
}

// Every word of the sentence, once, in order, at its start: UTF-16 code
// units for SAPI 5, bytes of the UTF-8 text for SAPI 4.
TEST_P(FestivalVoices, EveryWordOfAnAccentedSentenceAtItsPosition)
{
    setenv("QUELVOX_NULL_SPEED", "4", 1);
    auto api = Make(GetParam());
    Open(*api, Female);
    const auto seen = SpokenPositions(*api, [&] { api->SpeakWide(Sentence, false); });
    const auto expected = SentenceStarts(GetParam().Sapi4);
    ASSERT_EQ(expected.size(), SentenceWords.size());
    EXPECT_EQ(seen, expected);
    EXPECT_EQ(api->GetPosition(), 0);
}

// A number after an elided article is read apart from it, but the caller's
// word is one: it is reported once, at its start, as espeak-ng reports it.
TEST_P(FestivalVoices, AnElidedArticleBeforeANumberIsOneWord)
{
    setenv("QUELVOX_NULL_SPEED", "1", 1);
    auto api = Make(GetParam());
    Open(*api, Female);
    const std::u16string text = u"Parte l'11 maggio e arriva l'8.";
    const std::vector<std::u16string> words = {u"Parte", u"l'11", u"maggio", u"e", u"arriva", u"l'8"};
    std::vector<int32_t> expected = Starts(text, words);
    if (GetParam().Sapi4) {
        std::vector<std::string> bytes;
        for (const auto &w : words)
            bytes.push_back(platform::encoding::Utf16ToUtf8(w));
        expected = Starts(platform::encoding::Utf16ToUtf8(text), bytes);
    }
    EXPECT_EQ(SpokenPositions(*api, [&] { api->SpeakWide(text, false); }), expected);
}

// Addresses, e-mails and numbers with separators: every word of the caller's
// text inside them is reported, once, in order, when its own part is heard,
// as espeak-ng reports them ("www", "example" and "com" of an address; a date
// or an amount is one word).
TEST_P(FestivalVoices, EveryPartOfAnAddressIsAWord)
{
    setenv("QUELVOX_NULL_SPEED", "4", 1);
    auto api = Make(GetParam());
    Open(*api, Female);
    const std::u16string text = u"Scrivi a mario.rossi@example.it o visita http://www.example.com/pagina entro il "
                                u"12/03/2024: costa 1.000,50 euro.";
    const std::vector<std::u16string> words = {
        u"Scrivi",  u"a",   u"mario",  u"rossi", u"example", u"it",         u"o",     u"visita",   u"http", u"www",
        u"example", u"com", u"pagina", u"entro", u"il",      u"12/03/2024", u"costa", u"1.000,50", u"euro"};
    std::vector<int32_t> expected = Starts(text, words);
    if (GetParam().Sapi4) {
        std::vector<std::string> bytes;
        for (const auto &w : words)
            bytes.push_back(platform::encoding::Utf16ToUtf8(w));
        expected = Starts(platform::encoding::Utf16ToUtf8(text), bytes);
    }
    ASSERT_EQ(expected.size(), words.size());
    EXPECT_EQ(SpokenPositions(*api, [&] { api->SpeakWide(text, false); }), expected);
}

// A text queued behind another is spoken after it, from its own start.
TEST_P(FestivalVoices, QueuedTextFollowsTheCurrentOne)
{
    setenv("QUELVOX_NULL_SPEED", "4", 1);
    auto api = Make(GetParam());
    Open(*api, Male);
    const std::u16string second = u"Buona sera a tutti.";
    const auto seen = SpokenPositions(*api, [&] {
        api->SpeakWide(Sentence, false);
        api->SpeakWide(second, true);
    });
    auto expected = SentenceStarts(GetParam().Sapi4);
    for (int32_t p : WordStarts(second))
        expected.push_back(p);
    EXPECT_EQ(seen, expected);
}

// Stop ends a long text at once: no word comes after it, Festival is given
// at most the sentence it was making, and the next text starts from its
// beginning.
TEST_P(FestivalVoices, StopEndsALongTextAtOnce)
{
    setenv("QUELVOX_NULL_SPEED", "4", 1);
    auto api = Make(GetParam());
    Open(*api, Female);
    std::u16string longText;
    for (int i = 0; i < 30; ++i)
        longText += Sentence + u" ";
    api->SpeakWide(longText, false);
    ASSERT_TRUE(RunUntil([&] { return GSpeaking == 1 && GWordPosition > 0; }, DispatchMessages));
    api->Stop();
    const uint64_t sentences = runtime::FestivalWorker::Instance().Sentences();
    EXPECT_EQ(GSpeaking, 0);
    EXPECT_EQ(api->IsSpeaking(), 0);
    EXPECT_EQ(api->GetPosition(), 0);
    GWordPosition = -1;
    DispatchMessagesFor(std::chrono::milliseconds(300));
    EXPECT_EQ(GSpeaking, 0);
    EXPECT_EQ(GWordPosition, -1);
    EXPECT_LE(runtime::FestivalWorker::Instance().Sentences(), sentences + 1);
    const std::u16string next = u"Ciao a tutti.";
    EXPECT_EQ(SpokenPositions(*api, [&] { api->SpeakWide(next, false); }), WordStarts(next));
}

INSTANTIATE_TEST_SUITE_P(Interfaces, FestivalVoices, BothInterfaces, InterfaceName);

class FestivalFiles : public FestivalVoices {};

// Renders Text into Path with the voice open in Api.
void Render(TSpeechAPI &Api, const std::string &Path, const std::u16string &Text)
{
    Api.BeginFileOutput(Path);
    ASSERT_TRUE(Api.IsFileOutput());
    Api.SpeakWide(Text, false);
    Api.WaitUntilDone();
    Api.EndFileOutput();
}

double Seconds(const SoxInfo &Info)
{
    return static_cast<double>(Info.Samples) / std::atof(Info.Rate.c_str());
}

// How long Text lasts when the female voice speaks it to the sound device,
// from the end position of its stream.
double HeardSeconds(const std::u16string &Text)
{
    namespace sapi5 = runtime::sapi5;
    std::shared_ptr<sapi5::SpVoice> voice;
    EXPECT_EQ(sapi5::SpVoice::Create(voice), sapi5::S_OK);
    for (const auto &token : sapi5::VoiceTokens())
        if (token->GetDescription(0) == Female)
            voice->putref_Voice(token);
    int64_t endBytes = -1;
    voice->put_EventInterests(sapi5::SVEAllEvents);
    voice->Connect({{}, {}, [&](int32_t, int64_t P) { endBytes = P; }});
    int32_t stream = 0;
    voice->Speak(Text, sapi5::SVSFlagsAsync, stream);
    EXPECT_TRUE(RunUntil([&] { return endBytes >= 0; }, DispatchMessages));
    voice->Disconnect();
    return static_cast<double>(endBytes) / 2 / runtime::SpeechSampleRate;
}

// A wave file is written at the voice's own 16 kHz, the length of what it
// holds as long as the speech heard at 22050 Hz; the MP3 made from it plays
// at that rate for as long.
TEST_P(FestivalFiles, WaveAtTheVoicesRateAndMp3ThatPlaysAsLong)
{
    TTempFolder dir;
    auto api = Make(GetParam());
    Open(*api, Female);
    const std::string wave = (dir / "frase.wav");
    Render(*api, wave, Sentence);
    const SoxInfo info = ReadWithSox(wave);
    ASSERT_TRUE(info.Ok);
    EXPECT_EQ(info.Rate, "16000");
    EXPECT_EQ(info.Channels, "1");
    EXPECT_EQ(info.Bits, "16");

    // The same text to the (silent) sound device: the stream's end position
    // gives its length at 22050 Hz.
    EXPECT_NEAR(Seconds(info), HeardSeconds(Sentence), 0.02);
    // Ten words last seconds, and the file holds real sound.
    EXPECT_GT(Seconds(info), 2.0);
    EXPECT_LT(Seconds(info), 8.0);
    const auto samples = ReadSamples(wave);
    EXPECT_TRUE(std::any_of(samples.begin(), samples.end(), [](int16_t S) { return std::abs(S) > 2000; }));

    const std::string mp3 = (dir / "frase.mp3");
    ASSERT_NO_THROW(ConvertWaveToMp3(wave, mp3));
    bool ok = false;
    EXPECT_EQ(engines_test::Run({"soxi", "-r", mp3}, &ok), "16000");
    EXPECT_TRUE(ok);
    const double mp3Seconds = std::atof(engines_test::Run({"soxi", "-D", mp3}, &ok).c_str());
    EXPECT_TRUE(ok);
    // MP3 frames add at most a frame or two of padding at each end.
    EXPECT_NEAR(mp3Seconds, Seconds(info), 0.15);
    // mpg123 decodes it at its own rate: as many seconds again.
    const std::string decoded = (dir / "decoded.wav");
    engines_test::Run({"mpg123", "-q", "-w", decoded, mp3}, &ok);
    ASSERT_TRUE(ok);
    const SoxInfo back = ReadWithSox(decoded);
    EXPECT_EQ(back.Rate, "16000");
    EXPECT_NEAR(Seconds(back), Seconds(info), 0.15);
}

INSTANTIATE_TEST_SUITE_P(Interfaces, FestivalFiles, BothInterfaces, InterfaceName);

// One file, two voices (SAPI 5 changes the voice while speaking into a
// file): the first text sets the file's rate, the espeak-ng text after it is
// converted to that rate and keeps its length.
TEST(FestivalFile, EspeakNgAfterFestivalInOneFileKeepsItsLength)
{
    RequireFestival();
    TTempFolder dir;
    const std::u16string text = u"Buona sera a tutti, oggi parliamo di storia.";
    TSpeechAPI5 api;
    Open(api, "Italian");
    Render(api, (dir / "espeak.wav"), text);
    const SoxInfo espeak = ReadWithSox((dir / "espeak.wav"));
    ASSERT_TRUE(espeak.Ok);
    ASSERT_EQ(espeak.Rate, "22050");
    Open(api, Female);
    Render(api, (dir / "festival.wav"), Sentence);
    const SoxInfo festival = ReadWithSox((dir / "festival.wav"));
    ASSERT_EQ(festival.Rate, "16000");

    const std::string both = (dir / "both.wav");
    api.BeginFileOutput(both);
    api.SpeakWide(Sentence, false);
    Open(api, "Italian");
    api.SpeakWide(text, true);
    api.WaitUntilDone();
    api.EndFileOutput();
    const SoxInfo mixed = ReadWithSox(both);
    ASSERT_TRUE(mixed.Ok);
    EXPECT_EQ(mixed.Rate, "16000");
    // The Festival text whole and first, not mixed with the other: its
    // samples open the file as they are alone.
    const auto first = ReadSamples((dir / "festival.wav"));
    const auto all = ReadSamples(both);
    ASSERT_GT(all.size(), first.size());
    EXPECT_TRUE(std::equal(first.begin(), first.end(), all.begin()));
    // The espeak-ng text after it, at the file's rate: as long as alone (a
    // rate left unconverted would make it 1.38 times shorter or longer).
    const double rest = static_cast<double>(all.size() - first.size()) / 16000;
    EXPECT_NEAR(rest, Seconds(espeak), 0.03 * Seconds(espeak));
}

} // namespace
