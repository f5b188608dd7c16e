/*
 * Builds the voice catalogue from configuration files and carries a voice's settings and text to
 * the back-end it is bound to. SetupPaths picks the files; Merge then folds SPEECH.CFG and after
 * it the module files into one list, matching languages by key and voices by name, so a later file
 * overwrites what an earlier one set. The list owns its languages and a language owns its voices,
 * while FApi in a voice is borrowed. Volume, speed, pitch and speech calls need FApi to be set;
 * configured limits and defaults can be read without it.
 */
#include "QuelvoxUnit.h"

#include <algorithm>
#include <filesystem>

#include <strings.h>
#include <type_traits>

#include "localename.h"
#include "paths.h"
#include "profile.h"
#include "scan_text.h"
#include "syllables.h"

namespace quelvox {

namespace {

// SPEECH.CFG in Folder; configurations copied from Windows may carry the name
// in another letter case, which is taken when the exact name is missing.
std::string ConfigFileIn(const std::string &Folder)
{
    // Folder must already end in a slash, as the name is appended directly.
    const std::string exact = Folder + "SPEECH.CFG";
    if (platform::paths::FileExists(exact))
        return exact;
    // With the error code a missing or unreadable folder ends the loop instead of throwing. If
    // several spellings exist, the first one the directory yields is taken, and that order is not
    // defined.
    std::error_code error;
    for (auto it = std::filesystem::directory_iterator(Folder, error);
         !error && it != std::filesystem::directory_iterator(); it.increment(error)) {
        const std::string name = it->path().filename().string();
        if (strcasecmp(name.c_str(), "SPEECH.CFG") == 0 && platform::paths::FileExists(Folder + name))
            return Folder + name;
    }
    // The exact name is returned although no such file was found; SetupPaths tests it again to
    // decide on the system-wide file.
    return exact;
}

const char *const ScanPrefix = "\\Pw ";
const std::u16string ScanPrefixWide = u"\\Pw ";
// Backslash, P, w and the space: four bytes in the narrow prefix and four UTF-16 units in the wide
// one. It must change together with both prefixes, or reported positions shift.
constexpr int32_t ScanPrefixLength = 4;

std::string LowerCaseAZ(const std::string &Text)
{
    std::string out = Text;
    for (char &c : out) {
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c + ('a' - 'A'));
    }
    return out;
}

// A configured value, or the bound back-end's, or the marker.
template <typename F> int32_t ConfiguredOr(int32_t Field, int32_t Marker, TSpeechAPI *Api, F Ask)
{
    // A configured value wins whether or not a back-end is bound: with FMaxVolume 80 the answer is
    // 80 even when Api is null.
    if (Field != Marker)
        return Field;
    return Api != nullptr ? (Api->*Ask)() : Marker;
}

// A configured range may reach beyond what the back-end takes: the value
// the back-end gets is held to its own range too, so a voice never goes
// silent for a setting its engine refuses.
int32_t HeldToBackEnd(int32_t Value, int32_t Min, int32_t Max)
{
    // std::clamp is undefined when the lower bound exceeds the upper, so an inverted range leaves
    // the value as it is.
    if (Min > Max)
        return Value;
    return std::clamp(Value, Min, Max);
}

} // namespace

std::string UpperCaseAZ(const std::string &Text)
{
    std::string out = Text;
    // Bytes outside a to z stay untouched, whatever the C locale, so accented letters match only
    // when their bytes are identical.
    for (char &c : out) {
        if (c >= 'a' && c <= 'z')
            c = static_cast<char>(c - ('a' - 'A'));
    }
    return out;
}

// ---- TVoiceRec ----

TVoiceRec::TVoiceRec(TLangRec *Language) : FLanguage(Language) {}

TVoiceRec::~TVoiceRec() = default;

bool TVoiceRec::IsLoquendo() const
{
    return LowerCaseAZ(FVendor) == "loquendo";
}

int32_t TVoiceRec::GetVolume()
{
    return FApi != nullptr ? FApi->GetVolume() : VolumeNotSet;
}

int32_t TVoiceRec::GetSpeed()
{
    return FApi != nullptr ? FApi->GetSpeed() : SpeedPitchNotSet;
}

int32_t TVoiceRec::GetPitch()
{
    return FApi != nullptr ? FApi->GetPitch() : SpeedPitchNotSet;
}

int32_t TVoiceRec::GetMinVolume()
{
    return ConfiguredOr(FMinVolume, VolumeNotSet, FApi, &TSpeechAPI::GetMinVolume);
}

int32_t TVoiceRec::GetMaxVolume()
{
    return ConfiguredOr(FMaxVolume, VolumeNotSet, FApi, &TSpeechAPI::GetMaxVolume);
}

