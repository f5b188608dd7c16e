// The talker with recording back-ends: construction and pruning, the current
// language and voice, activation with defaults and the language control text,
// forwarding to the active voice's back-end, Loquendo detection and teardown.
#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <functional>

#include <gtest/gtest.h>
#include <unistd.h>

#include "LibraryTestSupport.h"
#include "QuelvoxTalker.h"
#include "RecordingSpeechAPI.h"
#include "RowNames.h"
#include "com.h"
#include "registry.h"
#include "syllables.h"

namespace quelvox::testing {
namespace {

using TLog = std::shared_ptr<std::vector<std::string>>;

// Each test runs a real TTalker over recording back-ends. SetUp prepares the root folder, the
// configuration, the registry and the back-end options; a test may alter these and then calls
// Make, which copies the options, so a later change to them has no effect.
class TalkerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The variable belongs to the whole process, so its earlier value is kept for TearDown.
        if (const char *old = std::getenv("QUELVOX_ROOT"))
            FOldRoot = old;
        setenv("QUELVOX_ROOT", Root.Path().c_str(), 1);
        std::filesystem::create_directories(Root / "ZORVELLA");
        UseConfig(Fixture());
        platform::registry::Clear();
        // Both back-ends write to this one log, each entry starting with its tag, so the order of
        // calls across the two can be checked.
        Log = std::make_shared<std::vector<std::string>>();
        // A voice's place in this list is the number SelectVoice records: Paola is 0, Silvia 1.
        // The configuration also names a voice, Missing, that neither list offers.
        Sapi5.VoiceNames = {"Paola", "Silvia", "Kate", "Off", "Future"};
        Sapi5.Tag = "SAPI5";
        Sapi5.SharedLog = Log;
        Sapi4.VoiceNames = {"Roberto"};
        Sapi4.Tag = "SAPI4";
        Sapi4.SharedLog = Log;
    }

    void TearDown() override
    {
        // The talker goes first, while the registry, the environment and the root folder it was
        // built on are still in place.
        Talker.reset();
        platform::registry::Clear();
        // An empty saved value stands for a variable that was not set, which is why it is removed
        // and not set to "".
        FOldRoot.empty() ? unsetenv("QUELVOX_ROOT") : setenv("QUELVOX_ROOT", FOldRoot.c_str(), 1);
    }

    static std::string Fixture() { return ReadFile(orve::testing::Fixture("library", "talker/SPEECH.CFG")); }

    // The file is read while the talker is built, so this has to come before Make.
    void UseConfig(const std::string &Text) { WriteFile(Root / "ZORVELLA/SPEECH.CFG", Text); }

    // Builds the talker over recording back-ends; Prune runs the two pruning
    // steps as the engine creation does.
    TTalker &Make(bool Prune = true)
    {
        // Gives a maker for one back-end. Options is copied into it; Made is captured by reference
        // and refers to the fixture's Api4 or Api5, so it stays valid after this lambda returns.
        // The pointer remains null when the talker never calls the maker.
        auto make = [this](RecordingSpeechAPI::TOptions Options, RecordingSpeechAPI *&Made) {
            return [this, Options, &Made]() -> std::unique_ptr<TSpeechAPI> {
                auto api = std::make_unique<RecordingSpeechAPI>(Options);
                // The talker owns the back-end and this pointer merely observes it. Once the
                // talker has dropped a back-end that failed to start, the pointer is good for a
                // comparison with null and nothing else.
                Made = api.get();
                return api;
            };
        };
        Talker = std::make_unique<TTalker>(TTalker::TBackEndMakers{make(Sapi4, Api4), make(Sapi5, Api5)});
        if (Prune) {
            Talker->DropUnavailableVoices();
            Talker->DropDisabledEntries();
        }
        // Calls made during construction and pruning are dropped, so a test's log starts with its
        // own actions.
        Log->clear();
        return *Talker;
    }

