// The voice catalogue: languages, each an ordered list of voices, built from
// SPEECH.CFG and the speech module files beside it.
//
// A voice keeps its configured limits and defaults; a value that is not
// configured holds a marker and is asked of the back-end the voice is bound
// to while it is the active voice. Nothing here scales a value: callers,
// configuration and back-end all use the back-end's units.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "SapiWrap.h"

namespace runtime {
struct ScanReading;
}

namespace platform::profile {
class TProfile;
}

namespace quelvox {

// Marks a volume (minimum, maximum, default) that is not configured.
constexpr int32_t VolumeNotSet = 0x12345678;
// Marks a speed or pitch (minimum, maximum, default) that is not configured.
constexpr int32_t SpeedPitchNotSet = 0x0FFEDCBA;

class TLangRec;

// One voice of one language.
class TVoiceRec {
public:
    // A new voice of Language: unbound, every value at its marker, strings
    // empty, numbers 0, flags false.
    explicit TVoiceRec(TLangRec *Language);
    virtual ~TVoiceRec();

    TVoiceRec(const TVoiceRec &) = delete;
    TVoiceRec &operator=(const TVoiceRec &) = delete;

    // Vendor is "loquendo" with A-Z folded.
    bool IsLoquendo() const;

    // The bound back-end's current values; the marker when unbound.
    int32_t GetVolume();
    int32_t GetSpeed();
    int32_t GetPitch();

    // The configured value, else the bound back-end's, else the marker.
    int32_t GetMinVolume();
    int32_t GetMaxVolume();
    int32_t GetMinSpeed();
    int32_t GetMaxSpeed();
    int32_t GetMinPitch();
    int32_t GetMaxPitch();
    int32_t GetDefaultVolume();
    int32_t GetDefaultSpeed();
    int32_t GetDefaultPitch();

    // Clamp Value to the minimum then the maximum and hand it to the bound
    // back-end; nothing when unbound.
    void SetVolume(int32_t Value);
    void SetSpeed(int32_t Value);
    void SetPitch(int32_t Value);

    // Hand Text to the bound back-end; with Scan on a Loquendo voice it is
    // prefixed by "\Pw " and the back-end's FTextOffset grows by 4 so that
    // positions still count from the caller's text. With Scan on any other
    // voice the back-end reads it syllable by syllable (the language's
    // ScanReading). Nothing when unbound or when Text is empty.
    void Speak(const std::string &Text, bool Queue, bool Scan);
    void SpeakWide(const std::u16string &Text, bool Queue, bool Scan);

    // Forwarded to the bound back-end; nothing when unbound.
    void WaitUntilDone();
    void BeginFileOutput(const std::string &FileName);
    void EndFileOutput();

    // Render Text into the wave file FileName and return when it is
    // complete (never with the scan prefix). Nothing when unbound or when
    // Text is empty.
    void SpeakToFile(const std::string &FileName, const std::string &Text);
    void SpeakToFileWide(const std::string &FileName, const std::u16string &Text);

    // The back-end the voice is bound to while it is active; not owned.
    TSpeechAPI *FApi = nullptr;
    int32_t FMinVolume = VolumeNotSet;
    int32_t FMaxVolume = VolumeNotSet;
    int32_t FMinSpeed = SpeedPitchNotSet;
    int32_t FMaxSpeed = SpeedPitchNotSet;
    int32_t FMinPitch = SpeedPitchNotSet;
    int32_t FMaxPitch = SpeedPitchNotSet;
    int32_t FDefVolume = VolumeNotSet;
    int32_t FDefSpeed = SpeedPitchNotSet;
    int32_t FDefPitch = SpeedPitchNotSet;
    // Back-end kind: 4 or 5; anything else makes the voice unusable.
    int32_t FSapi = 0;
    // The name a back-end lists; binds the record to an engine voice.
    std::string FName;
    // The name shown to callers.
    std::string FAlias;
    std::string FVendor;
    bool FEnabled = false;
    int32_t FGender = 0;
    // Loquendo version the voice belongs to; 0 = any.
    int32_t FLoqVersion = 0;
    // Multilingual voice: told its language on activation.
    bool FForeign = false;
    bool FEmotional = false;
    // Orders voices added by module files (higher first).
    int32_t FPriority = 0;
    // The language that owns the record; not owned.
    TLangRec *FLanguage = nullptr;

private:
    // Text to the back-end with scan mode set for it alone (not a Loquendo voice).
    template <typename TText> void SpeakScanned(const TText &Text, bool Queue, bool Scan);
};

// One language: an ordered list of voices that it owns.
class TLangRec {
public:
    TLangRec();
    ~TLangRec();

