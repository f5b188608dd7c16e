// The SAPI 4 text-to-speech objects, over espeak-ng and Festival.
//
// The enumerator lists one engine mode per espeak-ng voice (manufacturer
// "eSpeak NG", mode name = the voice's name), then one per installed Festival
// voice (manufacturer "Festival", mode name = its description, e.g. "Festival
// Italian female (lp_diphone)"); selecting a mode opens an engine
// that speaks into a multimedia device (the sound output) or into the
// audio-file destination (wave files). Text goes in as 8-bit text (UTF-8, or
// Windows-1252 where it is not valid UTF-8); word positions are byte offsets
// of that text. Notifications (AudioStart/AudioStop, TextDataStarted/Done,
// WordPosition) reach the sinks on the thread that selected the engine, while
// it processes its messages, each when its sound is heard.
//
// Attributes are in engine units and clamp a request to the nearest value
// the engine supports: volume is two 16-bit channel levels (low word left,
// high word right), full range; speed is words per minute, 80 to 450; pitch
// is espeak-ng's base pitch, 0 to 100.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "com_names.h"
#include "espeak_worker.h"
#include "scan_text.h"

namespace runtime {
class SpeechChannel;
struct SpeechEvent;
class AudioDevice;
class WaveFileWriter;
} // namespace runtime