    // Looks a voice up by name in the catalogue as it stands now. Pruning can remove languages and
    // shift their indexes, and the records belong to the talker, so a result should not be kept
    // past either change. Gives null when the language has no such voice.
    TVoiceRec *Voice(int32_t Language, const std::string &Name)
    {
        TLangRec *lang = Talker->Languages()[Language];
        const int32_t index = lang->IndexOfVoice(Name);
        return index < 0 ? nullptr : lang->Items(index);
    }

    std::vector<std::string> Names(int32_t Language)
    {
        std::vector<std::string> names;
        TLangRec *lang = Talker->Languages()[Language];
        for (int32_t i = 0; i < lang->Count(); ++i)
            names.push_back(lang->Items(i)->FName);
        return names;
    }

    // Members are destroyed in reverse order, so the folder, declared first, outlives the talker,
    // declared last.
    TTempFolder Root;
    std::string FOldRoot;
    TLog Log;
    RecordingSpeechAPI::TOptions Sapi4, Sapi5;
    RecordingSpeechAPI *Api4 = nullptr;
    RecordingSpeechAPI *Api5 = nullptr;
    std::unique_ptr<TTalker> Talker;
};

using TNames = std::vector<std::string>;

TEST_F(TalkerTest, PruningKeepsTheVoicesThatCanSpeak)
{
    // Built unpruned, so that each step can be watched on its own.
    TTalker &talker = Make(false);
    EXPECT_TRUE(talker.Sapi4Enabled());
    EXPECT_TRUE(talker.Sapi5Enabled());
    EXPECT_EQ(talker.TakeLastError(), 0);
    ASSERT_EQ(talker.Languages().Count(), 3);
    // Future is offered by the SAPI 5 back-end but absent here: it is tied to a Loquendo version,
    // and no Loquendo is registered in this test.
    EXPECT_EQ(Names(0), (TNames{"Paola", "Roberto", "Silvia", "Missing", "Off"}));

    talker.DropUnavailableVoices();
    // Missing goes because neither back-end offers it. Off stays until the second step, since its
    // back-end does have it and it is the configuration that disables it.
    EXPECT_EQ(Names(0), (TNames{"Paola", "Roberto", "Silvia", "Off"}));
    talker.DropDisabledEntries();
    ASSERT_EQ(talker.Languages().Count(), 2);
    EXPECT_EQ(Names(0), (TNames{"Paola", "Roberto", "Silvia"}));
    EXPECT_EQ(Names(1), (TNames{"Kate"}));
    // Nothing is opened by the pruning.
    EXPECT_EQ(talker.ActiveVoice(), nullptr);
    EXPECT_EQ(talker.GetStatus(), 0);
    EXPECT_EQ(talker.GetPosition(), 0);
}

// One combination of the two switches and of the codes the back-ends fail with, 0 meaning a normal
// start. Sapi4Made tells whether the maker was called at all, Sapi4On whether the talker kept the
// result; a failed start gives true and false.
struct TBackEndCase {
    const char *Name;
    const char *Advanced;
    int32_t FailSapi4, FailSapi5;
    bool Sapi4Made, Sapi4On, Sapi5On;
    int32_t Error;
    TNames Italian;
};

using orve::testing::PrintTo;

class TalkerBackEndTest : public TalkerTest, public ::testing::WithParamInterface<TBackEndCase> {};

