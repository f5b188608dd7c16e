// A change of speed while a text is being heard applies from its next word,
// through both speech interfaces: words per second of sound before and after
// the change, the words still reported once each at their place in the
// caller's text, in one stream.
#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <type_traits>

#include "EngineTest.h"
#include "SapiWrap4.h"
#include "SapiWrap5.h"
#include "sapi4.h"
#include "sapi5.h"

using namespace quelvox;
using namespace engines_test;
namespace sapi4 = runtime::sapi4;
namespace sapi5 = runtime::sapi5;

namespace {

// Words of two syllables without sentence pauses, so that words per second
// measure the speed alone.
const std::string Words = "casa mela pane vino sole luna mare neve rosa lupo gatto topo nave porta sedia carta "
                          "penna scala sasso fiume bosco campo treno vela";
// The change comes once this many words were heard.
constexpr size_t ChangeAfter = 7;

// One word as heard: its place in the text and when, in seconds of sound.
struct THeard {
    int32_t Position;
    double At;
};

// Words per second of sound between words First and Last.
double Pace(const std::vector<THeard> &Heard, size_t First, size_t Last)
{
    return static_cast<double>(Last - First) / (Heard[Last].At - Heard[First].At);
}

// Speaks Words at Slow, changes to Fast once ChangeAfter words were heard,
// and checks what was heard; Speak, Change and Done drive one interface.
// Heard comes from the engine's own word events, so it holds every word
// whatever the scheduling; the paces are in seconds of sound, not of the
// clock on the wall.
void SlowThenFast(const std::function<void()> &Speak, const std::function<void()> &Change,
                  const std::function<bool()> &Done, const std::vector<THeard> &Heard, const char *What)
{
    // The silent sink at 4 times real time: a slow word lasts over 100 ms of
    // the wall clock, so the change comes while the word that triggered it is
    // heard even on a loaded machine.
    setenv("QUELVOX_NULL_SPEED", "4", 1);
    Speak();
    ASSERT_TRUE(RunUntil([&] { return Heard.size() >= ChangeAfter || Done(); }, DispatchMessages));
    // How many words had been heard when the change was asked for.
    const size_t changedAt = Heard.size();
    Change();
    ASSERT_TRUE(RunUntil(Done, DispatchMessages));
    setenv("QUELVOX_NULL_SPEED", "20", 1);

    std::vector<int32_t> positions;
    for (const THeard &h : Heard)
        positions.push_back(h.Position);
    EXPECT_EQ(positions, WordStarts(Words));
    for (size_t i = 1; i < Heard.size(); ++i)
        EXPECT_GT(Heard[i].At, Heard[i - 1].At) << "word " << i;
    ASSERT_EQ(Heard.size(), WordStarts(Words).size());
    // The word heard at the change plays out at the old speed, and the next
    // one may have been released before the owner applied the change; the
    // fast pace is measured from the word after that.
    const size_t fastFrom = changedAt + 2;
    ASSERT_LT(fastFrom + 4, Heard.size()) << "the change came " << changedAt << " words in";
    const double before = Pace(Heard, 1, ChangeAfter - 1);
    const double after = Pace(Heard, fastFrom, Heard.size() - 1);
    std::printf("%s: %.2f words/s before the change, %.2f after (x%.2f)\n", What, before, after, after / before);
    EXPECT_GT(after, 2 * before);
}

// An espeak-ng voice and a Festival one (the same name in both interfaces).
class RateChangeVoices : public ::testing::TestWithParam<const char *> {};

TEST_P(RateChangeVoices, Sapi5VoiceGoesFasterFromTheNextWord)
{
    std::shared_ptr<sapi5::SpVoice> voice;
    ASSERT_EQ(sapi5::SpVoice::Create(voice), sapi5::S_OK);
    bool found = false;
    for (const auto &token : sapi5::VoiceTokens()) {
        if (token->GetDescription(0) == GetParam()) {
            found = true;
            ASSERT_EQ(voice->putref_Voice(token), sapi5::S_OK);
        }
    }
    ASSERT_TRUE(found) << GetParam();
    ASSERT_EQ(voice->put_EventInterests(sapi5::SVEAllEvents), sapi5::S_OK);
    std::vector<THeard> heard;
    int starts = 0;
    int ends = 0;
    std::set<int32_t> streams;
    voice->Connect({[&](int32_t S, int64_t) {
                        ++starts;
                        streams.insert(S);
                    },
                    [&](int32_t S, int64_t Bytes, int32_t Char, int32_t) {
                        streams.insert(S);
                        heard.push_back({Char, static_cast<double>(Bytes) / 2 / 22050});
                    },
                    [&](int32_t S, int64_t) {
                        ++ends;
                        streams.insert(S);
                    }});
    ASSERT_EQ(voice->put_Rate(-8), sapi5::S_OK);
    const std::u16string text(Words.begin(), Words.end());
    int32_t stream = 0;
    SlowThenFast([&] { voice->Speak(text, sapi5::SVSFlagsAsync, stream); },
                 [&] { ASSERT_EQ(voice->put_Rate(8), sapi5::S_OK); }, [&] { return ends > 0; }, heard,
                 (std::string(GetParam()) + ", SAPI 5 rate -8 to 8").c_str());
    EXPECT_EQ(starts, 1);
    EXPECT_EQ(ends, 1);
    EXPECT_EQ(streams, std::set<int32_t>{stream});
    voice->Disconnect();
}

class TRecordingBufSink : public sapi4::ITTSBufNotifySink {
public:
    std::vector<THeard> Heard;
    int Started = 0;
    int Done = 0;
    sapi4::HRESULT TextDataDone(uint64_t, uint32_t) override { return ++Done, sapi4::S_OK; }
    sapi4::HRESULT TextDataStarted(uint64_t) override { return ++Started, sapi4::S_OK; }
    sapi4::HRESULT BookMark(uint64_t, uint32_t) override { return sapi4::S_OK; }
    sapi4::HRESULT WordPosition(uint64_t Stamp, uint32_t Offset) override
    {
        Heard.push_back({static_cast<int32_t>(Offset), static_cast<double>(Stamp) / 1e7});
        return sapi4::S_OK;
    }
};

TEST_P(RateChangeVoices, Sapi4EngineGoesFasterFromTheNextWord)
{
    std::shared_ptr<sapi4::IAudioMultiMediaDevice> device;
    std::shared_ptr<sapi4::ITTSEnumA> modes;
    ASSERT_EQ(sapi4::CreateMMAudioDest(device), sapi4::S_OK);
    ASSERT_EQ(sapi4::CreateTTSEnumerator(modes), sapi4::S_OK);
    sapi4::TTSMODEINFOA mode;
    uint32_t fetched = 0;
    bool found = false;
    while (!found && modes->Next(1, &mode, &fetched) == sapi4::S_OK && fetched == 1)
        found = std::strcmp(mode.szModeName, GetParam()) == 0;
    ASSERT_TRUE(found);
    std::shared_ptr<sapi4::ITTSCentralA> engine;
    ASSERT_EQ(modes->Select(mode.gModeID, engine, device), sapi4::S_OK);
    std::shared_ptr<sapi4::ITTSAttributesA> attributes;
    ASSERT_EQ(engine->QueryInterface(sapi4::IID_ITTSAttributesA, attributes), sapi4::S_OK);
    auto sink = std::make_shared<TRecordingBufSink>();
    ASSERT_EQ(attributes->SpeedSet(100), sapi4::S_OK);
    SlowThenFast(
        [&] {
            ASSERT_EQ(engine->TextData(sapi4::CHARSET_TEXT, 0, {Words.c_str(), static_cast<uint32_t>(Words.size() + 1)},
                                       sink, sapi4::IID_ITTSBufNotifySink),
                      sapi4::S_OK);
        },
        [&] { ASSERT_EQ(attributes->SpeedSet(400), sapi4::S_OK); }, [&] { return sink->Done > 0; }, sink->Heard,
        (std::string(GetParam()) + ", SAPI 4 speed 100 to 400").c_str());
    EXPECT_EQ(sink->Started, 1);
    EXPECT_EQ(sink->Done, 1);
}

INSTANTIATE_TEST_SUITE_P(Voices, RateChangeVoices, ::testing::Values("Italian", "Festival Italian female (lp_diphone)"),
                         [](const auto &Info) { return std::string(Info.index == 0 ? "EspeakNg" : "Festival"); });

// Through the library's back-ends: the positions the host polls stay the
// word starts of its text, in order, whatever the speed does meanwhile.
template <typename Api, typename Text>
void PositionsAcrossChanges(const Text &Spoken, std::vector<int32_t> Speeds, int32_t Pitch,
                            const char *Voice = "Italian")
{
    Api api;
    ASSERT_TRUE(api.SelectVoice(api.FindVoice(Voice))) << Voice;
    api.SetPitch(Pitch);
    const size_t words = WordStarts(Spoken).size();
    const auto seen = SpokenPositions(
        api,
        [&] {
            if constexpr (std::is_same_v<Text, std::string>)
                api.Speak(Spoken, false);
            else
                api.SpeakWide(Spoken, false);
        },
        [] { return GWordPosition; },
        [&](size_t Count) {
            // A change every few words, made as a word is heard.
            if (!Speeds.empty() && Count >= words - 3 * Speeds.size()) {
                api.SetSpeed(Speeds.back());
                Speeds.pop_back();
            }
        });
    EXPECT_EQ(seen, WordStarts(Spoken));
}

TEST(RateChange, PositionsStayTheCallersThroughEveryChange)
{
    setenv("QUELVOX_NULL_SPEED", "4", 1);
    const std::string italian = "Perché la città è già chiusa? Sì, però domani riaprirà, " + Words;
    const std::u16string wide = u"Perché la città è già chiusa? Sì, però domani riaprirà, uno due tre quattro cinque.";
    PositionsAcrossChanges<TSpeechAPI4>(italian, {450, 80, 300}, 50);
    PositionsAcrossChanges<TSpeechAPI5>(wide, {10, -10, 4}, 0);
    // With a pitch the text goes inside a pitch tag, which a restart reads again.
    PositionsAcrossChanges<TSpeechAPI5>(wide, {10, -10, 4}, 5);
    // A Festival voice starts again from the word too, in the middle of a sentence.
    const char *festival = "Festival Italian female (lp_diphone)";
    PositionsAcrossChanges<TSpeechAPI4>(italian, {450, 80, 300}, 50, festival);
    PositionsAcrossChanges<TSpeechAPI5>(wide, {10, -10, 4}, 5, festival);
    setenv("QUELVOX_NULL_SPEED", "20", 1);
}

} // namespace