namespace runtime::sapi4 {

using namespace com_names;

constexpr HRESULT TTSERR_INVALIDCHAR = static_cast<HRESULT>(0x80040203);

struct GUID {
    uint32_t Data1 = 0;
    uint16_t Data2 = 0;
    uint16_t Data3 = 0;
    uint8_t Data4[8] = {};
    bool operator==(const GUID &O) const;
};

constexpr uint32_t TTSI_NAMELEN = 262;
constexpr uint32_t LANG_LEN = 64;
constexpr uint32_t WAVE_MAPPER = 0xFFFFFFFF;

constexpr uint16_t GENDER_NEUTRAL = 0;
constexpr uint16_t GENDER_FEMALE = 1;
constexpr uint16_t GENDER_MALE = 2;

enum VOICECHARSET { CHARSET_TEXT = 0, CHARSET_IPAPHONETIC = 1, CHARSET_ENGINEPHONETIC = 2 };

struct LANGUAGEA {
    uint16_t LanguageID = 0;
    char szDialect[LANG_LEN] = {};
};

// One engine mode, with the platform's text fields: zero-terminated 8-bit
// arrays of at most TTSI_NAMELEN characters.
struct TTSMODEINFOA {
    GUID gEngineID;
    char szMfgName[TTSI_NAMELEN] = {};
    char szProductName[TTSI_NAMELEN] = {};
    GUID gModeID;
    char szModeName[TTSI_NAMELEN] = {};
    LANGUAGEA language;
    char szSpeaker[TTSI_NAMELEN] = {};
    char szStyle[TTSI_NAMELEN] = {};
    uint16_t wGender = GENDER_NEUTRAL;
    uint16_t wAge = 0;
    uint32_t dwFeatures = 0;
    uint32_t dwInterfaces = 0;
    uint32_t dwEngineFeatures = 0;
};

struct SDATA {
    const void *pData = nullptr;
    uint32_t dwSize = 0;
};

// Interface identifiers the objects answer to.
extern const GUID IID_ITTSNotifySinkA;
extern const GUID IID_ITTSBufNotifySink;
extern const GUID IID_ITTSAttributesA;

// Notification interfaces, implemented by the caller.
class ITTSNotifySinkA {
public:
    virtual ~ITTSNotifySinkA() = default;
    virtual HRESULT AttribChanged(uint32_t Attribute) = 0;
    virtual HRESULT AudioStart(uint64_t TimeStamp) = 0;
    virtual HRESULT AudioStop(uint64_t TimeStamp) = 0;
    virtual HRESULT Visual(uint64_t TimeStamp, char IPAPhoneme, char EnginePhoneme, uint32_t Hints) = 0;
};

class ITTSBufNotifySink {
public:
    virtual ~ITTSBufNotifySink() = default;
    virtual HRESULT TextDataDone(uint64_t TimeStamp, uint32_t Flags) = 0;
    virtual HRESULT TextDataStarted(uint64_t TimeStamp) = 0;
    virtual HRESULT BookMark(uint64_t TimeStamp, uint32_t MarkNum) = 0;
    virtual HRESULT WordPosition(uint64_t TimeStamp, uint32_t ByteOffset) = 0;
};

class IAudioFileNotifySink {
public:
    virtual ~IAudioFileNotifySink() = default;
    virtual HRESULT FileBegin(uint32_t Id) = 0;
    virtual HRESULT FileEnd(uint32_t Id) = 0;
    virtual HRESULT QueueEmpty() = 0;
    virtual HRESULT Posn(uint64_t Written, uint64_t Played) = 0;
};

// Where an engine sends its sound; fixed when the engine is selected.
class IAudioDestination {
public:
    virtual ~IAudioDestination() = default;
};

// The sound output (the wave mapper: the default output device).
class IAudioMultiMediaDevice : public IAudioDestination {
public:
    // WAVE_MAPPER or 0 (the only device there is); other numbers are refused.
    HRESULT DeviceNumSet(uint32_t DeviceNum);
    const std::shared_ptr<AudioDevice> &Device() const { return FDevice; }
    // Made by CreateMMAudioDest.
    IAudioMultiMediaDevice();

private:
    std::shared_ptr<AudioDevice> FDevice;
};

// Wave files: Set opens one (every engine using this destination speaks into
// it), Flush completes it.
class IAudioFile : public IAudioDestination {
public:
    HRESULT Register(const std::shared_ptr<IAudioFileNotifySink> &Sink);
    // Flags 1: create a new file (an open one is completed first).
    HRESULT Set(const std::u16string &FileName, uint32_t Flags);
    // Completes the open file; S_OK also when none is open.
    HRESULT Flush();
    // The file now open, or null.
    std::shared_ptr<WaveFileWriter> Current() const { return FWriter; }
    std::string Error() const { return FError; }

private:
    std::shared_ptr<IAudioFileNotifySink> FSink;
    std::shared_ptr<WaveFileWriter> FWriter;
    std::string FError;
    uint32_t FNextId = 1;
    uint32_t FOpenId = 0;
};

class ITTSAttributesA;

// An engine opened for one mode.
class ITTSCentralA {
public:
    ~ITTSCentralA();
    ITTSCentralA(const ITTSCentralA &) = delete;
    ITTSCentralA &operator=(const ITTSCentralA &) = delete;

    HRESULT Register(const std::shared_ptr<ITTSNotifySinkA> &Sink, const GUID &Iid, uint32_t *Key);
    HRESULT UnRegister(uint32_t Key);
    // Queues text (with or without its terminating zero; reading stops at a
    // zero or at Size). Only CHARSET_TEXT and flags 0 are offered.
    HRESULT TextData(VOICECHARSET CharSet, uint32_t Flags, SDATA Text, const std::shared_ptr<ITTSBufNotifySink> &Sink,
                     const GUID &Iid);
    // Ends what is spoken and drops what is queued.
    HRESULT AudioReset();
    // Scan mode for later TextData calls (null: off): syllable by syllable,
    // or word by word without syllables. Speech into an audio file is never
    // scanned: renderings stay as they are.
    void SetScan(std::shared_ptr<const ScanReading> Scan) { FScan = std::move(Scan); }
    // The engine's attributes interface (E_NOINTERFACE for another identifier).
    HRESULT QueryInterface(const GUID &Iid, std::shared_ptr<ITTSAttributesA> &Out);