TEST_P(TalkerBackEndTest, BackEndsFollowTheSwitchesAndTheirStart)
{
    const TBackEndCase &c = GetParam();
    std::string config = Fixture();
    // 15 is the length of the text searched for, two lines of 7 characters and the newline between
    // them. If the fixture lost these lines, find would give npos and replace would throw, so the
    // case cannot pass on an unchanged configuration.
    config.replace(config.find("SAPI4=1\nSAPI5=1"), 15, c.Advanced);
    UseConfig(config);
    Sapi4.FailConstruction = c.FailSapi4;
    Sapi5.FailConstruction = c.FailSapi5;
    TTalker &talker = Make(false);
    EXPECT_EQ(Api4 != nullptr, c.Sapi4Made);
    EXPECT_EQ(talker.Sapi4() != nullptr, c.Sapi4On);
    EXPECT_EQ(talker.Sapi4Enabled(), c.Sapi4On);
    EXPECT_EQ(talker.Sapi5() != nullptr, c.Sapi5On);
    EXPECT_EQ(talker.Sapi5Enabled(), c.Sapi5On);
    // The code of a back-end that did not start is read once.
    EXPECT_EQ(talker.TakeLastError(), c.Error);
    EXPECT_EQ(talker.TakeLastError(), 0);
    talker.DropUnavailableVoices();
    talker.DropDisabledEntries();
    // Without a working back-end no voice survives, and languages left empty go as well. Names(0)
    // would then have no language to read, so the count is checked instead.
    if (c.Italian.empty())
        EXPECT_EQ(talker.Languages().Count(), 0);
    else
        EXPECT_EQ(Names(0), c.Italian);
}

// The talker holds a single error: when SAPI 4 fails with 23 and SAPI 5 with 30, the caller reads
// 30 and the 23 is gone. A code from one back-end does not stop the other from being used, as the
// row with 32 shows.
INSTANTIATE_TEST_SUITE_P(
    Switches, TalkerBackEndTest,
    ::testing::Values(TBackEndCase{"Sapi5Only", "SAPI4=0\nSAPI5=1", 0, 0, false, false, true, 0, {"Paola", "Silvia"}},
                      TBackEndCase{"Sapi4Only", "SAPI4=1\nSAPI5=0", 0, 0, true, true, false, 0, {"Roberto"}},
                      TBackEndCase{"Sapi5FailsToStart", "SAPI4=1\nSAPI5=1", 0, 32, true, true, false, 32, {"Roberto"}},
                      TBackEndCase{"BothFailSapi5CodeStays", "SAPI4=1\nSAPI5=1", 23, 30, true, false, false, 30, {}},
                      TBackEndCase{"NeitherSwitchedOn", "SAPI4=0\nSAPI5=0", 0, 0, false, false, false, 0, {}}),
    orve::testing::RowName);

TEST_F(TalkerTest, FirstSpeakOpensVoiceZeroOfLanguageZeroWithItsDefaults)
{
    TTalker &talker = Make();
    // No voice has been chosen, so speaking itself has to select the language, open the voice and
    // apply its settings.
    talker.Speak("Buongiorno", false);
    EXPECT_EQ(talker.CurrentLanguage(), talker.Languages()[0]);
    EXPECT_EQ(talker.ActiveVoice(), Voice(0, "Paola"));
    EXPECT_EQ(Voice(0, "Paola")->FApi, Api5);
    EXPECT_EQ(talker.CurrentApi(), Api5);
    // Configured defaults, the back-end's pitch, then the multilingual voice
    // is told its language and waited for before the text goes out.
    EXPECT_EQ(*Log, (TNames{"SAPI5.SelectVoice(0)", "SAPI5.SetVolume(80)", "SAPI5.SetSpeed(3)", "SAPI5.SetPitch(0)",
                            "SAPI5.Speak(\\lang=Italian,true)", "SAPI5.Speak(Buongiorno,false)"}));
    // The last text was sent without waiting, so the talker still counts as speaking until
    // WaitUntilDone returns.
    EXPECT_EQ(talker.GetStatus(), 1);
    talker.WaitUntilDone();
    EXPECT_EQ(talker.GetStatus(), 0);
}

