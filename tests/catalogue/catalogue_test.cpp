// Building the catalogue from SPEECH.CFG and module files.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <random>
#include <sys/stat.h>

#include "QuelvoxUnit.h"
#include "RowNames.h"
#include "TestSupport.h"
#include "localename.h"
#include "profile.h"

namespace {

// Table rows print as their names in test output.
template <typename T>
requires requires(const T &Row)
{
    std::string(Row.Name);
}
std::ostream &operator<<(std::ostream &Out, const T &Row)
{
    return Out << Row.Name;
}

using namespace quelvox;
using orve::testing::ReadFile;
using orve::testing::TTempFolder;
using orve::testing::WriteFile;

// A private drive root holding a copy of one fixture scenario, and
// QUELVOX_ROOT pointing at it while the test runs.
class CatalogueTest : public ::testing::Test {
protected:
    void UseScenario(const std::string &Name)
    {
        std::filesystem::copy(orve::testing::Fixture("catalogue", Name), FRoot.Path(),
                              std::filesystem::copy_options::recursive);
    }

    void SetUp() override
    {
        if (const char *old = std::getenv("QUELVOX_ROOT"))
            FOldRoot = old;
        setenv("QUELVOX_ROOT", FRoot.Path().c_str(), 1);
    }

    void TearDown() override
    {
        FOldRoot.empty() ? unsetenv("QUELVOX_ROOT") : setenv("QUELVOX_ROOT", FOldRoot.c_str(), 1);
    }

    std::string Zorvella(const std::string &Name) const { return FRoot.Path() + "/ZORVELLA/" + Name; }

    static std::vector<std::string> VoiceNames(const TLangRec &Language)
    {
        std::vector<std::string> names;
        for (int32_t i = 0; i < Language.Count(); ++i)
            names.push_back(Language[i]->FName);
        return names;
    }

    static std::vector<std::string> LanguageKeys(const TLangList &List)
    {
        std::vector<std::string> keys;
        for (int32_t i = 0; i < List.Count(); ++i)
            keys.push_back(List[i]->FKey);
        return keys;
    }

