// The exports as a host sees them: libquelvox.so opened with dlopen, every
// function bound by name, speaking with the real espeak-ng voices on the
// silent sink and rendering real wave and MP3 files.
#include <algorithm>
#include <csignal>
#include <cstring>
#include <dlfcn.h>
#include <set>
#include <sstream>
#include <sys/resource.h>
#include <thread>
#include <tuple>

#include <glib.h>
#include <gtest/gtest.h>

#include "LibraryTestSupport.h"
#include "RowNames.h"
#include "quelvox.h"

namespace quelvox::testing {
namespace {

// Every export, bound by name with the header's signature.
// clang-format off
#define QV_EXPORTS(X) \
    X(QV_CreateSpeechEngine) \
    X(QV_DestroySpeechEngine) \
    X(QV_GetLastError) \
    X(QV_GetNumLanguages) \
    X(QV_GetLanguageName) \
    X(QV_SelectLanguageByIndex) \
    X(QV_SelectLanguageByName) \
    X(QV_GetCurrentLanguageIndex) \
    X(QV_GetCurrentLanguageID) \
    X(QV_GetCurrentLanguageName) \
    X(QV_GetTestMessage) \
    X(QV_GetTestMessageByIndex) \
    X(QV_GetNumVoices) \
    X(QV_GetVoiceName) \
    X(QV_SelectVoiceByIndex) \
    X(QV_SelectVoiceByName) \
    X(QV_GetCurrentVoiceIndex) \
    X(QV_GetCurrentVoiceName) \
    X(QV_GetGender) \
    X(QV_GetVendor) \
    X(QV_IsLoquendo) \
    X(QV_IsMultiLanguage) \
    X(QV_IsEmotional) \
    X(QV_SayText) \
    X(QV_SayTextUnicode) \
    X(QV_SetScan) \
    X(QV_GetStatus) \
    X(QV_GetPosition) \
    X(QV_GetPositionUnicode) \
    X(QV_IsTalking) \
    X(QV_WaitUntilTalkEnd) \
    X(QV_StopTalk) \
    X(QV_Abort) \
    X(QV_SelectWaveOutput) \
    X(QV_DeselectWaveOutput) \
    X(QV_CreateWave) \
    X(QV_CreateWaveUnicode) \
    X(QV_SetMP3BitRate) \
    X(QV_SetMP3Tags) \
    X(QV_CreateMP3) \
    X(QV_CreateMP3Unicode) \
    X(QV_GetLastConversionError) \
    X(QV_GetVolume) \
    X(QV_GetSpeed) \
    X(QV_GetPitch) \
    X(QV_SetVolume) \
    X(QV_SetSpeed) \
    X(QV_SetPitch) \
    X(QV_GetMinVolume) \
    X(QV_GetMaxVolume) \
    X(QV_GetMinSpeed) \
    X(QV_GetMaxSpeed) \
    X(QV_GetMinPitch) \
    X(QV_GetMaxPitch) \
    X(QV_GetDefaultVolume) \
    X(QV_GetDefaultSpeed) \
    X(QV_GetDefaultPitch)
// clang-format on

struct TQuelvox {
#define QV_FIELD(Name) decltype(&::Name) Name = nullptr;
    QV_EXPORTS(QV_FIELD)
#undef QV_FIELD
    void *Handle = nullptr;
    std::string Missing;