TEST_F(TalkerTest, LanguageChangesReleaseTheVoiceOnlyForAnotherLanguage)
{
    TTalker &talker = Make();
    TLangRec *italian = talker.Languages()[0];
    talker.SetCurrentVoice(Voice(0, "Silvia"));
    // A value set by hand shows whether the voice was opened again, because opening applies the
    // configured volume.
    Voice(0, "Silvia")->SetVolume(40);
    Log->clear();

    talker.SetCurrentLanguage(italian);
    EXPECT_TRUE(Log->empty());
    EXPECT_EQ(talker.ActiveVoice(), Voice(0, "Silvia"));
    EXPECT_EQ(Voice(0, "Silvia")->GetVolume(), 40);

    // The change comes while a text is being spoken; the status right after it must already be 0,
    // with no wait in between.
    talker.Speak("testo", false);
    talker.SetCurrentLanguage(talker.Languages()[1]);
    EXPECT_EQ(talker.ActiveVoice(), nullptr);
    // A released voice loses its link to the back-end and gets one again when it is next opened.
    EXPECT_EQ(Voice(0, "Silvia")->FApi, nullptr);
    EXPECT_EQ(talker.GetStatus(), 0);
    EXPECT_EQ(Log->back(), "SAPI5.ReleaseVoice");

    // With no active voice left, speaking opens the first voice of the language that is now
    // current.
    talker.Speak("hello", false);
    EXPECT_EQ(talker.ActiveVoice(), Voice(1, "Kate"));
    EXPECT_EQ(Api5->LastText, "hello");
}

TEST_F(TalkerTest, VoiceChangesReleaseThePreviousVoiceFirst)
{
    TTalker &talker = Make();
    talker.SetCurrentVoice(Voice(0, "Paola"));
    // As with the volume above, a speed set by hand would be lost if choosing the active voice
    // opened it again.
    Voice(0, "Paola")->SetSpeed(-4);
    Log->clear();

    // The active voice again: nothing is reapplied.
    talker.SetCurrentVoice(Voice(0, "Paola"));
    EXPECT_TRUE(Log->empty());
    EXPECT_EQ(Voice(0, "Paola")->GetSpeed(), -4);
    Log->clear();

    // Same back-end: released before the next is selected.
    talker.SetCurrentVoice(Voice(0, "Silvia"));
    ASSERT_GE(Log->size(), 2u);
    EXPECT_EQ((*Log)[0], "SAPI5.ReleaseVoice");
    EXPECT_EQ((*Log)[1], "SAPI5.SelectVoice(1)");

    // The other back-end: stop, status and position then refer to it.
    talker.Speak("uno", false);
    Log->clear();
    talker.SetCurrentVoice(Voice(0, "Roberto"));
    EXPECT_EQ((*Log)[0], "SAPI5.ReleaseVoice");
    EXPECT_EQ((*Log)[1], "SAPI4.SelectVoice(0)");
    EXPECT_EQ(talker.CurrentApi(), Api4);
    talker.Speak("due", false);
    talker.Stop();
    EXPECT_EQ(Api4->Calls.back(), "Stop");
    // Calls belongs to one back-end while Log is common to both. The count shows that the old
    // back-end is not stopped either, neither by the switch nor by the later Stop.
    EXPECT_EQ(std::count(Api5->Calls.begin(), Api5->Calls.end(), "Stop"), 0);
}

TEST_F(TalkerTest, AVoiceThatCannotOpenLeavesNoActiveVoiceAndItsCode)
{
    // Set before Make, which copies the options into the maker.
    Sapi5.FailSelectVoice = QV_ERROR_SAPI5_SET_VOICE;
    TTalker &talker = Make();
    // CurrentVoice tries to open a voice when none is active, unlike ActiveVoice, which just
    // reports. That is why this call alone leaves the error code read below.
    EXPECT_EQ(talker.CurrentVoice(), nullptr);
    EXPECT_EQ(talker.CurrentApi(), nullptr);
    EXPECT_EQ(talker.TakeLastError(), QV_ERROR_SAPI5_SET_VOICE);
    EXPECT_EQ(talker.TakeLastError(), 0);
    // Speaking tries the opening again and fails again; the text must be dropped without reaching
    // the back-end.
    talker.Speak("niente", false);
    EXPECT_EQ(talker.GetStatus(), 0);
    EXPECT_EQ(talker.GetPosition(), 0);
    EXPECT_TRUE(Api5->LastText.empty());
    // A voice of the other back-end still opens.
    talker.SetCurrentVoice(Voice(0, "Roberto"));
    EXPECT_EQ(talker.ActiveVoice(), Voice(0, "Roberto"));
}

