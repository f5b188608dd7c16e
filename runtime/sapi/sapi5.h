// The SAPI 5 voice object and its tokens, over espeak-ng and Festival.
//
// SpVoice lists one token per espeak-ng voice and one per installed Festival
// voice (after espeak-ng's), speaks asynchronously and
// raises StartStream, Word and EndStream on its owner's thread (the thread
// that made it), each when its sound is heard. Volume 0..100, Rate -10..10
// (0 is espeak-ng's default speed, -10 and 10 its slowest and fastest), the
// XML pitch tag, Skip, WaitUntilDone, and output into a wave file stream and
// back to the device. Operations answer COM-style result codes.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "audio.h"
#include "com_names.h"
#include "espeak_worker.h"
#include "scan_text.h"

namespace runtime {
class SpeechChannel;
struct SpeechEvent;
class WaveFileWriter;
} // namespace runtime

namespace runtime::sapi5 {

using namespace com_names;

constexpr HRESULT SPERR_UNINITIALIZED = static_cast<HRESULT>(0x80045001);
constexpr HRESULT STG_E_FILENOTFOUND = static_cast<HRESULT>(0x80030002);
constexpr HRESULT STG_E_CANTSAVE = static_cast<HRESULT>(0x80030103);

// Speak flags.
constexpr int32_t SVSFDefault = 0;
constexpr int32_t SVSFlagsAsync = 1;
constexpr int32_t SVSFPurgeBeforeSpeak = 2;
constexpr int32_t SVSFIsFilename = 4;
constexpr int32_t SVSFIsXML = 8;
constexpr int32_t SVSFIsNotXML = 16;

// Event interests.
constexpr int32_t SVEStartInputStream = 2;
constexpr int32_t SVEEndInputStream = 4;
constexpr int32_t SVEWordBoundary = 32;
constexpr int32_t SVEAllEvents = 33790;

// File stream modes.
constexpr int32_t SSFMOpenForRead = 0;
constexpr int32_t SSFMCreate = 2;
constexpr int32_t SSFMCreateForWrite = 3;

constexpr const char *Vendor = "eSpeak NG";
constexpr const char *FestivalVendor = "Festival";

// A voice or an audio output, as the platform describes it.
class SpObjectToken {
public:
    const std::string &Id() const { return FId; }
    std::string GetDescription(int32_t Locale) const;
    // The attribute's text; empty when the token has no such attribute.
    std::string GetAttribute(const std::string &Name) const;

    // Made by the layer only.
    SpObjectToken(std::string Id, std::string Description, std::map<std::string, std::string> Attributes);
    // Voice tokens: the voice (espeak-ng identifier or Festival name) and its
    // engine. Audio tokens: the output.
    std::string FVoice;
    SynthEngine FEngine = SynthEngine::Espeak;
    AudioChoice FAudio = AudioChoice::Auto;

private:
    std::string FId;
    std::string FDescription;
    std::map<std::string, std::string> FAttributes;
};

class SpObjectTokens {
public:
    explicit SpObjectTokens(std::vector<std::shared_ptr<SpObjectToken>> Items) : FItems(std::move(Items)) {}
    int32_t Count() const { return static_cast<int32_t>(FItems.size()); }
    // Null outside 0..Count-1.
    std::shared_ptr<SpObjectToken> Item(int32_t Index) const;

private:
    std::vector<std::shared_ptr<SpObjectToken>> FItems;
};

// A wave file that a voice can speak into (16-bit mono PCM at the rate of the
// first voice spoken into it: 22050 Hz for espeak-ng, a Festival voice's own).
class SpFileStream {
public:
    SpFileStream();
    ~SpFileStream();
    // Only the create modes are offered; DoEvents is accepted and ignored.
    HRESULT Open(const std::u16string &FileName, int32_t Mode, bool DoEvents);
    // Completes the file: its header then holds the true sizes.
    HRESULT Close();
    // Why Open or writing failed, for messages.
    std::string Error() const;

    const std::shared_ptr<WaveFileWriter> &Writer() const { return FWriter; }

private:
    std::shared_ptr<WaveFileWriter> FWriter;
};

class SpVoice {
public:
    // Fails (SPERR_UNINITIALIZED) when espeak-ng could not start.
    static HRESULT Create(std::shared_ptr<SpVoice> &Out);
    ~SpVoice();
    SpVoice(const SpVoice &) = delete;
    SpVoice &operator=(const SpVoice &) = delete;