int32_t TVoiceRec::GetMinSpeed()
{
    return ConfiguredOr(FMinSpeed, SpeedPitchNotSet, FApi, &TSpeechAPI::GetMinSpeed);
}

int32_t TVoiceRec::GetMaxSpeed()
{
    return ConfiguredOr(FMaxSpeed, SpeedPitchNotSet, FApi, &TSpeechAPI::GetMaxSpeed);
}

int32_t TVoiceRec::GetMinPitch()
{
    return ConfiguredOr(FMinPitch, SpeedPitchNotSet, FApi, &TSpeechAPI::GetMinPitch);
}

int32_t TVoiceRec::GetMaxPitch()
{
    return ConfiguredOr(FMaxPitch, SpeedPitchNotSet, FApi, &TSpeechAPI::GetMaxPitch);
}

int32_t TVoiceRec::GetDefaultVolume()
{
    if (FDefVolume != VolumeNotSet)
        return FDefVolume;
    return FApi != nullptr ? FApi->GetDefaultVolume() : VolumeNotSet;
}

int32_t TVoiceRec::GetDefaultSpeed()
{
    if (FDefSpeed != SpeedPitchNotSet)
        return FDefSpeed;
    return FApi != nullptr ? FApi->GetDefaultSpeed() : SpeedPitchNotSet;
}

int32_t TVoiceRec::GetDefaultPitch()
{
    if (FDefPitch != SpeedPitchNotSet)
        return FDefPitch;
    return FApi != nullptr ? FApi->GetDefaultPitch() : SpeedPitchNotSet;
}

// Value is held to the voice's limits first, then to the back-end's. With a configured maximum of
// 150 and a back-end range of 0 to 100, 200 becomes 150 and then 100. The maximum is applied last,
// so it wins if the configured limits cross: minimum 50 and maximum 40 turn 30 into 50, then 40.
void TVoiceRec::SetVolume(int32_t Value)
{
    // This must precede the limit checks: on an unbound voice a limit that is not configured reads
    // as the marker, which is no usable bound.
    if (FApi == nullptr)
        return;
    if (Value < GetMinVolume())
        Value = GetMinVolume();
    if (Value > GetMaxVolume())
        Value = GetMaxVolume();
    FApi->SetVolume(HeldToBackEnd(Value, FApi->GetMinVolume(), FApi->GetMaxVolume()));
}

// Works as SetVolume does. When neither limit is configured, both steps use the back-end's own
// range and the second changes nothing.
void TVoiceRec::SetSpeed(int32_t Value)
{
    if (FApi == nullptr)
        return;
    if (Value < GetMinSpeed())
        Value = GetMinSpeed();
    if (Value > GetMaxSpeed())
        Value = GetMaxSpeed();
    FApi->SetSpeed(HeldToBackEnd(Value, FApi->GetMinSpeed(), FApi->GetMaxSpeed()));
}

void TVoiceRec::SetPitch(int32_t Value)
{
    if (FApi == nullptr)
        return;
    if (Value < GetMinPitch())
        Value = GetMinPitch();
    if (Value > GetMaxPitch())
        Value = GetMaxPitch();
    FApi->SetPitch(HeldToBackEnd(Value, FApi->GetMinPitch(), FApi->GetMaxPitch()));
}

void TVoiceRec::Speak(const std::string &Text, bool Queue, bool Scan)
{
    if (FApi == nullptr || Text.empty())
        return;
    if (Scan && IsLoquendo()) {
        // The call comes before the addition, so the 4 is added to whatever Speak leaves in
        // FTextOffset.
        FApi->Speak(ScanPrefix + Text, Queue);
        // The back-end counts positions from its own text; this moves them
        // back to the caller's.
        FApi->FTextOffset += ScanPrefixLength;
    } else {
        SpeakScanned(Text, Queue, Scan);
    }
}

template <typename TText> void TVoiceRec::SpeakScanned(const TText &Text, bool Queue, bool Scan)
{
    // The local copy lets the closing SetScan reach the same back-end even if FApi changes during
    // the call. Both callers have already ruled out null.
    TSpeechAPI *const api = FApi;
    // A null reading means ordinary speech; it is also what a voice without a language gets. The
    // back-end's language serves only as a fallback locale for the pattern lookup.
    api->SetScan(Scan && FLanguage != nullptr ? FLanguage->ScanReading(api->GetLanguage()) : nullptr);
    // The choice has to be made at compile time, since each call accepts only its own string type
    // and the other branch would not compile.
    if constexpr (std::is_same_v<TText, std::string>)
        api->Speak(Text, Queue);
    else
        api->SpeakWide(Text, Queue);
    // Only this text: whatever else reaches the back-end is read as it is.
    api->SetScan(nullptr);
}