struct TScanCase {
    const char *Name;
    const char *Voice;
    bool Scan;
    const char *Sent;
    // How much FTextOffset must rise for the text. The prefix is a backslash, P, w and a space, 4
    // characters the host did not write, so positions reported by the voice have to be reduced by
    // them.
    int32_t OffsetGrowth;
    // The pattern file the back-end was given for the text; "": no scan mode.
    const char *Patterns;
};

class TalkerScanTest : public TalkerTest, public ::testing::WithParamInterface<TScanCase> {};

TEST_P(TalkerScanTest, LoquendoVoicesGetThePrefixOthersReadBySyllables)
{
    const TScanCase &c = GetParam();
    TTalker &talker = Make();
    talker.SetCurrentVoice(Voice(0, c.Voice));
    RecordingSpeechAPI *api = talker.CurrentApi() == Api4 ? Api4 : Api5;
    // Taken after the voice is open, so that whatever offset its activation left is not counted as
    // growth.
    const int32_t offset = api->FTextOffset;
    talker.SetScan(c.Scan);
    talker.Speak("sillabe", false);
    EXPECT_EQ(api->LastText, c.Sent);
    EXPECT_EQ(api->FTextOffset - offset, c.OffsetGrowth);
    if (*c.Patterns == 0) {
        EXPECT_EQ(api->LastScan, nullptr);
    } else {
        ASSERT_NE(api->LastScan, nullptr);
        ASSERT_NE(api->LastScan->Syllables, nullptr);
        // Compares the file name alone, since the folder of the patterns depends on the system.
        EXPECT_EQ(std::filesystem::path(api->LastScan->Syllables->PatternFile()).filename(), c.Patterns);
    }
    // The mode goes with that text only: a rendering is read as it is.
    api->LastScan = nullptr;
    // Scan is still switched on here. LastScan was cleared just before, so a value found
    // afterwards could come from the rendering alone.
    talker.SpeakToFile("/tmp/orve-scan-test.wav", "testo");
    EXPECT_EQ(api->LastScan, nullptr);
}

INSTANTIATE_TEST_SUITE_P(Voices, TalkerScanTest,
                         ::testing::Values(TScanCase{"LoquendoScan", "Silvia", true, "\\Pw sillabe", 4, ""},
                                           TScanCase{"LoquendoNoScan", "Silvia", false, "sillabe", 0, ""},
                                           TScanCase{"OtherVoiceScan", "Roberto", true, "sillabe", 0, "hyph_it_IT.dic"},
                                           TScanCase{"OtherVoiceNoScan", "Roberto", false, "sillabe", 0, ""}),
                         orve::testing::RowName);

TEST_F(TalkerTest, RenderingGoesThroughFileOutputWithoutTheScanPrefix)
{
    TTalker &talker = Make();
    talker.SetCurrentVoice(Voice(0, "Silvia"));
    talker.SetScan(true);
    Log->clear();
    talker.SpeakToFile("/tmp/out.wav", "testo");
    // The text carries no prefix although the voice is Silvia and scan is on, and it has to reach
    // the back-end between the opening and the closing of the file.
    EXPECT_EQ(*Log,
              (TNames{"SAPI5.BeginFileOutput(/tmp/out.wav)", "SAPI5.Speak(testo,false)", "SAPI5.EndFileOutput(idle)"}));
}