    struct Events {
        std::function<void(int32_t StreamNumber, int64_t StreamPosition)> StartStream;
        std::function<void(int32_t StreamNumber, int64_t StreamPosition, int32_t CharacterPosition, int32_t Length)>
            Word;
        std::function<void(int32_t StreamNumber, int64_t StreamPosition)> EndStream;
    };
    // Binds the handlers; they run on the owner's thread while it processes
    // its messages. Events not in EventInterests are not raised.
    void Connect(Events Handlers);
    void Disconnect();
    HRESULT put_EventInterests(int32_t Interests);
    int32_t get_EventInterests() const { return FInterests; }

    // Every voice, whatever the attribute strings ask for (none are required here).
    HRESULT GetVoices(const std::string &RequiredAttributes, const std::string &OptionalAttributes,
                      std::shared_ptr<SpObjectTokens> &Out);
    HRESULT get_Voice(std::shared_ptr<SpObjectToken> &Out);
    // Refuses (E_INVALIDARG) a token that is not one of this platform's voices.
    HRESULT putref_Voice(const std::shared_ptr<SpObjectToken> &Token);

    HRESULT get_AudioOutput(std::shared_ptr<SpObjectToken> &Out);
    // Speech goes to that output again (ending output into a stream).
    HRESULT put_AudioOutput(const std::shared_ptr<SpObjectToken> &Token);
    // Speech goes into Stream, which must be open.
    HRESULT putref_AudioOutputStream(const std::shared_ptr<SpFileStream> &Stream);

    HRESULT get_Volume(int32_t &Out) const;
    HRESULT put_Volume(int32_t Value); // 0..100, else E_INVALIDARG
    HRESULT get_Rate(int32_t &Out) const;
    HRESULT put_Rate(int32_t Value); // -10..10, else E_INVALIDARG

    // Flags: SVSFlagsAsync returns at once (else waits until spoken);
    // SVSFIsXML reads the XML subset; SVSFPurgeBeforeSpeak ends what is
    // queued first. Text that is empty is accepted and raises its stream's
    // two events. StreamNumber receives the new stream's number.
    HRESULT Speak(const std::u16string &Text, int32_t Flags, int32_t &StreamNumber);
    // Scan mode for later Speak calls (null: off): syllable by syllable, or
    // word by word without syllables. Speech into a file stream is never
    // scanned: renderings stay as they are.
    void SetScan(std::shared_ptr<const ScanReading> Scan) { FScan = std::move(Scan); }
    // Type "Sentence": ends what is being spoken and everything queued when
    // Items is positive (one skip past every sentence left). Skipped gets Items.
    HRESULT Skip(const std::string &Type, int32_t Items, int32_t &Skipped);
    // True when everything queued was heard; waits at most Ms (-1: no limit).
    bool WaitUntilDone(int32_t Ms);
    // Whether events of what was spoken still wait in the owner's queue.
    bool EventsWaiting() const;

    // What the last Speak handed over, for tests.
    const std::u16string &LastText() const { return *FLastText; }
    int32_t LastFlags() const { return FLastFlags; }
    // The output now in use ("pulse" or "null"), once sound was played.
    std::string DeviceKind() const;

    // Words per minute for a SAPI rate: 0 gives espeak-ng's default, -10 and 10 its limits.
    static int RateToWordsPerMinute(int32_t Rate);

private:
    SpVoice();
    void OnEvent(const SpeechEvent &Event);

    std::unique_ptr<SpeechChannel> FChannel;
    Events FHandlers;
    int32_t FInterests = 0;
    std::shared_ptr<SpObjectToken> FVoiceToken;
    std::shared_ptr<SpObjectToken> FOutputToken;
    std::shared_ptr<AudioDevice> FDevice;
    std::shared_ptr<SpFileStream> FStream;
    int32_t FVolume = 100;
    int32_t FRate = 0;
    std::shared_ptr<const std::u16string> FLastText = std::make_shared<const std::u16string>();
    int32_t FLastFlags = 0;
    std::shared_ptr<const ScanReading> FScan;
};

// The platform's voice tokens (one per espeak-ng voice, in espeak-ng's order,
// then one per installed Festival voice, in Festival's) and its default audio
// output (from QUELVOX_AUDIO when asked).
std::vector<std::shared_ptr<SpObjectToken>> VoiceTokens();
std::shared_ptr<SpObjectToken> DefaultAudioOutputToken();

// Windows language identifier of an espeak-ng language code ("it" -> 0x410,
// "en-gb" -> 0x809); 0 when there is none.
uint16_t LanguageIdOf(const std::string &EspeakLanguage);

// Failures a working espeak-ng never produces, switched on by tests to reach
// the failure paths of the code that drives this layer.
namespace testing {
enum class Fault { CreateVoice, EventInterests, AudioOutput, SetVoice, NoVoices, ListVoices };
void SetFault(Fault F, bool On);
void ClearFaults();
} // namespace testing

} // namespace runtime::sapi5