void TVoiceRec::SpeakWide(const std::u16string &Text, bool Queue, bool Scan)
{
    if (FApi == nullptr || Text.empty())
        return;
    if (Scan && IsLoquendo()) {
        FApi->SpeakWide(ScanPrefixWide + Text, Queue);
        // The caller's first character sits at index 4 of the text the back-end receives, hence
        // the same correction as in Speak.
        FApi->FTextOffset += ScanPrefixLength;
    } else {
        SpeakScanned(Text, Queue, Scan);
    }
}

void TVoiceRec::WaitUntilDone()
{
    if (TSpeechAPI *const api = FApi)
        api->WaitUntilDone();
}

void TVoiceRec::BeginFileOutput(const std::string &FileName)
{
    if (FApi != nullptr)
        FApi->BeginFileOutput(FileName);
}

void TVoiceRec::EndFileOutput()
{
    if (FApi != nullptr)
        FApi->EndFileOutput();
}

// The back-end is held for the whole rendering: a host handler that runs
// during the wait may unbind the voice, and the file output still has to end.
void TVoiceRec::SpeakToFile(const std::string &FileName, const std::string &Text)
{
    TSpeechAPI *const api = FApi;
    if (api == nullptr || Text.empty())
        return;
    // Output moves to the file before the text is handed over and stays there until the wait
    // returns; ending it sooner would cut the file short, because Speak does not wait for the
    // speech. From here on only the local pointer is used, never a member of the voice.
    api->BeginFileOutput(FileName);
    api->Speak(Text, false);
    api->WaitUntilDone();
    api->EndFileOutput();
}

void TVoiceRec::SpeakToFileWide(const std::string &FileName, const std::u16string &Text)
{
    TSpeechAPI *const api = FApi;
    if (api == nullptr || Text.empty())
        return;
    api->BeginFileOutput(FileName);
    api->SpeakWide(Text, false);
    api->WaitUntilDone();
    api->EndFileOutput();
}

// ---- TLangRec ----

TLangRec::TLangRec() = default;

TLangRec::~TLangRec() = default;

// The result is cached even when no patterns were found, so Lcid counts only on the first call;
// later calls with another Lcid get the same reading.
std::shared_ptr<const runtime::ScanReading> TLangRec::ScanReading(int32_t Lcid)
{
    if (!FScanReading) {
        auto reading = std::make_shared<runtime::ScanReading>();
        // A key that is not a number gives 0, which skips the first lookup and leaves the choice
        // to Lcid.
        const int32_t own = platform::profile::ParseInteger(FKey).value_or(0);
        if (own != 0)
            reading->Syllables = syllables::TSyllabifier::ForLcid(own);
        // Comparing with own avoids repeating a lookup that has just failed. If this one fails
        // too, Syllables stays empty and the text is read word by word.
        if (!reading->Syllables && Lcid != 0 && Lcid != own)
            reading->Syllables = syllables::TSyllabifier::ForLcid(Lcid);
        FScanReading = std::move(reading);
    }
    return FScanReading;
}

int32_t TLangRec::IndexOfVoice(const std::string &Name) const
{
    for (size_t i = 0; i < FVoices.size(); ++i) {
        if (FVoices[i]->FName == Name)
            return static_cast<int32_t>(i);
    }
    return -1;
}

int32_t TLangRec::IndexOfAlias(const std::string &Alias) const
{
    const std::string wanted = UpperCaseAZ(Alias);
    for (size_t i = 0; i < FVoices.size(); ++i) {
        if (UpperCaseAZ(FVoices[i]->FAlias) == wanted)
            return static_cast<int32_t>(i);
    }
    return -1;
}

void TLangRec::Add(std::unique_ptr<TVoiceRec> Voice)
{
    // Voice must not be null. The back pointer is set here so that it names the owner, whatever
    // language the voice was created with.
    Voice->FLanguage = this;
    FVoices.push_back(std::move(Voice));
}

void TLangRec::InsertByPriority(std::unique_ptr<TVoiceRec> Voice)
{
    Voice->FLanguage = this;
    const int32_t priority = Voice->FPriority;
    // The new voice goes ahead of its equals: inserting 3 into 5, 3, 1 puts it right after the 5.
    // The list is not sorted first, as Add ignores priority; inserting 5 into 0, 9 therefore
    // places it before the 0.
    const auto place = std::find_if(FVoices.begin(), FVoices.end(), [priority](const std::unique_ptr<TVoiceRec> &V) {
        return V->FPriority <= priority;
    });
    FVoices.insert(place, std::move(Voice));
}