    // True while text is queued, being spoken or waiting to be heard.
    bool Busy() const;
    // What the last TextData handed over, for tests.
    const std::string &LastText() const { return *FLastText; }

    struct Attributes {
        uint32_t Volume = 0xFFFFFFFF;
        uint32_t Speed = 175;
        uint16_t Pitch = 50;
        // The engine while it exists, told of a new speed.
        ITTSCentralA *Central = nullptr;
    };

private:
    friend class ITTSEnumA;
    friend class ITTSAttributesA;
    ITTSCentralA(std::string Voice, SynthEngine Engine, std::shared_ptr<IAudioDestination> Destination);
    void OnEvent(const SpeechEvent &Event);
    void SpeedChanged(uint32_t Speed);

    std::string FVoice;
    SynthEngine FEngine;
    std::shared_ptr<IAudioDestination> FDestination;
    std::shared_ptr<Attributes> FAttributes;
    std::unique_ptr<SpeechChannel> FChannel;
    std::map<uint32_t, std::shared_ptr<ITTSNotifySinkA>> FSinks;
    uint32_t FNextKey = 1;
    std::map<uint32_t, std::shared_ptr<ITTSBufNotifySink>> FBufSinks; // by stream
    bool FAudioActive = false;
    std::shared_ptr<const std::string> FLastText = std::make_shared<const std::string>();
    std::shared_ptr<const ScanReading> FScan;
};

class ITTSAttributesA {
public:
    HRESULT VolumeGet(uint32_t *Volume);
    HRESULT VolumeSet(uint32_t Volume);
    HRESULT SpeedGet(uint32_t *Speed);
    HRESULT SpeedSet(uint32_t Speed);
    HRESULT PitchGet(uint16_t *Pitch);
    HRESULT PitchSet(uint16_t Pitch);

    explicit ITTSAttributesA(std::shared_ptr<ITTSCentralA::Attributes> A) : FAttributes(std::move(A)) {}

private:
    std::shared_ptr<ITTSCentralA::Attributes> FAttributes;
};

class ITTSEnumA {
public:
    HRESULT Reset();
    // Copies up to Count modes into Modes; S_FALSE when fewer were left.
    HRESULT Next(uint32_t Count, TTSMODEINFOA *Modes, uint32_t *Fetched);
    // Opens the engine of ModeID, speaking into Destination (a device or a file destination).
    HRESULT Select(const GUID &ModeID, std::shared_ptr<ITTSCentralA> &Out,
                   const std::shared_ptr<IAudioDestination> &Destination);

    ITTSEnumA();

private:
    struct Mode {
        TTSMODEINFOA Info;
        std::string Voice; // espeak-ng identifier or Festival name
        SynthEngine Engine = SynthEngine::Espeak;
    };
    std::vector<Mode> FModes;
    size_t FNext = 0;
};

HRESULT CreateMMAudioDest(std::shared_ptr<IAudioMultiMediaDevice> &Out);
HRESULT CreateAudioDestFile(std::shared_ptr<IAudioFile> &Out);
HRESULT CreateTTSEnumerator(std::shared_ptr<ITTSEnumA> &Out);

// Failures a working espeak-ng never produces, and modes of other vendors,
// for tests of the code that drives this layer.
namespace testing {
enum class Fault {
    CreateMMAudioDest,
    DeviceNumSet,
    CreateAudioDestFile,
    FileRegister,
    CreateEnumerator,
    EnumReset,
    EnumNext,
    EnumNextLater,
    Select,
    QueryAttributes,
    Register,
    TextData,
    AudioReset,
    UnRegister
};
void SetFault(Fault F, bool On);
// Extra modes listed by enumerators made from now on, each inserted before
// the real mode at index At (or appended); they speak with espeak-ng's default voice.
void AddMode(const TTSMODEINFOA &Mode, size_t At);
// Clears faults and extra modes.
void Reset();
} // namespace testing

} // namespace runtime::sapi4