TEST_F(TalkerTest, TeardownFreesTheCatalogueThenSapi4ThenSapi5AndUndoesCom)
{
    const int before = platform::OleInitCount();
    Make();
    EXPECT_TRUE(Talker->OleInitialized());
    Talker->Speak("ciao", false);
    // Leaves the log with teardown entries alone. The voice is still open at that point, yet no
    // ReleaseVoice is expected: the destruction of the back-ends is all that is recorded.
    Log->clear();
    Talker.reset();
    EXPECT_EQ(*Log, (TNames{"SAPI4.Destroy", "SAPI5.Destroy"}));
    EXPECT_EQ(platform::OleInitCount(), before);
}

// Every failure reaches the last error when the call that met it returns,
// and the back-end is free again: one error path for both back-ends.
struct TFailureCase {
    const char *Name;
    bool Sapi4;                        // the failing back-end (else SAPI 5)
    const char *Call;                  // the operation that fails
    std::function<void(TTalker &)> Do; // what the caller does
    int32_t Code;
};

class TalkerFailureTest : public TalkerTest, public ::testing::WithParamInterface<TFailureCase> {};

TEST_P(TalkerFailureTest, ReachesTheLastErrorAtOnce)
{
    const TFailureCase &c = GetParam();
    TTalker &talker = Make();
    // Roberto speaks through SAPI 4, Silvia through SAPI 5.
    talker.SetCurrentVoice(Voice(0, c.Sapi4 ? "Roberto" : "Silvia"));
    // Opening the voice must have gone well, or an older code could be taken for the one under
    // test.
    ASSERT_EQ(talker.TakeLastError(), 0);
    RecordingSpeechAPI *api = c.Sapi4 ? Api4 : Api5;
    // Armed after the voice is open, so the failure strikes in the operation run by Do and not
    // during activation.
    api->FailCall(c.Call, c.Code);
    c.Do(talker);
    EXPECT_EQ(talker.TakeLastError(), c.Code);
    EXPECT_EQ(talker.TakeLastError(), 0);
    // PeekError reads without clearing. A zero shows that the code was moved to the talker and not
    // copied, so the next call cannot report it a second time.
    EXPECT_EQ(api->PeekError(), 0) << "the code stays latched in the back-end";
}

INSTANTIATE_TEST_SUITE_P(
    Calls, TalkerFailureTest,
    ::testing::Values(TFailureCase{"Sapi4Speak", true, "Speak", [](TTalker &T) { T.Speak("ciao", false); }, 24},
                      TFailureCase{"Sapi5Speak", false, "SpeakWide", [](TTalker &T) { T.SpeakWide(u"ciao", false); },
                                   36},
                      TFailureCase{"Sapi4Stop", true, "Stop", [](TTalker &T) { T.Stop(); }, 25},
                      TFailureCase{"Sapi5Stop", false, "Stop", [](TTalker &T) { T.Stop(); }, 37},
                      TFailureCase{"Sapi4Release", true, "ReleaseVoice",
                                   [](TTalker &T) { T.SetCurrentLanguage(T.Languages()[1]); }, 26},
                      TFailureCase{"Sapi5Value", false, "SetSpeed",
                                   [](TTalker &T) {
                                       // The voice record passes the speed to its back-end without
                                       // going through the talker, so the code stays there until
                                       // CollectError fetches it.
                                       T.CurrentVoice()->SetSpeed(2);
                                       T.CollectError();
                                   },
                                   35},
                      TFailureCase{"Sapi5WaveFile", false, "EndFileOutput",
                                   [](TTalker &T) { EXPECT_FALSE(T.SpeakToFile("/tmp/out.wav", "testo")); }, 41},
                      TFailureCase{"Sapi4WaveFile", true, "BeginFileOutput",
                                   [](TTalker &T) {
                                       // The opening of the file fails and the output is ended all
                                       // the same; the code of the first call has to survive the
                                       // second.
                                       T.BeginFileOutput("/tmp/out.wav");
                                       T.EndFileOutput();
                                   },
                                   40}),
    orve::testing::RowName);