// An index out of range is ignored. Later voices move down by one, and any pointer kept to the
// deleted voice dangles.
void TLangRec::Delete(int32_t Index)
{
    if (Index >= 0 && Index < Count())
        FVoices.erase(FVoices.begin() + Index);
}

void TLangRec::Clear()
{
    FVoices.clear();
}

// ---- TLangList ----

TLangList::TLangList(int32_t LoquendoVersion) : FLoquendoVersion(LoquendoVersion)
{
    SetupPaths();
}

TLangList::~TLangList()
{
    FreeAll();
}

void TLangList::SetupPaths()
{
    const std::string folder = platform::paths::ZorvellaFolder();
    FConfigFile = ConfigFileIn(folder);
    const std::string modules = folder + "SpeechModules";
    // The user's module folder is created even when the system-wide configuration ends up in use,
    // and Merge reads its modules in both cases.
    platform::paths::ForceFolder(modules);
    FModulesDir = modules + "/";
    // Cleared on each call, so that a Reload after the user has added a SPEECH.CFG no longer picks
    // up the system-wide modules.
    FSystemModulesDir.clear();
    // The system-wide file belongs to the package that installed it: it is
    // read, and nothing beside it is ever created, written or marked.
    if (!platform::paths::FileExists(FConfigFile)) {
        // Without a system folder FConfigFile keeps the user's path, although no file is there.
        if (const std::string system = platform::paths::SystemZorvellaFolder(); !system.empty()) {
            FConfigFile = system + "SPEECH.CFG";
            FSystemModulesDir = system + "SpeechModules/";
        }
    }
}

// Keys are compared as text, so two spellings of the same number count as two languages.
int32_t TLangList::IndexOfKey(const std::string &Key) const
{
    for (size_t i = 0; i < FLanguages.size(); ++i) {
        if (FLanguages[i]->FKey == Key)
            return static_cast<int32_t>(i);
    }
    return -1;
}

int32_t TLangList::IndexOfName(const std::string &Name) const
{
    const std::string wanted = UpperCaseAZ(Name);
    for (size_t i = 0; i < FLanguages.size(); ++i) {
        if (UpperCaseAZ(FLanguages[i]->FName) == wanted)
            return static_cast<int32_t>(i);
    }
    return -1;
}

void TLangList::Delete(int32_t Index)
{
    if (Index >= 0 && Index < Count())
        FLanguages.erase(FLanguages.begin() + Index);
}

void TLangList::FreeAll()
{
    // Voices go first, then their languages.
    for (const auto &language : FLanguages)
        language->Clear();
    FLanguages.clear();
}

void TLangList::Reload()
{
    // Merge only ever turns these switches on. Without the reset, a back-end switched off in the
    // file since the last load would stay enabled.
    FSapi4Enabled = false;
    FSapi5Enabled = false;
    FUnmarkedModules.clear();
    // Merge adds and overwrites but never removes, so entries deleted from the files would
    // otherwise survive. Callers must let go of every language and voice pointer before this.
    FreeAll();
    // A user who has written their own SPEECH.CFG since (or removed it)
    // gets it from this load on.
    SetupPaths();
    LoadFromFile(FConfigFile, false);
}

void TLangList::LoadFromFile(const std::string &FileName, bool IsModule)
{
    Merge(platform::profile::TProfile::LoadFromFile(FileName), IsModule);
}