    TQuelvox()
    {
        Handle = dlopen(QUELVOX_LIBRARY, RTLD_NOW | RTLD_LOCAL);
        if (Handle == nullptr) {
            Missing = dlerror();
            return;
        }
#define QV_BIND(Name)                                                                                                  \
    Name = reinterpret_cast<decltype(Name)>(dlsym(Handle, #Name));                                                     \
    if (Name == nullptr)                                                                                               \
        Missing += std::string(#Name) + " ";
        QV_EXPORTS(QV_BIND)
#undef QV_BIND
    }
};

// One library for the whole process, as a host holds it.
TQuelvox &Lib()
{
    static TQuelvox lib;
    return lib;
}

// A BSTR of UTF-8 text, freed with the object.
class TBstr {
public:
    explicit TBstr(const std::string &Utf8)
    {
        glong units = 0;
        gunichar2 *text = g_utf8_to_utf16(Utf8.c_str(), -1, nullptr, &units, nullptr);
        FText = QV_AllocBSTR(reinterpret_cast<const QV_WCHAR *>(text), static_cast<uint32_t>(units));
        g_free(text);
    }
    ~TBstr() { QV_FreeBSTR(FText); }
    TBstr(const TBstr &) = delete;
    TBstr &operator=(const TBstr &) = delete;
    QV_BSTR Get() const { return FText; }

private:
    QV_BSTR FText = nullptr;
};

using orve::testing::DispatchMessages;
using orve::testing::RunUntil;

// A host handler that runs whenever the library dispatches messages.
class THostHandler {
public:
    explicit THostHandler(std::function<bool()> Fn) : FFn(std::move(Fn))
    {
        FSource = g_timeout_add(1, &THostHandler::Tick, this);
    }
    ~THostHandler()
    {
        if (!FDone)
            g_source_remove(FSource);
    }
    THostHandler(const THostHandler &) = delete;
    THostHandler &operator=(const THostHandler &) = delete;
    bool Fired() const { return FDone; }

private:
    // Fn returns true when it has done its work; the source then ends.
    static gboolean Tick(gpointer Self)
    {
        auto *h = static_cast<THostHandler *>(Self);
        h->FDone = h->FFn();
        return h->FDone ? G_SOURCE_REMOVE : G_SOURCE_CONTINUE;
    }
    std::function<bool()> FFn;
    guint FSource = 0;
    bool FDone = false;
};

// The library's word log (QUELVOX_EVENT_LOG) for the life of the object:
// every word heard, as QV_GetPosition and QV_GetPositionUnicode answered
// right after its notification, so a list of positions cannot depend on when
// the test's thread got to poll. Made before QV_CreateSpeechEngine.
class TWordLog {
public:
    TWordLog() { setenv("QUELVOX_EVENT_LOG", FPath.c_str(), 1); }
    ~TWordLog() { unsetenv("QUELVOX_EVENT_LOG"); }
    TWordLog(const TWordLog &) = delete;
    TWordLog &operator=(const TWordLog &) = delete;

    // The logged positions: UTF-16 units when Unicode, else QV_GetPosition's.
    std::vector<int32_t> Positions(bool Unicode) const
    {
        std::vector<int32_t> out;
        std::istringstream in(ReadFile(FPath));
        int32_t position = 0;
        int32_t unicode = 0;
        while (in >> position >> unicode)
            out.push_back(Unicode ? unicode : position);
        return out;
    }

private:
    TTempFolder FDir;
    std::string FPath = FDir / "words.log";
};

// Waits until the voice is silent and every notification it posted was
// handled: a voice may report idle while its last events still wait in the
// thread's queue.
bool WaitUntilSilent(TQuelvox &Q)
{
    return RunUntil(
        [&] {
            if (Q.QV_IsTalking() != 0)
                return false;
            GMainContext *context = g_main_context_ref_thread_default();
            while (g_main_context_iteration(context, FALSE)) {}
            g_main_context_unref(context);
            return Q.QV_IsTalking() == 0;
        },
        DispatchMessages);
}

class AbiTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(Lib().Missing.empty()) << "not exported: " << Lib().Missing;
        if (const char *old = std::getenv("QUELVOX_ROOT"))
            FOldRoot = old;
        setenv("QUELVOX_ROOT", Root.Path().c_str(), 1);
        std::filesystem::create_directories(Root / "ZORVELLA");
    }

    void TearDown() override
    {
        Lib().QV_DestroySpeechEngine();
        Lib().QV_SetMP3BitRate(64);
        Lib().QV_SetMP3Tags(nullptr, nullptr, 0, 0);
        FOldRoot.empty() ? unsetenv("QUELVOX_ROOT") : setenv("QUELVOX_ROOT", FOldRoot.c_str(), 1);
    }

    void UseConfig(const std::string &Text) { WriteFile(Root / "ZORVELLA/SPEECH.CFG", Text); }

    static std::string Fixture() { return ReadFile(orve::testing::Fixture("library", "abi/SPEECH.CFG")); }

    // Creates the engine from the fixture configuration.
    void Create()
    {
        UseConfig(Fixture());
        ASSERT_TRUE(Lib().QV_CreateSpeechEngine());
    }

    TTempFolder Root;
    TTempFolder Out;
    std::string FOldRoot;
};

// ---- without an engine ----

TEST_F(AbiTest, WithoutAnEngineEveryExportAnswersEmpty)
{
    TQuelvox &q = Lib();
    // Indices set through an engine that is then destroyed: they stay, and
    // nothing below changes them, whatever ran before in this process.
    Create();
    q.QV_SelectLanguageByIndex(1);
    q.QV_SelectVoiceByIndex(1);
    q.QV_DestroySpeechEngine();
    ASSERT_EQ(q.QV_GetCurrentLanguageIndex(), 1);
    ASSERT_EQ(q.QV_GetCurrentVoiceIndex(), 1);
    EXPECT_EQ(q.QV_GetLastError(), QV_ERROR_NO_ENGINE);
    EXPECT_EQ(q.QV_GetLastError(), QV_ERROR_NO_ENGINE);
    for (auto get : {q.QV_GetNumLanguages, q.QV_GetCurrentLanguageID, q.QV_GetNumVoices, q.QV_GetGender, q.QV_GetStatus,
                     q.QV_GetPosition, q.QV_GetVolume, q.QV_GetSpeed, q.QV_GetPitch, q.QV_GetMinVolume,
                     q.QV_GetMaxVolume, q.QV_GetMinSpeed, q.QV_GetMaxSpeed, q.QV_GetMinPitch, q.QV_GetMaxPitch,
                     q.QV_GetDefaultVolume, q.QV_GetDefaultSpeed, q.QV_GetDefaultPitch})
        EXPECT_EQ(get(), 0);
    for (auto get : {q.QV_IsLoquendo, q.QV_IsMultiLanguage, q.QV_IsEmotional, q.QV_IsTalking})
        EXPECT_EQ(get(), 0);
    for (const char *text : {q.QV_GetLanguageName(0), q.QV_GetLanguageName(-1), q.QV_GetCurrentLanguageName(),
                             q.QV_GetTestMessage(), q.QV_GetTestMessageByIndex(0), q.QV_GetVoiceName(0),
                             q.QV_GetCurrentVoiceName(), q.QV_GetVendor(), q.QV_GetLastConversionError()}) {
        ASSERT_NE(text, nullptr);
        EXPECT_STREQ(text, "");
    }
    // Calls that do nothing: no file appears, nothing changes.
    q.QV_SayText("ciao", 0);
    TBstr wide("ciao");
    q.QV_SayTextUnicode(wide.Get(), 1);
    q.QV_SelectLanguageByIndex(0);
    q.QV_SelectLanguageByName("Italiano");
    q.QV_SelectVoiceByIndex(0);
    q.QV_SelectVoiceByName("x");
    q.QV_SetScan(1);
    q.QV_SetVolume(50);
    q.QV_SetSpeed(5);
    q.QV_SetPitch(5);
    q.QV_StopTalk();
    q.QV_Abort();
    q.QV_WaitUntilTalkEnd();
    q.QV_SelectWaveOutput((Out / "sel.wav").c_str());
    q.QV_DeselectWaveOutput();
    q.QV_CreateWave((Out / "a.wav").c_str(), "ciao");
    q.QV_CreateWaveUnicode((Out / "b.wav").c_str(), wide.Get());
    q.QV_CreateMP3((Out / "c.mp3").c_str(), "ciao");
    q.QV_CreateMP3Unicode((Out / "d.mp3").c_str(), wide.Get());
    EXPECT_TRUE(std::filesystem::is_empty(Out.Path()));
    EXPECT_EQ(q.QV_GetCurrentLanguageIndex(), 1);
    EXPECT_EQ(q.QV_GetCurrentVoiceIndex(), 1);
}

struct TFailingConfig {
    const char *Name;
    const char *Text; // nullptr: no SPEECH.CFG at all
};

using orve::testing::PrintTo;

class AbiCreateFailsTest : public AbiTest, public ::testing::WithParamInterface<TFailingConfig> {};

TEST_P(AbiCreateFailsTest, KeepsNoEngine)
{
    if (GetParam().Text != nullptr)
        UseConfig(GetParam().Text);
    TQuelvox &q = Lib();
    EXPECT_EQ(q.QV_CreateSpeechEngine(), 0);
    EXPECT_EQ(q.QV_GetLastError(), QV_ERROR_NO_ENGINE);
    EXPECT_EQ(q.QV_GetNumLanguages(), 0);
    q.QV_SayText("ciao", 0);
    EXPECT_EQ(q.QV_IsTalking(), 0);
}

INSTANTIATE_TEST_SUITE_P(
    Configurations, AbiCreateFailsTest,
    ::testing::Values(
        TFailingConfig{"NoConfigurationFile", nullptr},
        TFailingConfig{"NoBackEndSwitchedOn", "[Languages]\n1040=1\n[1040]\nItalian=1\n"},
        TFailingConfig{"VoiceNoBackEndLists", "[Advanced]\nSAPI5=1\n[Languages]\n1040=1\n[1040]\nNo Such Voice=1\n"},
        TFailingConfig{"EverythingSwitchedOff", "[Advanced]\nSAPI5=1\n[Languages]\n1040=0\n[1040]\nItalian=1\n"}),
    orve::testing::RowName);

// ---- languages, voices and their bookkeeping ----

TEST_F(AbiTest, CreatingTwiceKeepsTheSelection)
{
    Create();
    TQuelvox &q = Lib();
    EXPECT_EQ(q.QV_GetNumLanguages(), 3);
    q.QV_SelectLanguageByIndex(1);
    EXPECT_TRUE(q.QV_CreateSpeechEngine());
    EXPECT_EQ(q.QV_GetCurrentLanguageIndex(), 1);
    EXPECT_STREQ(q.QV_GetCurrentLanguageName(), "English");
    EXPECT_EQ(q.QV_GetCurrentLanguageID(), 2057);
    // A new engine after destruction starts again at 0.
    q.QV_DestroySpeechEngine();
    EXPECT_EQ(q.QV_GetCurrentLanguageIndex(), 1);
    EXPECT_TRUE(q.QV_CreateSpeechEngine());
    EXPECT_EQ(q.QV_GetCurrentLanguageIndex(), 0);
}

TEST_F(AbiTest, LanguagesAndVoicesBySelection)
{
    Create();
    TQuelvox &q = Lib();
    EXPECT_STREQ(q.QV_GetLanguageName(0), "Italiano");
    EXPECT_STREQ(q.QV_GetLanguageName(2), "Français");
    EXPECT_STREQ(q.QV_GetLanguageName(3), "");
    EXPECT_STREQ(q.QV_GetLanguageName(-1), "");
    EXPECT_STREQ(q.QV_GetTestMessage(), "Ciao a tutti");
    EXPECT_STREQ(q.QV_GetTestMessageByIndex(0), "Ciao a tutti");
    EXPECT_STREQ(q.QV_GetTestMessageByIndex(1), "");
    // The voice no back-end lists is gone.
    EXPECT_EQ(q.QV_GetNumVoices(), 1);
    EXPECT_STREQ(q.QV_GetVoiceName(0), "Voce italiana");

    q.QV_SelectLanguageByIndex(1);
    EXPECT_EQ(q.QV_GetCurrentLanguageIndex(), 1);
    EXPECT_EQ(q.QV_GetNumVoices(), 2);
    q.QV_SelectVoiceByName("ANNA");
    EXPECT_EQ(q.QV_GetCurrentVoiceIndex(), 1);
    EXPECT_STREQ(q.QV_GetCurrentVoiceName(), "Anna");
    q.QV_SelectVoiceByName("nobody");
    EXPECT_EQ(q.QV_GetCurrentVoiceIndex(), 1);
    q.QV_SelectVoiceByIndex(2);
    EXPECT_EQ(q.QV_GetCurrentVoiceIndex(), 1);
    // The same language again: the voice index goes back to 0.
    q.QV_SelectLanguageByIndex(1);
    EXPECT_EQ(q.QV_GetCurrentVoiceIndex(), 0);

    // Out of range and unmatched names change nothing.
    q.QV_SelectLanguageByIndex(3);
    q.QV_SelectLanguageByIndex(-1);
    q.QV_SelectLanguageByName("Deutsch");
    EXPECT_EQ(q.QV_GetCurrentLanguageIndex(), 1);
    // Only a to z are folded: the accented capital does not match.
    q.QV_SelectLanguageByName("FRANÇAIS");
    EXPECT_EQ(q.QV_GetCurrentLanguageIndex(), 1);
    q.QV_SelectLanguageByName("FRANçAIS");
    EXPECT_EQ(q.QV_GetCurrentLanguageIndex(), 2);
    q.QV_SelectLanguageByName("italiano");
    EXPECT_EQ(q.QV_GetCurrentLanguageIndex(), 0);
    EXPECT_EQ(q.QV_GetLastError(), QV_ERROR_NONE);
}

TEST_F(AbiTest, ReturnedStringsStayValidUntilTheEngineGoes)
{
    Create();
    TQuelvox &q = Lib();
    const char *voice = q.QV_GetVoiceName(0);
    const char *language = q.QV_GetLanguageName(0);
    q.QV_SelectLanguageByIndex(1);
    q.QV_GetVoiceName(1);
    q.QV_GetLanguageName(2);
    q.QV_SelectLanguageByIndex(0);
    EXPECT_STREQ(voice, "Voce italiana");
    EXPECT_STREQ(language, "Italiano");
    EXPECT_EQ(q.QV_GetVoiceName(0), voice);
}

TEST_F(AbiTest, PropertiesRangesAndDefaultsOfTheCurrentVoice)
{
    Create();
    TQuelvox &q = Lib();
    EXPECT_EQ(q.QV_GetStatus(), QV_STATUS_IDLE);
    EXPECT_EQ(q.QV_GetPosition(), 0);
    // Configured for the Italian voice.
    EXPECT_EQ(q.QV_GetGender(), 2);
    EXPECT_STREQ(q.QV_GetVendor(), "eSpeak NG");
    EXPECT_EQ(q.QV_IsLoquendo(), 0);
    EXPECT_EQ(q.QV_IsMultiLanguage(), 1);
    EXPECT_EQ(q.QV_IsEmotional(), 1);
    EXPECT_EQ(q.QV_GetMinSpeed(), -5);
    EXPECT_EQ(q.QV_GetMaxSpeed(), 5);
    EXPECT_EQ(q.QV_GetDefaultSpeed(), -2);
    EXPECT_EQ(q.QV_GetSpeed(), -2);
    q.QV_SetSpeed(9);
    EXPECT_EQ(q.QV_GetSpeed(), 5);
    q.QV_SetSpeed(-9);
    EXPECT_EQ(q.QV_GetSpeed(), -5);
    // Not configured: the SAPI 5 back-end's ranges.
    EXPECT_EQ(q.QV_GetMinVolume(), 0);
    EXPECT_EQ(q.QV_GetMaxVolume(), 100);
    EXPECT_EQ(q.QV_GetMinPitch(), -10);
    EXPECT_EQ(q.QV_GetMaxPitch(), 10);
    q.QV_SetVolume(150);
    EXPECT_EQ(q.QV_GetVolume(), 100);
    q.QV_SetPitch(-3);
    EXPECT_EQ(q.QV_GetPitch(), -3);

    // Another voice opens with its own defaults, and the Italian one again
    // with its configured default, not the value set before.
    q.QV_SelectLanguageByIndex(1);
    EXPECT_EQ(q.QV_GetMinSpeed(), -10);
    EXPECT_EQ(q.QV_GetGender(), 0);
    EXPECT_EQ(q.QV_IsMultiLanguage(), 0);
    q.QV_SelectLanguageByIndex(0);
    EXPECT_EQ(q.QV_GetSpeed(), -2);
    EXPECT_EQ(q.QV_GetLastError(), QV_ERROR_NONE);
}

// A configured range or default outside what the back-end takes is held to
// the back-end's range: the voice speaks and renders, and nothing is an error.
struct TWideRangeCase {
    const char *Name;
    const char *Sapi;
    const char *Settings;
    int32_t (*Get)();
    void (*Set)(int32_t);
    int32_t Applied; // what the voice starts with
    int32_t Asked;   // then set through the export
    int32_t HeldTo;  // what that gives
};

class AbiWideRangeTest : public AbiTest, public ::testing::WithParamInterface<TWideRangeCase> {};

TEST_P(AbiWideRangeTest, IsHeldToTheBackEndsRange)
{
    const TWideRangeCase &c = GetParam();
    UseConfig(
        std::string("[Advanced]\nSAPI5=1\nSAPI4=1\n[Languages]\n1040=1\n[1040]\nItalian=1\n[Italian-1040]\nSAPI=") +
        c.Sapi + "\n" + c.Settings);
    TQuelvox &q = Lib();
    ASSERT_TRUE(q.QV_CreateSpeechEngine());
    EXPECT_EQ(c.Get(), c.Applied);
    c.Set(c.Asked);
    EXPECT_EQ(c.Get(), c.HeldTo);
    EXPECT_EQ(q.QV_GetLastError(), QV_ERROR_NONE);
    q.QV_CreateWave((Out / "a.wav").c_str(), "Ciao a tutti");
    EXPECT_GT(AudioInfo(Out / "a.wav").Seconds, 0.3);
    q.QV_SayText("Ciao", 0);
    EXPECT_EQ(q.QV_IsTalking(), 1);
    EXPECT_EQ(q.QV_GetLastError(), QV_ERROR_NONE);
}

INSTANTIATE_TEST_SUITE_P(Settings, AbiWideRangeTest,
                         ::testing::Values(TWideRangeCase{"Sapi5Volume", "5", "MaxVolume=200\nDefaultVolume=150\n",
                                                          Lib().QV_GetVolume, Lib().QV_SetVolume, 100, 180, 100},
                                           TWideRangeCase{"Sapi5Speed", "5", "MinSpeed=-20\nDefaultSpeed=-15\n",
                                                          Lib().QV_GetSpeed, Lib().QV_SetSpeed, -10, -18, -10},
                                           TWideRangeCase{"Sapi5Pitch", "5", "MaxPitch=20\nDefaultPitch=15\n",
                                                          Lib().QV_GetPitch, Lib().QV_SetPitch, 10, 19, 10},
                                           TWideRangeCase{"Sapi4Volume", "4", "MaxVolume=400\nDefaultVolume=300\n",
                                                          Lib().QV_GetVolume, Lib().QV_SetVolume, 255, 350, 255},
                                           TWideRangeCase{"Sapi4Speed", "4", "MinSpeed=10\nDefaultSpeed=20\n",
                                                          Lib().QV_GetSpeed, Lib().QV_SetSpeed, 80, 30, 80}),
                         orve::testing::RowName);

// ---- speaking ----

// Offsets where the words of Text begin (ASCII text: bytes = UTF-16 units).
std::set<int32_t> WordStarts(const std::string &Text)
{
    std::set<int32_t> starts;
    for (size_t i = 0; i < Text.size(); ++i) {
        if (Text[i] != ' ' && (i == 0 || Text[i - 1] == ' '))
            starts.insert(static_cast<int32_t>(i));
    }
    return starts;
}

struct TSpeakCase {
    const char *Name;
    int32_t Language;
    int32_t Voice;
    bool Wide;
};

class AbiSpeakTest : public AbiTest, public ::testing::WithParamInterface<TSpeakCase> {};

// A host polls the position between its own messages, as the reader does: it
// sees only word starts, and most of the words; a word that fell due while
// its thread was late is missed, so three of six is the tolerance here, not
// a promise (the tests on the word log below check that none is lost).
TEST_P(AbiSpeakTest, PositionsFollowTheWordsUntilTheEnd)
{
    const TSpeakCase &c = GetParam();
    Create();
    TQuelvox &q = Lib();
    q.QV_SelectLanguageByIndex(c.Language);
    q.QV_SelectVoiceByIndex(c.Voice);
    const std::string text = "one two three four five six";
    TBstr wide(text);
    if (c.Wide)
        q.QV_SayTextUnicode(wide.Get(), 0);
    else
        q.QV_SayText(text.c_str(), 0);
    std::set<int32_t> seen;
    ASSERT_TRUE(RunUntil(
        [&] {
            if (q.QV_IsTalking())
                seen.insert(q.QV_GetPosition());
            return q.QV_IsTalking() == 0;
        },
        DispatchMessages));
    const std::set<int32_t> starts = WordStarts(text);
    for (int32_t position : seen)
        EXPECT_TRUE(starts.count(position)) << position << " is not where a word begins";
    EXPECT_GE(seen.size(), 3u);
    // The end-of-stream notification that clears the position may still be
    // queued when the voice already reports idle.
    EXPECT_TRUE(RunUntil([&] { return q.QV_GetPosition() == 0; }, DispatchMessages));
    EXPECT_EQ(q.QV_GetStatus(), QV_STATUS_IDLE);
}

// A text that replaces another is never reported at a place of the one
// before: a SAPI 4 voice kept the last byte offset of the old text until the
// new one was heard (33 in a 20-byte text).
TEST_P(AbiSpeakTest, ANewTextStartsWithItsOwnPositions)
{
    const TSpeakCase &c = GetParam();
    Create();
    TQuelvox &q = Lib();
    q.QV_SelectLanguageByIndex(c.Language);
    q.QV_SelectVoiceByIndex(c.Voice);
    q.QV_SayText("one two three four five six seven eight nine ten eleven twelve", 0);
    ASSERT_TRUE(RunUntil([&] { return q.QV_GetPosition() >= 30; }, DispatchMessages));
    const std::string text = "one two three";
    TBstr wide(text);
    if (c.Wide)
        q.QV_SayTextUnicode(wide.Get(), 0);
    else
        q.QV_SayText(text.c_str(), 0);
    std::set<int32_t> seen;
    ASSERT_TRUE(RunUntil(
        [&] {
            if (q.QV_IsTalking()) {
                seen.insert(q.QV_GetPosition());
                seen.insert(q.QV_GetPositionUnicode());
            }
            return q.QV_IsTalking() == 0;
        },
        DispatchMessages));
    const std::set<int32_t> starts = WordStarts(text);
    for (int32_t position : seen)
        EXPECT_TRUE(starts.count(position)) << position << " is not where a word of the new text begins";
}

// A student moves the speed while the page is read: the words go on from
// where they were, each reported once at its place in the text.
TEST_P(AbiSpeakTest, ASpeedChangeDuringTheReadingKeepsThePositions)
{
    const TSpeakCase &c = GetParam();
    TWordLog log;
    Create();
    TQuelvox &q = Lib();
    q.QV_SelectLanguageByIndex(c.Language);
    q.QV_SelectVoiceByIndex(c.Voice);
    q.QV_SetSpeed(q.QV_GetMinSpeed());
    const std::string text = "one two three four five six seven eight nine ten eleven twelve";
    TBstr wide(text);
    if (c.Wide)
        q.QV_SayTextUnicode(wide.Get(), 0);
    else
        q.QV_SayText(text.c_str(), 0);
    bool changed = false;
    ASSERT_TRUE(RunUntil(
        [&] {
            if (!changed && log.Positions(true).size() >= 4) {
                q.QV_SetSpeed(q.QV_GetMaxSpeed());
                changed = true;
            }
            return changed || q.QV_IsTalking() == 0;
        },
        DispatchMessages));
    ASSERT_TRUE(WaitUntilSilent(q));
    EXPECT_TRUE(changed);
    const std::set<int32_t> starts = WordStarts(text);
    EXPECT_EQ(log.Positions(true), std::vector<int32_t>(starts.begin(), starts.end()));
    EXPECT_EQ(q.QV_GetSpeed(), q.QV_GetMaxSpeed());
}

INSTANTIATE_TEST_SUITE_P(Voices, AbiSpeakTest,
                         ::testing::Values(TSpeakCase{"Sapi5Ansi", 1, 0, false}, TSpeakCase{"Sapi5Wide", 1, 0, true},
                                           TSpeakCase{"Sapi4Ansi", 1, 1, false}),
                         orve::testing::RowName);

// ---- positions in UTF-16 units, whatever the voice ----

// UTF-16 offsets where the words of a UTF-8 text begin.
std::vector<int32_t> Utf16WordStarts(const std::string &Utf8)
{
    glong units = 0;
    gunichar2 *text = g_utf8_to_utf16(Utf8.c_str(), -1, nullptr, &units, nullptr);
    std::vector<int32_t> starts;
    const std::u16string separators = u" ,.?!;:";
    for (glong i = 0; i < units; ++i) {
        const bool word = separators.find(static_cast<char16_t>(text[i])) == std::u16string::npos;
        const bool after = i == 0 || separators.find(static_cast<char16_t>(text[i - 1])) != std::u16string::npos;
        if (word && after)
            starts.push_back(static_cast<int32_t>(i));
    }
    g_free(text);
    return starts;
}

// Italian through each back-end; the SAPI 4 voice once more as a Loquendo
// voice, which the library speaks with its scan prefix in front.
const char *const ItalianTwiceConfig = "[Advanced]\nSAPI5=1\nSAPI4=1\n"
                                       "[Languages]\n1040=1\n2064=1\n1043=1\n"
                                       "[1040]\nItalian=1\n"
                                       "[2064]\nItalian=1\n[Italian-2064]\nSAPI=4\n"
                                       "[1043]\nItalian=1\n[Italian-1043]\nSAPI=4\nVendor=Loquendo\n";

struct TUnicodeCase {
    const char *Name;
    int32_t Language;
    bool Wide;
    bool Scan;
};

class AbiUnicodePositionTest : public AbiTest, public ::testing::WithParamInterface<TUnicodeCase> {};

TEST_P(AbiUnicodePositionTest, EveryWordOfAccentedTextsInUtf16Units)
{
    const TUnicodeCase &c = GetParam();
    UseConfig(ItalianTwiceConfig);
    TWordLog log;
    TQuelvox &q = Lib();
    ASSERT_TRUE(q.QV_CreateSpeechEngine());
    q.QV_SelectLanguageByIndex(c.Language);
    q.QV_SetScan(c.Scan ? 1 : 0);
    // Two texts, the second queued behind the first: each word is counted in
    // the text that holds it.
    const std::string first = "Perché la città è già chiusa? Sì, però domani riaprirà.";
    const std::string second = "Lunedì più caffè, così è.";
    TBstr wideFirst(first);
    TBstr wideSecond(second);
    if (c.Wide) {
        q.QV_SayTextUnicode(wideFirst.Get(), 0);
        q.QV_SayTextUnicode(wideSecond.Get(), 1);
    } else {
        q.QV_SayText(first.c_str(), 0);
        q.QV_SayText(second.c_str(), 1);
    }
    ASSERT_TRUE(WaitUntilSilent(q));
    // The scan prefix the library puts in front of each text is heard as a
    // word too, at the text's start (a host's position stays 0 through it).
    std::vector<int32_t> expected;
    for (const std::string *text : {&first, &second}) {
        if (c.Scan)
            expected.push_back(0);
        for (int32_t start : Utf16WordStarts(*text))
            expected.push_back(start);
    }
    EXPECT_EQ(log.Positions(true), expected);
    // The end-of-stream notification may still be queued when the voice already reports idle.
    EXPECT_TRUE(RunUntil([&] { return q.QV_GetPositionUnicode() == 0; }, DispatchMessages));
}

INSTANTIATE_TEST_SUITE_P(Voices, AbiUnicodePositionTest,
                         ::testing::Values(TUnicodeCase{"Sapi5Ansi", 0, false, false},
                                           TUnicodeCase{"Sapi5Wide", 0, true, false},
                                           TUnicodeCase{"Sapi4Ansi", 1, false, false},
                                           TUnicodeCase{"Sapi4Wide", 1, true, false},
                                           TUnicodeCase{"Sapi4WithScanPrefix", 2, false, true}),
                         orve::testing::RowName);

// Sentences of real pages: every word is reported once, at its start, never
// on a blank or on punctuation, whatever espeak-ng reports for it.
struct TWordStartCase {
    const char *Name;
    const char *Text;
    std::vector<std::string> Words; // where the positions fall, in order
};

const TWordStartCase WordStartCases[] = {
    {"GuillemetAfterAWord",
     "Lo dice in caso di guerra». Il Senato",
     {"Lo", "dice", "in", "caso", "di", "guerra", "Il", "Senato"}},
    {"Abbreviations",
     "Testo (v. stampato Camera n. 1234) e art. 5",
     {"Testo", "v", "stampato", "Camera", "n", "1234", "e", "art", "5"}},
    {"Dates", "La legge del 12/03/2024, n. 3, vale", {"La", "legge", "del", "12/03/2024", "n", "3", "vale"}},
    {"Numbers",
     "Costa 1.000,50 euro, il 3,5% di 2.500 voti",
     {"Costa", "1.000,50", "euro", "il", "3,5%", "di", "2.500", "voti"}},
    {"Quotes", "Rispose «Sì» e poi: \"basta\", disse", {"Rispose", "Sì", "e", "poi", "basta", "disse"}},
    {"Dashes", "Voti - circa cento - e poi — forse — altri", {"Voti", "circa", "cento", "e", "poi", "forse", "altri"}},
    {"Apostrophes", "Dell'anno scorso l'11 po' d'accordo", {"Dell'anno", "scorso", "l'11", "po'", "d'accordo"}},
    {"AccentedWords", "L'uomo è già là: perché? Così però", {"L'uomo", "è", "già", "là", "perché", "Così", "però"}},
};

// Offsets of Words in Text, each found after the one before; in bytes or UTF-16 units.
std::vector<int32_t> OffsetsOf(const std::string &Text, const std::vector<std::string> &Words, bool Utf16)
{
    std::vector<int32_t> offsets;
    size_t from = 0;
    for (const std::string &word : Words) {
        const size_t at = Text.find(word, from);
        if (at == std::string::npos)
            return {};
        offsets.push_back(Utf16 ? static_cast<int32_t>(g_utf8_strlen(Text.c_str(), static_cast<gssize>(at)))
                                : static_cast<int32_t>(at));
        from = at + word.size();
    }
    return offsets;
}

class AbiWordStartTest : public AbiTest, public ::testing::WithParamInterface<std::tuple<TWordStartCase, int32_t>> {};

TEST_P(AbiWordStartTest, ReportsExactlyTheWordStarts)
{
    const auto &[c, language] = GetParam();
    UseConfig(ItalianTwiceConfig);
    TWordLog log;
    TQuelvox &q = Lib();
    ASSERT_TRUE(q.QV_CreateSpeechEngine());
    q.QV_SelectLanguageByIndex(language);
    const bool sapi4 = language == 1;
    q.QV_SayText(c.Text, 0);
    ASSERT_TRUE(WaitUntilSilent(q));
    const std::vector<int32_t> units = log.Positions(true);
    const std::vector<int32_t> positions = log.Positions(false);
    EXPECT_EQ(units, OffsetsOf(c.Text, c.Words, true));
    // SAPI 4 voices count bytes of the UTF-8 text.
    EXPECT_EQ(positions, OffsetsOf(c.Text, c.Words, !sapi4));
}

INSTANTIATE_TEST_SUITE_P(Sentences, AbiWordStartTest,
                         ::testing::Combine(::testing::ValuesIn(WordStartCases), ::testing::Values(0, 1)),
                         [](const auto &Info) {
                             return std::string(std::get<0>(Info.param).Name) +
                                    (std::get<1>(Info.param) == 1 ? "_Sapi4" : "_Sapi5");
                         });

// A host without a loop of its own relies on the wait to hand over every
// notification. Spoken into a file, the words' notifications come together
// with the end of the text, the moment the voice falls silent (a short text
// may be silent already when the wait begins): the wait must still dispatch
// them before it returns.
TEST_F(AbiTest, WaitUntilTalkEndHandsOverTheLastNotifications)
{
    TWordLog log;
    Create();
    TQuelvox &q = Lib();
    const std::string text = "Ciao a tutti quanti, oggi si legge.";
    for (int round = 0; round < 3; ++round) {
        const size_t before = log.Positions(true).size();
        q.QV_SelectWaveOutput((Out / "wait.wav").c_str());
        q.QV_SayText(text.c_str(), 0);
        q.QV_WaitUntilTalkEnd();
        q.QV_DeselectWaveOutput();
        const std::vector<int32_t> logged = log.Positions(true);
        const std::set<int32_t> starts = WordStarts(text);
        EXPECT_EQ(std::vector<int32_t>(logged.begin() + static_cast<std::ptrdiff_t>(before), logged.end()),
                  std::vector<int32_t>(starts.begin(), starts.end()))
            << "round " << round;
    }
}

TEST_F(AbiTest, StopAndWaitEndTheSpeech)
{
    TWordLog log;
    Create();
    TQuelvox &q = Lib();
    q.QV_SayText("Questa frase è abbastanza lunga da essere interrotta prima della fine.", 0);
    EXPECT_EQ(q.QV_IsTalking(), 1);
    q.QV_StopTalk();
    EXPECT_EQ(q.QV_IsTalking(), 0);
    EXPECT_EQ(q.QV_GetPosition(), 0);
    const size_t beforeWait = log.Positions(false).size();
    // The wait returns once the text was spoken to its end, and it keeps the
    // thread's events going meanwhile: every word is heard, and a host
    // handler runs and reads only word starts.
    const std::string text = "Breve frase di prova.";
    std::set<int32_t> seen;
    THostHandler watch([&] {
        if (q.QV_IsTalking())
            seen.insert(q.QV_GetPosition());
        return false;
    });
    q.QV_SayText(text.c_str(), 0);
    q.QV_WaitUntilTalkEnd();
    EXPECT_EQ(q.QV_IsTalking(), 0);
    const std::vector<int32_t> logged = log.Positions(false);
    const std::set<int32_t> starts = WordStarts(text);
    EXPECT_EQ(std::vector<int32_t>(logged.begin() + static_cast<std::ptrdiff_t>(beforeWait), logged.end()),
              std::vector<int32_t>(starts.begin(), starts.end()));
    EXPECT_FALSE(seen.empty());
    for (int32_t position : seen)
        EXPECT_TRUE(starts.count(position)) << position << " is not where a word begins";
}

// ---- wave and MP3 files ----

TEST_F(AbiTest, WaveFilesHoldTheSpeech)
{
    Create();
    TQuelvox &q = Lib();
    q.QV_CreateWave((Out / "a.wav").c_str(), "Ciao a tutti");
    TBstr wide("Perché è così");
    q.QV_CreateWaveUnicode((Out / "b.wav").c_str(), wide.Get());
    for (const char *name : {"a.wav", "b.wav"}) {
        const TAudioInfo info = AudioInfo(Out / name);
        EXPECT_TRUE(info.Decodes) << name;
        EXPECT_EQ(info.Rate, 22050) << name;
        EXPECT_EQ(info.Channels, 1) << name;
        EXPECT_GT(info.Seconds, 0.3) << name;
    }
    // Redirected speech goes into the file until output is deselected.
    q.QV_SelectWaveOutput((Out / "c.wav").c_str());
    q.QV_SayText("Buongiorno", 0);
    q.QV_WaitUntilTalkEnd();
    q.QV_DeselectWaveOutput();
    EXPECT_GT(AudioInfo(Out / "c.wav").Seconds, 0.3);
    // Empty text writes nothing.
    q.QV_CreateWave((Out / "empty.wav").c_str(), "");
    q.QV_CreateWave((Out / "null.wav").c_str(), nullptr);
    EXPECT_FALSE(Exists(Out / "empty.wav"));
    EXPECT_FALSE(Exists(Out / "null.wav"));
}

TEST_F(AbiTest, Mp3FilesAtTheBitRateSetAndNoTemporaryFileLeft)
{
    Create();
    TQuelvox &q = Lib();
    q.QV_CreateMP3((Out / "a.mp3").c_str(), "Ciao a tutti, questa è una prova.");
    EXPECT_FALSE(Exists(Out / "a.mp3.wav"));
    TAudioInfo info = AudioInfo(Out / "a.mp3");
    EXPECT_TRUE(info.Decodes);
    EXPECT_EQ(info.BitRate, 64);
    EXPECT_EQ(info.Rate, 22050);
    EXPECT_EQ(info.Channels, 1);
    EXPECT_STREQ(q.QV_GetLastConversionError(), "");

    q.QV_SetMP3BitRate(128);
    q.QV_SetMP3BitRate(31);
    q.QV_SetMP3BitRate(129);
    TBstr wide("Perché è così");
    q.QV_CreateMP3Unicode((Out / "b.mp3").c_str(), wide.Get());
    EXPECT_FALSE(Exists(Out / "b.mp3.wav"));
    info = AudioInfo(Out / "b.mp3");
    EXPECT_TRUE(info.Decodes);
    EXPECT_EQ(info.BitRate, 128);

    q.QV_SetMP3BitRate(32);
    q.QV_CreateMP3((Out / "c.mp3").c_str(), "Ciao");
    EXPECT_EQ(AudioInfo(Out / "c.mp3").BitRate, 32);

    q.QV_CreateMP3((Out / "empty.mp3").c_str(), "");
    EXPECT_FALSE(Exists(Out / "empty.mp3"));
    EXPECT_FALSE(Exists(Out / "empty.mp3.wav"));
}

// Every call must come from the engine's thread: one from another thread is
// refused, not carried out, and the owner hears of it.
TEST_F(AbiTest, ACallFromAnotherThreadIsRefused)
{
    Create();
    TQuelvox &q = Lib();
    ASSERT_GT(q.QV_GetNumLanguages(), 0);
    int32_t languages = -1, error = -1;
    std::thread other([&] {
        q.QV_SayText("Questa frase non deve essere letta.", 0);
        languages = q.QV_GetNumLanguages();
        error = q.QV_GetLastError();
    });
    other.join();
    EXPECT_EQ(languages, 0);
    EXPECT_EQ(error, QV_ERROR_WRONG_THREAD);
    EXPECT_FALSE(q.QV_IsTalking());
    EXPECT_EQ(q.QV_GetLastError(), QV_ERROR_WRONG_THREAD);
    EXPECT_EQ(q.QV_GetLastError(), QV_ERROR_NONE);
    // The owner goes on as before.
    q.QV_SayText("Ciao.", 0);
    q.QV_WaitUntilTalkEnd();
    EXPECT_EQ(q.QV_GetLastError(), QV_ERROR_NONE);
}

// MP3 frames are encoded while the voice speaks: no temporary wave file, and
// an MP3 that cannot be written is a file that cannot be created or written.
TEST_F(AbiTest, AnMp3ThatCannotBeWrittenIsReportedAndLeavesNoFile)
{
    Create();
    TQuelvox &q = Lib();
    std::filesystem::create_directory(Out / "folder.mp3");
    q.QV_CreateMP3((Out / "folder.mp3").c_str(), "Ciao a tutti");
    EXPECT_EQ(q.QV_GetLastError(), QV_ERROR_WAVE_FILE_CREATE);
    EXPECT_TRUE(std::filesystem::is_directory(Out / "folder.mp3"));
    EXPECT_FALSE(Exists(Out / "folder.mp3.wav"));

    // A device that takes no bytes: the frames cannot be written.
    q.QV_CreateMP3("/dev/full", "Ciao a tutti");
    EXPECT_EQ(q.QV_GetLastError(), QV_ERROR_WAVE_FILE_WRITE);

    q.QV_CreateMP3((Out / "ok.mp3").c_str(), "Ciao");
    EXPECT_EQ(q.QV_GetLastError(), QV_ERROR_NONE);
    EXPECT_STREQ(q.QV_GetLastConversionError(), "");
    EXPECT_TRUE(AudioInfo(Out / "ok.mp3").Decodes);

    // No name at all is refused as for a wave file, and nothing is written.
    const std::filesystem::path before = std::filesystem::current_path();
    std::filesystem::current_path(Out.Path());
    q.QV_CreateMP3(nullptr, "Ciao");
    EXPECT_EQ(q.QV_GetLastError(), QV_ERROR_WAVE_FILE_CREATE);
    q.QV_CreateMP3("", "Ciao");
    EXPECT_EQ(q.QV_GetLastError(), QV_ERROR_WAVE_FILE_CREATE);
    std::filesystem::current_path(before);
    std::vector<std::string> left;
    for (const auto &entry : std::filesystem::directory_iterator(Out.Path()))
        left.push_back(entry.path().filename().string());
    std::sort(left.begin(), left.end());
    EXPECT_EQ(left, (std::vector<std::string>{"folder.mp3", "ok.mp3"}));

    q.QV_DestroySpeechEngine();
    q.QV_CreateMP3((Out / "none.mp3").c_str(), "Ciao");
    EXPECT_STREQ(q.QV_GetLastConversionError(), "");
    EXPECT_FALSE(Exists(Out / "none.mp3"));
}

// A long text: several seconds of speech, far more than 64 chunks of MP3.
std::string LongText()
{
    std::string text;
    for (int i = 0; i < 20; ++i)
        text += "Questa è la frase numero " + std::to_string(i) + " di un testo da leggere ad alta voce. ";
    return text;
}

TEST_F(AbiTest, AbortWhileRenderingLeavesNoFile)
{
    Create();
    TQuelvox &q = Lib();
    const std::string text = LongText();
    {
        THostHandler abort([&] { return q.QV_IsTalking() ? (q.QV_Abort(), true) : false; });
        q.QV_CreateWave((Out / "a.wav").c_str(), text.c_str());
        EXPECT_TRUE(abort.Fired());
    }
    EXPECT_FALSE(Exists(Out / "a.wav"));
    {
        THostHandler abort([&] { return q.QV_IsTalking() ? (q.QV_Abort(), true) : false; });
        q.QV_CreateMP3((Out / "b.mp3").c_str(), text.c_str());
        EXPECT_TRUE(abort.Fired());
    }
    EXPECT_FALSE(Exists(Out / "b.mp3"));
    EXPECT_FALSE(Exists(Out / "b.mp3.wav"));
    EXPECT_EQ(q.QV_IsTalking(), 0);
}

// A rendering over an earlier file replaces it only when whole: an abort
// leaves the earlier file byte for byte and no temporary file beside it.
TEST_F(AbiTest, AnAbortedRenderingLeavesTheEarlierFileAsItWas)
{
    Create();
    TQuelvox &q = Lib();
    for (const bool mp3 : {false, true}) {
        const std::string file = Out / (mp3 ? "b.mp3" : "b.wav");
        const auto render = mp3 ? q.QV_CreateMP3 : q.QV_CreateWave;
        render(file.c_str(), "Ciao");
        const std::string earlier = ReadFile(file);
        ASSERT_FALSE(earlier.empty());
        {
            THostHandler abort([&] {
                if (!q.QV_IsTalking())
                    return false;
                q.QV_Abort();
                return true;
            });
            render(file.c_str(), LongText().c_str());
        }
        EXPECT_EQ(ReadFile(file), earlier) << file;
        EXPECT_FALSE(Exists(file + ".wav"));
    }
    for (const auto &entry : std::filesystem::directory_iterator(Out.Path()))
        EXPECT_NE(entry.path().filename().string()[0], '.') << entry.path();
}

// Files stop growing at Bytes, as on a disk that fills up; the signal a
// process gets for that is ignored, so writes fail as with a full disk.
class TFileSizeLimit {
public:
    explicit TFileSizeLimit(rlim_t Bytes)
    {
        FOldHandler = std::signal(SIGXFSZ, SIG_IGN);
        ::getrlimit(RLIMIT_FSIZE, &FOld);
        rlimit limit = FOld;
        limit.rlim_cur = Bytes;
        ::setrlimit(RLIMIT_FSIZE, &limit);
    }
    ~TFileSizeLimit()
    {
        ::setrlimit(RLIMIT_FSIZE, &FOld);
        std::signal(SIGXFSZ, FOldHandler);
    }
    TFileSizeLimit(const TFileSizeLimit &) = delete;
    TFileSizeLimit &operator=(const TFileSizeLimit &) = delete;

private:
    rlimit FOld{};
    void (*FOldHandler)(int) = nullptr;
};

struct TFullDiskCase {
    const char *Name;
    int32_t Language;
    int32_t Voice;
    bool Mp3;
};

class AbiFullDiskTest : public AbiTest, public ::testing::WithParamInterface<TFullDiskCase> {};

TEST_P(AbiFullDiskTest, ADiskThatFillsUpLeavesNoFileAndSaysWhy)
{
    const TFullDiskCase &c = GetParam();
    Create();
    TQuelvox &q = Lib();
    q.QV_SelectLanguageByIndex(c.Language);
    q.QV_SelectVoiceByIndex(c.Voice);
    ASSERT_EQ(q.QV_GetLastError(), QV_ERROR_NONE);
    const std::string text = LongText();
    const std::string file = Out / (c.Mp3 ? "a.mp3" : "a.wav");
    {
        TFileSizeLimit full(64 * 1024);
        (c.Mp3 ? q.QV_CreateMP3 : q.QV_CreateWave)(file.c_str(), text.c_str());
    }
    EXPECT_FALSE(Exists(file));
    EXPECT_FALSE(Exists(file + ".wav"));
    EXPECT_EQ(q.QV_GetLastError(), QV_ERROR_WAVE_FILE_WRITE);
    // A full disk is the file's failure, not the encoder's.
    EXPECT_STREQ(q.QV_GetLastConversionError(), "");
    // The engine goes on working once there is room again.
    q.QV_CreateWave((Out / "c.wav").c_str(), "Ciao");
    EXPECT_TRUE(AudioInfo(Out / "c.wav").Decodes);
    EXPECT_EQ(q.QV_GetLastError(), QV_ERROR_NONE);
}

INSTANTIATE_TEST_SUITE_P(BackEnds, AbiFullDiskTest,
                         ::testing::Values(TFullDiskCase{"Sapi5Wave", 0, 0, false},
                                           TFullDiskCase{"Sapi5Mp3", 0, 0, true},
                                           TFullDiskCase{"Sapi4Wave", 1, 1, false},
                                           TFullDiskCase{"Sapi4Mp3", 1, 1, true}),
                         orve::testing::RowName);

TEST_F(AbiTest, AWaveFileThatCannotBeCreatedIsReported)
{
    Create();
    TQuelvox &q = Lib();
    for (int32_t voice : {0, 1}) {
        SCOPED_TRACE(voice);
        q.QV_SelectLanguageByIndex(1);
        q.QV_SelectVoiceByIndex(voice);
        ASSERT_EQ(q.QV_GetLastError(), QV_ERROR_NONE);
        q.QV_CreateWave((Out / "no/such/folder/a.wav").c_str(), "Ciao");
        EXPECT_EQ(q.QV_GetLastError(), QV_ERROR_WAVE_FILE_CREATE);
        q.QV_SayText("Ciao", 0);
        EXPECT_EQ(q.QV_IsTalking(), 1);
        q.QV_StopTalk();
    }
}

TEST_F(AbiTest, AnAbortWhileIdleDoesNotCancelTheNextRendering)
{
    Create();
    TQuelvox &q = Lib();
    q.QV_Abort();
    q.QV_CreateWave((Out / "a.wav").c_str(), "Ciao");
    EXPECT_TRUE(Exists(Out / "a.wav"));
    q.QV_Abort();
    q.QV_CreateMP3((Out / "a.mp3").c_str(), "Ciao");
    EXPECT_TRUE(AudioInfo(Out / "a.mp3").Decodes);
}

} // namespace
} // namespace quelvox::testing