// The COM count comes back to where it was on every path: a construction
// that throws, and an engine made while another still exists (a host handler
// destroys and creates the engine while the old one waits to be freed).
TEST_F(TalkerTest, ComInitialisationIsUndoneOnEveryPath)
{
    const int before = platform::OleInitCount();
    // The first maker is null, which stands for no back-end of that kind; the second throws in the
    // middle of the construction.
    TTalker::TBackEndMakers throwing{nullptr,
                                     []() -> std::unique_ptr<TSpeechAPI> { throw std::runtime_error("no voices"); }};
    // A destructor does not run for an object whose constructor threw, so the COM initialisation
    // must be undone by the constructor's own unwinding.
    EXPECT_THROW(TTalker{throwing}, std::runtime_error);
    EXPECT_EQ(platform::OleInitCount(), before);

    // The two lives overlap and the older one ends first, so each talker must undo its own
    // initialisation whatever the order. The count is compared once both are gone.
    auto first = std::make_unique<TTalker>(TTalker::TBackEndMakers{});
    auto second = std::make_unique<TTalker>(TTalker::TBackEndMakers{});
    first.reset();
    second.reset();
    EXPECT_EQ(platform::OleInitCount(), before);
}

// ---- Loquendo detection ----

struct TLoquendoCase {
    const char *Name;
    // Registry values as key, value name, data (the data may name "$ROOT").
    std::vector<std::array<std::string, 3>> Values;
    // Files created below the temporary root.
    std::vector<std::string> Files;
    // Programs folder, relative to the working folder set to the root.
    std::string Programs;
    // 6 or 5 for the version found, 0 for none.
    int32_t Version;
};

class LoquendoTest : public TalkerTest, public ::testing::WithParamInterface<TLoquendoCase> {};

const std::string Session = "SOFTWARE\\Loquendo\\LTTS\\default.session";
const std::string LoqSapi5 = "SOFTWARE\\Loquendo\\LTTS\\LoqSapi5";
const std::string Actor = "SOFTWARE\\Loquendo\\Actor5.x";
const std::string ActorSapi5 = "SOFTWARE\\Loquendo\\ActorSapi5";

TEST_P(LoquendoTest, VersionComesFromTheRegistryFilesOrTheProgramsFolderGuess)
{
    const TLoquendoCase &c = GetParam();
    for (const auto &v : c.Values) {
        // A copy, because the parameter is constant and the temporary folder's path is known only
        // at run time.
        std::string data = v[2];
        if (const size_t at = data.find("$ROOT"); at != std::string::npos)
            data.replace(at, 5, Root.Path());
        platform::registry::SetLocalMachineString(v[0], v[1], data);
    }
    for (const std::string &file : c.Files) {
        std::filesystem::create_directories(std::filesystem::path(Root / file).parent_path());
        // The content is a dummy: detection has to rest on the file being there under the right
        // name.
        WriteFile(Root / file, "x");
    }
    // The guess builds a path relative to the working folder when the
    // Programs folder has no root; the test keeps it inside its own folder.
    const std::string cwd = std::filesystem::current_path().string();
    // The working folder belongs to the whole process. It is changed just for the two detections
    // below and restored before the results are checked, so a failed expectation cannot leave it
    // inside a folder about to be deleted.
    ASSERT_EQ(::chdir(Root.Path().c_str()), 0);
    platform::registry::SetProgramsFolder(c.Programs);
    const int32_t version = TTalker::LocateLoquendo();
    // The talker does its own detection while it is built, so it too must be made in the changed
    // folder; the static call above shows that no talker is needed for it.
    TTalker &talker = Make(false);
    ASSERT_EQ(::chdir(cwd.c_str()), 0);

    EXPECT_EQ(version, c.Version);
    EXPECT_EQ(talker.LoquendoVersion(), c.Version);
    // A voice tied to Loquendo 6 is loaded only with that version.
    EXPECT_EQ(Voice(0, "Future") != nullptr, c.Version == 6);
}