void TLangList::Merge(const platform::profile::TProfile &Profile, bool IsModule)
{
    using platform::profile::TProfile;
    const std::vector<std::string> languageKeys = Profile.KeyNames("Languages");
    // Any merged file can switch a back-end on and none can switch it off again: SAPI4 off in
    // SPEECH.CFG and on in a module gives on.
    FSapi4Enabled = FSapi4Enabled || Profile.ReadBool("Advanced", "SAPI4", false);
    FSapi5Enabled = FSapi5Enabled || Profile.ReadBool("Advanced", "SAPI5", false);

    for (const std::string &key : languageKeys) {
        int32_t index = IndexOfKey(key);
        if (index < 0) {
            FLanguages.push_back(std::make_unique<TLangRec>());
            index = Count() - 1;
        }
        TLangRec &language = *Items(index);
        language.FKey = key;
        const int32_t lcid = platform::profile::ParseInteger(key).value_or(0);
        const std::string systemName = platform::locale::LanguageName(lcid);
        // These fields are written for a language already in the list too. The last file that
        // names the key decides, and an entry it lacks goes back to the fallback given here.
        language.FName = Profile.ReadString("Aliases", key, systemName);
        language.FTestMessage = Profile.ReadString("Test", key, "");
        language.FLoquendoName = Profile.ReadString("Loquendo", key, systemName);
        language.FEnabled = Profile.ReadBool("Languages", key, false);

        for (const std::string &name : Profile.KeyNames(key)) {
            // A voice is listed in the section named after its language's key, and its details
            // stand in a section of their own: Voice1 under key 1033 is described in
            // "Voice1-1033".
            const std::string section = name + "-" + key;
            const int32_t version = Profile.ReadInteger(section, "LoquendoVersion", 0);
            // An entry for another Loquendo version is dropped before anything is created or
            // overwritten. With version 6 installed, 5 is skipped while 6 and 0 pass; with none
            // installed only 0 passes.
            if (version != 0 && version != FLoquendoVersion)
                continue;

            // Owns the record only when it is new; voice points at the new or the existing one, so
            // the assignments below serve both.
            std::unique_ptr<TVoiceRec> created;
            TVoiceRec *voice;
            const int32_t existing = language.IndexOfVoice(name);
            if (existing >= 0) {
                voice = language.Items(existing);
            } else {
                created = std::make_unique<TVoiceRec>(&language);
                voice = created.get();
            }

            voice->FName = name;
            voice->FEnabled = Profile.ReadBool(key, name, false);
            voice->FSapi = Profile.ReadInteger(section, "SAPI", 5);
            voice->FAlias = Profile.ReadString(section, "Alias", name);
            voice->FVendor = Profile.ReadString(section, "Vendor", "");
            voice->FGender = Profile.ReadInteger(section, "Gender", 0);
            voice->FLoqVersion = version;
            voice->FForeign = Profile.ReadBool(section, "Foreign", false);
            voice->FEmotional = Profile.ReadBool(section, "Emotional", false);
            voice->FPriority = Profile.ReadInteger(section, "Priority", 0);
            // A key holding exactly a marker reads as not configured.
            voice->FMinVolume = Profile.ReadInteger(section, "MinVolume", VolumeNotSet);
            voice->FMaxVolume = Profile.ReadInteger(section, "MaxVolume", VolumeNotSet);
            voice->FMinSpeed = Profile.ReadInteger(section, "MinSpeed", SpeedPitchNotSet);
            voice->FMaxSpeed = Profile.ReadInteger(section, "MaxSpeed", SpeedPitchNotSet);
            voice->FMinPitch = Profile.ReadInteger(section, "MinPitch", SpeedPitchNotSet);
            voice->FMaxPitch = Profile.ReadInteger(section, "MaxPitch", SpeedPitchNotSet);
            voice->FDefVolume = Profile.ReadInteger(section, "DefaultVolume", VolumeNotSet);
            voice->FDefSpeed = Profile.ReadInteger(section, "DefaultSpeed", SpeedPitchNotSet);
            voice->FDefPitch = Profile.ReadInteger(section, "DefaultPitch", SpeedPitchNotSet);

            // Insertion waits until the fields are filled because InsertByPriority reads
            // FPriority. A voice already in the list keeps its place even if its priority has
            // changed.
            if (created) {
                if (IsModule)
                    language.InsertByPriority(std::move(created));
                else
                    language.Add(std::move(created));
            }
        }
    }

    // Only the main configuration goes on to the module files, so the recursive calls below end
    // here after one level.
    if (IsModule)
        return;

    // System-wide modules are merged before the user's, so a user's module overrides them where
    // both name the same voice or language.
    if (!FSystemModulesDir.empty()) {
        for (const std::string &module : platform::paths::ListFiles(FSystemModulesDir, ".spm")) {
            const TProfile moduleProfile = TProfile::LoadFromFile(module);
            if (!moduleProfile.ReadBool("Module", "Installed", false))
                Merge(moduleProfile, true);
        }
    }
    for (const std::string &module : platform::paths::ListFiles(FModulesDir, ".spm")) {
        if (!platform::paths::FileExists(module))
            continue;
        const TProfile moduleProfile = TProfile::LoadFromFile(module);
        // The test uses the state read before the mark is written below, so a module marked in
        // this pass is still merged by it and skipped from the next load on.
        if (!moduleProfile.ReadBool("Module", "Installed", false))
            Merge(moduleProfile, true);
        // A module whose mark cannot be written (a read-only file, a folder
        // that refuses new files) keeps every line as it was; it stays
        // unmarked and is therefore merged again by the next load.
        if (!platform::profile::WriteString(module, "Module", "Installed", "1"))
            FUnmarkedModules.push_back(module);
    }
}

} // namespace quelvox