    TTempFolder FRoot;
    std::string FOldRoot;
};

TEST_F(CatalogueTest, SetupPathsCreatesTheFolders)
{
    TLangList list(0);
    EXPECT_EQ(list.FConfigFile, FRoot.Path() + "/ZORVELLA/SPEECH.CFG");
    EXPECT_EQ(list.FModulesDir, FRoot.Path() + "/ZORVELLA/SpeechModules/");
    EXPECT_TRUE(std::filesystem::is_directory(list.FModulesDir));
    EXPECT_EQ(list.FLoquendoVersion, 0);
    EXPECT_EQ(list.Count(), 0);
    // A missing SPEECH.CFG gives an empty catalogue with both back-ends off.
    list.Reload();
    EXPECT_EQ(list.Count(), 0);
    EXPECT_FALSE(list.FSapi4Enabled);
    EXPECT_FALSE(list.FSapi5Enabled);
    EXPECT_FALSE(std::filesystem::exists(list.FConfigFile));
}

// A configuration copied from Windows may name its file in any letter case.
TEST_F(CatalogueTest, FindsTheConfigurationInAnyLetterCase)
{
    UseScenario("base");
    std::filesystem::rename(Zorvella("SPEECH.CFG"), Zorvella("Speech.cfg"));
    TLangList list(0);
    EXPECT_EQ(list.FConfigFile, Zorvella("Speech.cfg"));
    list.Reload();
    EXPECT_TRUE(list.FSapi5Enabled);
    EXPECT_EQ(LanguageKeys(list), (std::vector<std::string>{"1040", "$0409", "1033", "Klingon", "Vulcan"}));
}

TEST_F(CatalogueTest, LoadsLanguagesOfTheConfiguration)
{
    UseScenario("base");
    TLangList list(0);
    list.Reload();
    EXPECT_FALSE(list.FSapi4Enabled);
    EXPECT_TRUE(list.FSapi5Enabled);
    ASSERT_EQ(LanguageKeys(list), (std::vector<std::string>{"1040", "$0409", "1033", "Klingon", "Vulcan"}));

    const TLangRec &italian = *list[0];
    EXPECT_EQ(italian.FName, "Italiano");
    EXPECT_EQ(italian.FTestMessage, "Questa è una prova.");
    EXPECT_EQ(italian.FLoquendoName, "Italian");
    EXPECT_TRUE(italian.FEnabled);

    // Without aliases the names are the system's; $0409 is read as 1033.
    const std::string english = platform::locale::LanguageName(1033);
    EXPECT_EQ(list[1]->FName, english);
    EXPECT_EQ(list[1]->FLoquendoName, english);
    EXPECT_EQ(list[1]->FTestMessage, "");
    // 1033=0 declares the language but switches it off.
    EXPECT_FALSE(list[2]->FEnabled);
    EXPECT_EQ(list[2]->FName, english);
    // A key that is no number is locale 0.
    EXPECT_EQ(list[3]->FName, "<unknown>");
    EXPECT_EQ(list[3]->FLoquendoName, "<unknown>");
    EXPECT_EQ(list[4]->FName, "Vulcaniano");
    EXPECT_EQ(list[4]->FLoquendoName, "<unknown>");
}

TEST_F(CatalogueTest, LoadsVoicesOfTheConfiguration)
{
    UseScenario("base");
    TLangList list(0);
    list.Reload();
    ASSERT_EQ(list.Count(), 5);
    const TLangRec &italian = *list[0];
    // Roberto is tied to Loquendo 5 and Zeta to 6: neither is installed.
    // Ghost has a section but is not listed under 1040.
    ASSERT_EQ(VoiceNames(italian), (std::vector<std::string>{"Paola", "Italian", "Bare"}));

    const TVoiceRec &paola = *italian[0];
    EXPECT_EQ(paola.FLanguage, &italian);
    EXPECT_EQ(paola.FApi, nullptr);
    EXPECT_TRUE(paola.FEnabled);
    EXPECT_EQ(paola.FSapi, 5);
    EXPECT_EQ(paola.FAlias, "Paola Loquendo");
    EXPECT_EQ(paola.FVendor, "LoQuendo");
    EXPECT_TRUE(paola.IsLoquendo());
    EXPECT_EQ(paola.FGender, 1);
    EXPECT_TRUE(paola.FForeign);
    EXPECT_TRUE(paola.FEmotional);
    EXPECT_EQ(paola.FPriority, 3);
    EXPECT_EQ(paola.FMinVolume, 10);
    EXPECT_EQ(paola.FMaxVolume, 80);
    EXPECT_EQ(paola.FMinSpeed, -5);
    EXPECT_EQ(paola.FMaxSpeed, SpeedPitchNotSet);
    EXPECT_EQ(paola.FDefVolume, VolumeNotSet);
    EXPECT_EQ(paola.FDefSpeed, 2);
    EXPECT_EQ(paola.FDefPitch, 16);
    EXPECT_EQ(paola.FMaxPitch, 16);

    // Italian-1040: SAPI 4, a quoted alias, marker values read as not set;
    // its value -1 in section 1040 switches it on.
    const TVoiceRec &italianVoice = *italian[1];
    EXPECT_TRUE(italianVoice.FEnabled);
    EXPECT_EQ(italianVoice.FSapi, 4);
    EXPECT_EQ(italianVoice.FAlias, "Élise");
    EXPECT_FALSE(italianVoice.IsLoquendo());
    EXPECT_EQ(italianVoice.FMaxVolume, VolumeNotSet);
    EXPECT_EQ(italianVoice.FMinSpeed, SpeedPitchNotSet);

    // A voice without a section of its own takes every default.
    const TVoiceRec &bare = *italian[2];
    EXPECT_FALSE(bare.FEnabled);
    EXPECT_EQ(bare.FSapi, 5);
    EXPECT_EQ(bare.FAlias, "Bare");
    EXPECT_EQ(bare.FVendor, "");
    EXPECT_EQ(bare.FGender, 0);
    EXPECT_EQ(bare.FPriority, 0);
    EXPECT_FALSE(bare.FForeign);
    EXPECT_FALSE(bare.FEmotional);
    for (int32_t value : {bare.FMinVolume, bare.FMaxVolume, bare.FDefVolume})
        EXPECT_EQ(value, VolumeNotSet);
    for (int32_t value :
         {bare.FMinSpeed, bare.FMaxSpeed, bare.FMinPitch, bare.FMaxPitch, bare.FDefSpeed, bare.FDefPitch})
        EXPECT_EQ(value, SpeedPitchNotSet);

    // The same voice under three keys: three records, each with its own section.
    EXPECT_EQ(list[1]->Items(0)->FAlias, "English Italian");
    EXPECT_EQ(list[2]->Items(0)->FAlias, "US Italian");
    EXPECT_EQ(list[2]->Items(0)->FPriority, 99);
    EXPECT_EQ(list[2]->Items(0)->FSapi, 5);
    EXPECT_NE(list[1]->Items(0), list[2]->Items(0));
}

struct LoquendoCase {
    const char *Name;
    int32_t Installed;
    std::vector<std::string> Voices;
};

class LoquendoVersions : public CatalogueTest, public ::testing::WithParamInterface<LoquendoCase> {};

// Roberto belongs to Loquendo 5 and Zeta to Loquendo 6; the others to none.
TEST_P(LoquendoVersions, LoadOnlyTheInstalledVersionsVoices)
{
    UseScenario("base");
    TLangList list(GetParam().Installed);
    list.Reload();
    ASSERT_GE(list.Count(), 1);
    EXPECT_EQ(VoiceNames(*list[0]), GetParam().Voices);
}

INSTANTIATE_TEST_SUITE_P(Catalogue, LoquendoVersions,
                         ::testing::Values(LoquendoCase{"None", 0, {"Paola", "Italian", "Bare"}},
                                           LoquendoCase{"Five", 5, {"Paola", "Roberto", "Italian", "Bare"}},
                                           LoquendoCase{"Six", 6, {"Paola", "Italian", "Zeta", "Bare"}}),
                         orve::testing::RowName);

TEST_F(CatalogueTest, BooleanWrittenAsWordIsFalse)
{
    UseScenario("base");
    TLangList list(5);
    list.Reload();
    ASSERT_GE(list.Count(), 1);
    const TLangRec &italian = *list[0];
    EXPECT_FALSE(italian[italian.IndexOfVoice("Roberto")]->FEnabled); // Roberto=true
    EXPECT_EQ(italian[italian.IndexOfVoice("Roberto")]->FLoqVersion, 5);
    list.FLoquendoVersion = 6;
    list.Reload();
    EXPECT_TRUE(list[0]->Items(list[0]->IndexOfVoice("Zeta"))->FEnabled); // Zeta=$FF
}

TEST_F(CatalogueTest, MergesModulesAndMarksThem)
{
    UseScenario("modules");
    const std::string englishOff = Zorvella("SpeechModules/a_english_off.spm");
    const std::string italianPack = Zorvella("SpeechModules/b_italian.SPM");
    const std::string installed = Zorvella("SpeechModules/c_installed.spm");
    const std::string hidden = Zorvella("SpeechModules/.hidden.spm");
    const std::string englishBefore = ReadFile(englishOff);
    const std::string italianBefore = ReadFile(italianPack);
    const std::string installedBefore = ReadFile(installed);
    const std::string hiddenBefore = ReadFile(hidden);

    TLangList list(0);
    list.Reload();
    EXPECT_TRUE(list.FSapi4Enabled); // switched on by a module
    EXPECT_TRUE(list.FSapi5Enabled);
    // 1040 and $0410 are different languages for the merge; the installed
    // module's French, the hidden module's German and the .txt file's
    // Russian are not there.
    ASSERT_EQ(LanguageKeys(list), (std::vector<std::string>{"1040", "1033", "$0410"}));

    // The module names Italian without an alias: the name is the system's again.
    const TLangRec &italian = *list[0];
    EXPECT_EQ(italian.FName, platform::locale::LanguageName(1040));
    // Marco (priority 7) goes ahead of the voices of priority 0.
    ASSERT_EQ(VoiceNames(italian), (std::vector<std::string>{"Marco", "Paola", "Luca"}));
    EXPECT_EQ(italian[0]->FSapi, 4);
    // Paola takes everything from the module, a left-out key its default.
    EXPECT_EQ(italian[1]->FAlias, "Paola module");
    EXPECT_EQ(italian[1]->FMaxVolume, VolumeNotSet);
    EXPECT_EQ(italian[2]->FAlias, "Luca");

    // English is switched off and loses its alias.
    EXPECT_FALSE(list[1]->FEnabled);
    EXPECT_EQ(list[1]->FName, platform::locale::LanguageName(1033));
    EXPECT_EQ(VoiceNames(*list[2]), (std::vector<std::string>{"Hex"}));

    // Merged modules are marked; every other line stays byte for byte.
    EXPECT_EQ(ReadFile(englishOff), englishBefore + "[Module]\nInstalled=1\n");
    EXPECT_EQ(ReadFile(italianPack), italianBefore + "Installed=1\r\n");
    EXPECT_EQ(ReadFile(installed), installedBefore);
    EXPECT_EQ(ReadFile(hidden), hiddenBefore);
    EXPECT_TRUE(list.FUnmarkedModules.empty());

    // The next load no longer contains what the modules added.
    list.Reload();
    EXPECT_FALSE(list.FSapi4Enabled);
    ASSERT_EQ(LanguageKeys(list), (std::vector<std::string>{"1040", "1033"}));
    EXPECT_EQ(list[0]->FName, "Italiano");
    EXPECT_EQ(VoiceNames(*list[0]), (std::vector<std::string>{"Paola", "Luca"}));
    EXPECT_EQ(list[0]->Items(0)->FAlias, "Paola base");
    EXPECT_EQ(list[0]->Items(0)->FMaxVolume, 80);
    EXPECT_TRUE(list[1]->FEnabled);
    EXPECT_EQ(list[1]->FName, "Inglese");
}

// Every file below Folder with its bytes and permission bits.
std::map<std::string, std::string> Snapshot(const std::string &Folder)
{
    std::map<std::string, std::string> files;
    for (const auto &entry : std::filesystem::recursive_directory_iterator(Folder)) {
        const auto perms = static_cast<unsigned>(entry.symlink_status().permissions());
        files[entry.path().string()] =
            std::to_string(perms) + ":" + (entry.is_regular_file() ? ReadFile(entry.path().string()) : "<dir>");
    }
    return files;
}

// A user without a SPEECH.CFG gets the first system-wide one of
// $XDG_CONFIG_DIRS; the package's files there are only ever read.
TEST_F(CatalogueTest, SystemWideConfigurationWhenTheUserHasNone)
{
    TTempFolder system, empty;
    std::filesystem::copy(orve::testing::Fixture("catalogue", "modules"), system.Path(),
                          std::filesystem::copy_options::recursive);
    const auto before = Snapshot(system.Path());
    const char *old = std::getenv("XDG_CONFIG_DIRS");
    const std::string oldDirs = old != nullptr ? old : "";
    setenv("XDG_CONFIG_DIRS", ("relative/dir:" + empty.Path() + ":" + system.Path()).c_str(), 1);

    TLangList list(0);
    list.Reload();
    EXPECT_EQ(list.FConfigFile, system.Path() + "/ZORVELLA/SPEECH.CFG");
    EXPECT_EQ(list.FSystemModulesDir, system.Path() + "/ZORVELLA/SpeechModules/");
    // The configuration with its modules, as a user's own would load them.
    EXPECT_TRUE(list.FSapi4Enabled);
    ASSERT_EQ(LanguageKeys(list), (std::vector<std::string>{"1040", "1033", "$0410"}));
    EXPECT_EQ(VoiceNames(*list[0]), (std::vector<std::string>{"Marco", "Paola", "Luca"}));
    // Never marked, so the next load has the modules again.
    list.Reload();
    EXPECT_EQ(LanguageKeys(list), (std::vector<std::string>{"1040", "1033", "$0410"}));
    EXPECT_TRUE(list.FUnmarkedModules.empty());
    EXPECT_EQ(Snapshot(system.Path()), before);
    EXPECT_TRUE(std::filesystem::is_empty(empty.Path()));
    // The user's own folders are made as before, empty.
    EXPECT_TRUE(std::filesystem::is_directory(Zorvella("SpeechModules")));
    EXPECT_FALSE(std::filesystem::exists(Zorvella("SPEECH.CFG")));

    // Once the user writes their own, it is theirs alone.
    std::filesystem::copy_file(orve::testing::Fixture("catalogue", "base/ZORVELLA/SPEECH.CFG"), Zorvella("SPEECH.CFG"));
    list.Reload();
    EXPECT_EQ(list.FConfigFile, Zorvella("SPEECH.CFG"));
    EXPECT_TRUE(list.FSystemModulesDir.empty());
    EXPECT_EQ(LanguageKeys(list), (std::vector<std::string>{"1040", "$0409", "1033", "Klingon", "Vulcan"}));
    EXPECT_EQ(Snapshot(system.Path()), before);

    old != nullptr ? setenv("XDG_CONFIG_DIRS", oldDirs.c_str(), 1) : unsetenv("XDG_CONFIG_DIRS");
}

TEST_F(CatalogueTest, ModulesAloneWithoutConfiguration)
{
    UseScenario("modules");
    std::filesystem::remove(Zorvella("SPEECH.CFG"));
    TLangList list(0);
    list.Reload();
    EXPECT_EQ(LanguageKeys(list), (std::vector<std::string>{"1033", "1040", "$0410"}));
}

TEST_F(CatalogueTest, ReadOnlyModuleIsMergedUnmarkedAndKept)
{
    UseScenario("modules");
    const std::string italianPack = Zorvella("SpeechModules/b_italian.SPM");
    const std::string before = ReadFile(italianPack);
    chmod(italianPack.c_str(), 0444);

    TLangList list(0);
    list.Reload();
    EXPECT_EQ(list.IndexOfKey("$0410"), 2);
    EXPECT_EQ(ReadFile(italianPack), before);
    EXPECT_EQ(list.FUnmarkedModules, (std::vector<std::string>{italianPack}));
    struct stat info {};
    stat(italianPack.c_str(), &info);
    EXPECT_EQ(info.st_mode & 07777, 0444u);

    // Still unmarked: the next load merges it again; the writable one stays marked.
    list.Reload();
    ASSERT_EQ(LanguageKeys(list), (std::vector<std::string>{"1040", "1033", "$0410"}));
    EXPECT_TRUE(list[1]->FEnabled);
    EXPECT_EQ(list.FUnmarkedModules, (std::vector<std::string>{italianPack}));
}

TEST_F(CatalogueTest, ModuleVoicesGoInByPriority)
{
    UseScenario("priority");
    TLangList list(0);
    list.Reload();
    ASSERT_EQ(LanguageKeys(list), (std::vector<std::string>{"1040", "1033"}));
    // SPEECH.CFG's voices keep their file order; a module's voice goes ahead
    // of the first voice whose priority is not higher than its own.
    EXPECT_EQ(VoiceNames(*list[0]), (std::vector<std::string>{"Mid", "Low", "High"}));
    // Priorities 5, 10 and 5 added in this order to an empty language.
    EXPECT_EQ(VoiceNames(*list[1]), (std::vector<std::string>{"Ten", "LaterFive", "FirstFive"}));
}

TEST_F(CatalogueTest, ReloadSwitchesBackEndsOffFirst)
{
    UseScenario("base");
    TLangList list(0);
    list.FSapi4Enabled = true;
    list.Reload();
    EXPECT_FALSE(list.FSapi4Enabled);
    // A switch once on stays on through later files.
    WriteFile(FRoot.Path() + "/extra.cfg", "[Advanced]\nSAPI4=1\n");
    list.LoadFromFile(FRoot.Path() + "/extra.cfg", true);
    WriteFile(FRoot.Path() + "/extra2.cfg", "[Advanced]\nSAPI4=0\nSAPI5=0\n");
    list.LoadFromFile(FRoot.Path() + "/extra2.cfg", true);
    EXPECT_TRUE(list.FSapi4Enabled);
    EXPECT_TRUE(list.FSapi5Enabled);
}

TEST_F(CatalogueTest, FreeAllAndDelete)
{
    UseScenario("base");
    TLangList list(0);
    list.Reload();
    ASSERT_EQ(list.Count(), 5);
    list[0]->Delete(0);
    EXPECT_EQ(VoiceNames(*list[0]), (std::vector<std::string>{"Italian", "Bare"}));
    list.Delete(0);
    EXPECT_EQ(list.IndexOfKey("1040"), -1);
    EXPECT_EQ(list.Count(), 4);
    list.FreeAll();
    EXPECT_EQ(list.Count(), 0);
}

struct AliasCase {
    const char *Name;
    const char *Asked;
    int32_t Expected;
};

class AliasLookups : public ::testing::TestWithParam<AliasCase> {};

// Only the letters a to z are folded.
TEST_P(AliasLookups, FindsAlias)
{
    TLangRec language;
    for (const char *alias : {"Anna", "Élise", "Anna"}) {
        auto voice = std::make_unique<TVoiceRec>(&language);
        voice->FAlias = alias;
        voice->FName = alias;
        language.Add(std::move(voice));
    }
    EXPECT_EQ(language.IndexOfAlias(GetParam().Asked), GetParam().Expected);
}

INSTANTIATE_TEST_SUITE_P(Catalogue, AliasLookups,
                         ::testing::Values(AliasCase{"SameCase", "Anna", 0}, AliasCase{"Upper", "ANNA", 0},
                                           AliasCase{"Lower", "anna", 0}, AliasCase{"AccentedUpper", "ÉLISE", 1},
                                           AliasCase{"AccentedAsWritten", "Élise", 1},
                                           AliasCase{"AccentedLower", "élise", -1}, AliasCase{"Unknown", "Bob", -1},
                                           AliasCase{"Empty", "", -1}),
                         orve::testing::RowName);

TEST(CatalogueLookups, NamesAndKeys)
{
    TLangRec language;
    auto voice = std::make_unique<TVoiceRec>(&language);
    voice->FName = "Anna";
    language.Add(std::move(voice));
    // Voice names compare exactly.
    EXPECT_EQ(language.IndexOfVoice("Anna"), 0);
    EXPECT_EQ(language.IndexOfVoice("anna"), -1);
    EXPECT_EQ(UpperCaseAZ("àbcÉz"), "àBCÉZ");
}

TEST_F(CatalogueTest, LanguageLookups)
{
    UseScenario("base");
    TLangList list(0);
    list.Reload();
    EXPECT_EQ(list.IndexOfKey("1040"), 0);
    EXPECT_EQ(list.IndexOfKey("$0409"), 1);
    EXPECT_EQ(list.IndexOfKey("$0410"), -1);
    EXPECT_EQ(list.IndexOfKey("klingon"), -1);
    EXPECT_EQ(list.IndexOfName("ITALIANO"), 0);
    EXPECT_EQ(list.IndexOfName("vulcaniano"), 4);
    EXPECT_EQ(list.IndexOfName("Nothing"), -1);
}

TEST(CatalogueInsert, ByPriority)
{
    TLangRec language;
    for (auto [name, priority] :
         std::vector<std::pair<const char *, int32_t>>{{"a5", 5}, {"b10", 10}, {"c5", 5}, {"d1", 1}, {"e20", 20}}) {
        auto voice = std::make_unique<TVoiceRec>(nullptr);
        voice->FName = name;
        voice->FPriority = priority;
        language.InsertByPriority(std::move(voice));
    }
    std::vector<std::string> names;
    for (int32_t i = 0; i < language.Count(); ++i) {
        names.push_back(language[i]->FName);
        EXPECT_EQ(language[i]->FLanguage, &language);
    }
    EXPECT_EQ(names, (std::vector<std::string>{"e20", "b10", "c5", "a5", "d1"}));
}

TEST(CatalogueVoice, NewRecord)
{
    TLangRec language;
    const TVoiceRec voice(&language);
    EXPECT_EQ(voice.FLanguage, &language);
    EXPECT_EQ(voice.FApi, nullptr);
    EXPECT_EQ(voice.FSapi, 0);
    EXPECT_EQ(voice.FDefVolume, VolumeNotSet);
    EXPECT_EQ(voice.FDefPitch, SpeedPitchNotSet);
    EXPECT_FALSE(voice.FEnabled);
    EXPECT_TRUE(language.FEnabled);
}

// Configuration files of odd shapes load without harm and obey the rules.
class CatalogueBadInput : public CatalogueTest {
protected:
    void LoadConfiguration(const std::string &Bytes)
    {
        WriteFile(Zorvella("SPEECH.CFG"), Bytes);
        FList = std::make_unique<TLangList>(0);
        FList->Reload();
    }
    std::unique_ptr<TLangList> FList;
};

TEST_F(CatalogueBadInput, RandomBytes)
{
    std::filesystem::create_directories(FRoot.Path() + "/ZORVELLA");
    std::mt19937 random(7);
    std::string bytes(256 * 1024, '\0');
    for (char &c : bytes)
        c = static_cast<char>(random() & 0xFF);
    const std::string structured = "[Languages]\n1040=1\n[1040]\nA=1\n" + bytes;
    LoadConfiguration(structured);
    ASSERT_GE(FList->Count(), 1);
    EXPECT_EQ(FList->Items(0)->FKey, "1040");

    // The same bytes as a module: merged and marked, nothing else lost.
    const std::string module = Zorvella("SpeechModules/random.spm");
    WriteFile(module, bytes);
    LoadConfiguration("");
    const std::string after = ReadFile(module);
    ASSERT_GE(after.size(), bytes.size());
    EXPECT_EQ(after.substr(0, bytes.size()), bytes);
    EXPECT_TRUE(platform::profile::TProfile::LoadFromFile(module).ReadBool("Module", "Installed", false));
}

TEST_F(CatalogueBadInput, OneTenMegabyteLine)
{
    std::filesystem::create_directories(FRoot.Path() + "/ZORVELLA");
    LoadConfiguration("[Languages]\n1040=1\n[Aliases]\n1040=" + std::string(10 * 1024 * 1024, 'a') + "\n[1040]\nV=1\n");
    ASSERT_EQ(FList->Count(), 1);
    EXPECT_EQ(FList->Items(0)->FName, std::string(2047, 'a'));
    EXPECT_EQ(FList->Items(0)->Count(), 1);

    LoadConfiguration(std::string(10 * 1024 * 1024, '['));
    EXPECT_EQ(FList->Count(), 0);
}

TEST_F(CatalogueBadInput, HundredThousandSections)
{
    std::filesystem::create_directories(FRoot.Path() + "/ZORVELLA");
    std::string bytes = "[Advanced]\nSAPI5=1\n[Languages]\n1040=1\n[1040]\n";
    for (int i = 0; i < 2000; ++i)
        bytes += "V" + std::to_string(i) + "=1\n";
    for (int i = 0; i < 100000; ++i)
        bytes += "[V" + std::to_string(i) + "-1040]\nPriority=" + std::to_string(i) + "\n";
    LoadConfiguration(bytes);
    ASSERT_EQ(FList->Count(), 1);
    EXPECT_EQ(FList->Items(0)->Count(), 2000);
    EXPECT_EQ(FList->Items(0)->Items(1999)->FPriority, 1999);
}

} // namespace