    TLangRec(const TLangRec &) = delete;
    TLangRec &operator=(const TLangRec &) = delete;

    int32_t Count() const { return static_cast<int32_t>(FVoices.size()); }
    // Voice Index (0-based, must be valid).
    TVoiceRec *Items(int32_t Index) const { return FVoices[static_cast<size_t>(Index)].get(); }
    TVoiceRec *operator[](int32_t Index) const { return Items(Index); }

    // First voice whose FName equals Name exactly; -1 when none.
    int32_t IndexOfVoice(const std::string &Name) const;
    // First voice whose FAlias equals Alias with only a-z folded; -1 when none.
    int32_t IndexOfAlias(const std::string &Alias) const;

    // Takes Voice and appends it.
    void Add(std::unique_ptr<TVoiceRec> Voice);
    // Takes Voice and puts it before the first voice of lower or equal
    // priority, else at the end.
    void InsertByPriority(std::unique_ptr<TVoiceRec> Voice);
    // Removes and destroys voice Index.
    void Delete(int32_t Index);
    // Removes and destroys every voice.
    void Clear();

    // How scan mode reads this language: syllable by syllable when a pattern
    // file serves its locale (the key's, else Lcid, the voice's own), else
    // word by word. Loaded once, on first use.
    std::shared_ptr<const runtime::ScanReading> ScanReading(int32_t Lcid);

    // The language's key in section "Languages", a locale identifier written as a number.
    std::string FKey;
    // The name shown to callers.
    std::string FName;
    // A sentence for trying the language's voices.
    std::string FTestMessage;
    // The name told to multilingual Loquendo voices.
    std::string FLoquendoName;
    bool FEnabled = true;

private:
    std::vector<std::unique_ptr<TVoiceRec>> FVoices;
    std::shared_ptr<const runtime::ScanReading> FScanReading;
};

// The catalogue: an ordered list of languages that it owns, with the file
// locations and the back-end switches read from the configuration files.
class TLangList {
public:
    // Stores the installed Loquendo version (0, 5 or 6) and sets up the
    // file locations; the catalogue starts empty.
    explicit TLangList(int32_t LoquendoVersion);
    ~TLangList();

    TLangList(const TLangList &) = delete;
    TLangList &operator=(const TLangList &) = delete;

    int32_t Count() const { return static_cast<int32_t>(FLanguages.size()); }
    TLangRec *Items(int32_t Index) const { return FLanguages[static_cast<size_t>(Index)].get(); }
    TLangRec *operator[](int32_t Index) const { return Items(Index); }

    // First language whose FKey equals Key exactly; -1 when none.
    int32_t IndexOfKey(const std::string &Key) const;
    // First language whose FName equals Name with only a-z folded; -1 when none.
    int32_t IndexOfName(const std::string &Name) const;

    // Merges one configuration file (IsModule false: SPEECH.CFG, followed by
    // every module file not yet marked as installed, which is then marked).
    void LoadFromFile(const std::string &FileName, bool IsModule);
    // Destroys every language and voice.
    void FreeAll();
    // Switches both back-ends off, empties the catalogue and loads FConfigFile.
    void Reload();

    // Removes and destroys language Index.
    void Delete(int32_t Index);

    // Computes FConfigFile and FModulesDir, creating the user's folders when
    // missing; a user without a SPEECH.CFG gets the system-wide one.
    void SetupPaths();

    std::string FConfigFile;
    // Ends in "/".
    std::string FModulesDir;
    // The module folder beside a system-wide FConfigFile ("/"-ended), else
    // empty. Its modules are merged on every load and never marked.
    std::string FSystemModulesDir;
    int32_t FLoquendoVersion = 0;
    bool FSapi4Enabled = false;
    bool FSapi5Enabled = false;

    // Module files whose "Installed" mark could not be written by the loads
    // since the last Reload (a read-only file, a folder that refuses new
    // files). Such a file keeps every line as it was and stays unmarked, so
    // every load merges it again.
    std::vector<std::string> FUnmarkedModules;

private:
    // LoadFromFile on a file already read.
    void Merge(const platform::profile::TProfile &Profile, bool IsModule);

    std::vector<std::unique_ptr<TLangRec>> FLanguages;
};

// Upper-cases the letters a to z only, as display names are compared.
std::string UpperCaseAZ(const std::string &Text);

} // namespace quelvox