// The data path and the file name are joined as they are. "$ROOT/ltts" without its final separator
// leads to "lttsLoqTTS6.dll", which does not exist, so the search goes on to the Actor key and
// finds 5. An empty Programs folder in a row leaves the registry as the one source that can match.
INSTANTIATE_TEST_SUITE_P(
    Installations, LoquendoTest,
    ::testing::Values(
        TLoquendoCase{"NothingInstalled", {}, {}, "", 0},
        TLoquendoCase{"Session6", {{Session, "DataPath", "$ROOT/ltts/"}}, {"ltts/LoqTTS6.dll"}, "", 6},
        TLoquendoCase{"LoqSapi5Fallback", {{LoqSapi5, "DataPath", "$ROOT/ltts/"}}, {"ltts/LoqTTS6.dll"}, "", 6},
        TLoquendoCase{"DataPathWithoutSeparatorFallsThrough",
                      {{Session, "DataPath", "$ROOT/ltts"}, {Actor, "DataPath", "$ROOT/actor/"}},
                      {"ltts/LoqTTS6.dll", "actor/LoquendoTTS.dll"},
                      "",
                      5},
        TLoquendoCase{"ActorSapi5", {{ActorSapi5, "DataPath", "$ROOT/actor/"}}, {"actor/LoquendoTTS.dll"}, "", 5},
        TLoquendoCase{"RegistryWithoutFiles", {{Session, "DataPath", "$ROOT/ltts/"}}, {}, "", 0},
        TLoquendoCase{"ProgramsGuess6", {}, {"Programs/Loquendo/LTTS/LoqTTS6.dll"}, "Programs", 6},
        TLoquendoCase{"ProgramsGuess5",
                      {{Session, "DataPath", "$ROOT/ltts"}},
                      {"Programs/Loquendo/LoquendoTTS.dll"},
                      "Programs",
                      5}),
    orve::testing::RowName);

} // namespace
} // namespace quelvox::testing

// Which syllables a language reads by in scan mode: its key's locale first,
// else the voice's own language; no pattern file: word by word.
TEST(LanguageScanReading, PatternsByTheKeyElseTheVoiceElseWordByWord)
{
    // Key is a Windows language identifier written in decimal: 1040 is Italian, 2057 British
    // English, 1033 American English. The 2057 row pairs it with an Italian voice to show that the
    // key wins; the row whose key is no number falls back to the voice.
    struct TCase {
        const char *Key;
        int32_t VoiceLanguage;
        const char *Patterns; // "": none, words one by one
    };
    // Maltese (1082) has no hyphenation patterns in Debian.
    for (const TCase &c : {TCase{"1040", 0, "hyph_it_IT.dic"}, TCase{"2057", 1040, "hyph_en_GB.dic"},
                           TCase{"not a number", 1033, "hyph_en_US.dic"}, TCase{"1082", 0, ""}, TCase{"0", 0, ""}}) {
        // A new record for each row, so a reading kept from the previous key cannot answer for
        // this one.
        quelvox::TLangRec language;
        language.FKey = c.Key;
        const auto reading = language.ScanReading(c.VoiceLanguage);
        // There is a reading even without patterns: a null Syllables inside it means word by word,
        // whereas a null reading, as in the scan tests above, means that scan mode is off.
        ASSERT_NE(reading, nullptr) << c.Key;
        if (*c.Patterns == 0) {
            EXPECT_EQ(reading->Syllables, nullptr) << c.Key;
        } else {
            ASSERT_NE(reading->Syllables, nullptr) << c.Key;
            EXPECT_EQ(std::filesystem::path(reading->Syllables->PatternFile()).filename(), c.Patterns) << c.Key;
        }
        // Loaded once: the same reading again.
        EXPECT_EQ(language.ScanReading(c.VoiceLanguage), reading);
    }
}
