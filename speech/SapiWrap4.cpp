#include "SapiWrap4.h"

#include <sys/stat.h>

#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <deque>
#include <new>
#include <utility>

#include "encoding.h"
#include "sapi4.h"
#include "speech_text.h"

namespace quelvox {

using namespace runtime::sapi4;

struct TSpeechAPI4::TMode : TSpeechAPI::TVoiceEntry {
    TTSMODEINFOA Info;
};

// The engine speaks its texts in the order it was handed them and reports
// words as byte offsets of the one it is speaking: the front one.
struct TSpeechAPI4::TSpoken {
    struct TText {
        runtime::Utf16Offsets Offsets;
        int32_t Prefix = 0; // FTextOffset once a later text was handed over
    };
    std::deque<TText> Texts;
    // The word being spoken in UTF-16 units of the front text as handed over.
    int32_t WordUnits = 0;
};

namespace {

// The three notification objects hold nothing and never refer back to the
// back-end: they only write the library-wide pair.
class TTTSNotifySink : public ITTSNotifySinkA {
public:
    HRESULT AttribChanged(uint32_t) override { return S_OK; }
    HRESULT AudioStart(uint64_t) override
    {
        GSpeaking = 1;
        GWordPosition = 0;
        return S_OK;
    }
    HRESULT AudioStop(uint64_t) override
    {
        GSpeaking = 0;
        return S_OK;
    }
    HRESULT Visual(uint64_t, char, char, uint32_t) override { return S_OK; }
};

// Besides the library-wide position it follows the words through the texts
// the back-end handed over, for the position in UTF-16 units.
template <typename TSpoken> class TTTSBufNotifySink : public ITTSBufNotifySink {
public:
    explicit TTTSBufNotifySink(std::shared_ptr<TSpoken> Spoken) : FSpoken(std::move(Spoken)) {}
    HRESULT TextDataDone(uint64_t, uint32_t) override
    {
        if (!FSpoken->Texts.empty())
            FSpoken->Texts.pop_front();
        return S_OK;
    }
    HRESULT TextDataStarted(uint64_t) override
    {
        FSpoken->WordUnits = 0;
        return S_OK;
    }
    HRESULT BookMark(uint64_t, uint32_t) override { return S_OK; }
    HRESULT WordPosition(uint64_t, uint32_t ByteOffset) override
    {
        GWordPosition = static_cast<int32_t>(ByteOffset);
        if (!FSpoken->Texts.empty())
            FSpoken->WordUnits = static_cast<int32_t>(FSpoken->Texts.front().Offsets.UnitsAt(ByteOffset));
        return S_OK;
    }

private:
    std::shared_ptr<TSpoken> FSpoken;
};

class TTTSAudioFileNotifySink : public IAudioFileNotifySink {
public:
    HRESULT FileBegin(uint32_t) override { return S_OK; }
    HRESULT FileEnd(uint32_t) override { return S_OK; }
    HRESULT QueueEmpty() override { return S_OK; }
    HRESULT Posn(uint64_t, uint64_t) override { return S_OK; }
};

template <typename T, typename... A> std::shared_ptr<T> MakeSink(A &&...Args)
{
    T *sink = new (std::nothrow) T(std::forward<A>(Args)...);
    return std::shared_ptr<T>(sink);
}

} // namespace

TSpeechAPI4::TSpeechAPI4() : FSpoken(std::make_shared<TSpoken>())
{
    if (Failed(CreateMMAudioDest(FAudioDevice)) || !FAudioDevice) {
        FError = QV_ERROR_SAPI4_NO_AUDIO_DEVICE;
        return;
    }
    if (Failed(FAudioDevice->DeviceNumSet(WAVE_MAPPER))) {
        FError = QV_ERROR_SAPI4_DEVICE;
        return;
    }
    if (Failed(CreateAudioDestFile(FAudioFile)) || !FAudioFile) {
        FError = QV_ERROR_SAPI4_NO_AUDIO_FILE;
        return;
    }
    FFileSink = MakeSink<TTTSAudioFileNotifySink>();
    if (!FFileSink) {
        FError = QV_ERROR_SAPI4_NO_FILE_SINK;
        return;
    }
    if (Failed(FAudioFile->Register(FFileSink))) {
        FError = QV_ERROR_SAPI4_FILE_NOTIFY;
        return;
    }
    if (Failed(CreateTTSEnumerator(FEnum)) || !FEnum) {
        FError = QV_ERROR_SAPI4_NO_ENUMERATOR;
        return;
    }
    if (Failed(FEnum->Reset())) {
        FError = QV_ERROR_SAPI4_ENUM_RESET;
        return;
    }
    TTSMODEINFOA info;
    uint32_t fetched = 0;
    if (Failed(FEnum->Next(1, &info, &fetched))) {
        FError = QV_ERROR_SAPI4_ENUM_NEXT;
        return;
    }
    while (fetched == 1) {
        auto mode = std::make_unique<TMode>();
        mode->Info = info;
        // Loquendo's voices are reached through SAPI 5 only.
        if (std::strncmp(mode->Info.szMfgName, LoquendoVendor, TTSI_NAMELEN) != 0) {
            FVoiceNames.emplace_back(mode->Info.szModeName, strnlen(mode->Info.szModeName, TTSI_NAMELEN));
            FVoices.push_back(std::move(mode));
        }
        fetched = 0;
        if (Failed(FEnum->Next(1, &info, &fetched))) {
            FError = QV_ERROR_SAPI4_ENUM_NEXT;
            break;
        }
    }
    FReady = true;
}

TSpeechAPI4::~TSpeechAPI4()
{
    ReleaseVoice();
    FVoices.clear();
    FVoiceNames.clear();
    FEnum.reset();
    FFileSink.reset();
    FAudioFile.reset();
    FAudioDevice.reset();
}

int32_t TSpeechAPI4::GetVolume()
{
    if (FAttributes) {
        uint32_t v = 0;
        if (!Failed(FAttributes->VolumeGet(&v)))
            FVolume = static_cast<int32_t>(v >> 24);
    }
    return FVolume;
}

int32_t TSpeechAPI4::GetSpeed()
{
    if (FAttributes) {
        uint32_t v = 0;
        if (!Failed(FAttributes->SpeedGet(&v)))
            FSpeed = static_cast<int32_t>(v);
    }
    return FSpeed;
}

int32_t TSpeechAPI4::GetPitch()
{
    if (FAttributes) {
        uint16_t v = 0;
        if (!Failed(FAttributes->PitchGet(&v)))
            FPitch = v;
    }
    return FPitch;
}

namespace {
// The volume byte in all four bytes of the engine's value. A request outside
// the byte range is held to it rather than spilling into the other bytes.
uint32_t VolumeWord(int32_t Value)
{
    return static_cast<uint32_t>(std::clamp(Value, 0, 255)) * 0x01010101u;
}
} // namespace

void TSpeechAPI4::SetVolume(int32_t Value)
{
    if (FAttributes) {
        FAttributes->VolumeSet(VolumeWord(Value));
        GetVolume();
    }
}

void TSpeechAPI4::SetSpeed(int32_t Value)
{
    if (FAttributes) {
        FAttributes->SpeedSet(static_cast<uint32_t>(Value));
        GetSpeed();
    }
}

void TSpeechAPI4::SetPitch(int32_t Value)
{
    if (FAttributes) {
        FAttributes->PitchSet(static_cast<uint16_t>(Value & 0xFFFF));
        GetPitch();
    }
}

int32_t TSpeechAPI4::Probe(TAttr Attr, uint32_t Extreme)
{
    if (!FAttributes)
        return 0;
    // Set the extreme, read what the engine clamped it to, put the cached value back.
    switch (Attr) {
    case TAttr::Volume: {
        uint32_t v = 0;
        FAttributes->VolumeSet(Extreme);
        FAttributes->VolumeGet(&v);
        FAttributes->VolumeSet(VolumeWord(FVolume));
        return static_cast<int32_t>(v >> 24);
    }
    case TAttr::Speed: {
        uint32_t v = 0;
        FAttributes->SpeedSet(Extreme);
        FAttributes->SpeedGet(&v);
        FAttributes->SpeedSet(static_cast<uint32_t>(FSpeed));
        return static_cast<int32_t>(v);
    }
    case TAttr::Pitch: {
        uint16_t v = 0;
        FAttributes->PitchSet(static_cast<uint16_t>(Extreme));
        FAttributes->PitchGet(&v);
        FAttributes->PitchSet(static_cast<uint16_t>(FPitch & 0xFFFF));
        return v;
    }
    }
    return 0;
}

int32_t TSpeechAPI4::GetMinVolume()
{
    return Probe(TAttr::Volume, 0);
}
int32_t TSpeechAPI4::GetMaxVolume()
{
    return Probe(TAttr::Volume, 0xFFFFFFFF);
}
int32_t TSpeechAPI4::GetMinSpeed()
{
    return Probe(TAttr::Speed, 0);
}
int32_t TSpeechAPI4::GetMaxSpeed()
{
    return Probe(TAttr::Speed, 0xFFFFFFFF);
}
int32_t TSpeechAPI4::GetMinPitch()
{
    return Probe(TAttr::Pitch, 0);
}
int32_t TSpeechAPI4::GetMaxPitch()
{
    return Probe(TAttr::Pitch, 0xFFFF);
}

bool TSpeechAPI4::SelectVoice(int32_t Index)
{
    if (FError != 0)
        return false;
    bool opened = false;
    if (Index < 0 || Index >= static_cast<int32_t>(FVoices.size())) {
        FError = QV_ERROR_BAD_VOICE_INDEX;
    } else if (!FEnum) {
        FError = QV_ERROR_SAPI4_NO_ENUM;
    } else {
        FMode = static_cast<const TMode *>(FVoices[static_cast<size_t>(Index)].get());
        const std::shared_ptr<IAudioDestination> destination = FFileOutput
                                                                   ? std::shared_ptr<IAudioDestination>(FAudioFile)
                                                                   : std::shared_ptr<IAudioDestination>(FAudioDevice);
        // An engine still open is replaced, and its registration goes with it.
        FSinkKey = 0;
        if (Failed(FEnum->Select(FMode->Info.gModeID, FCentral, destination)) || !FCentral) {
            FError = QV_ERROR_SAPI4_NO_ENGINE;
        } else if (Failed(FCentral->QueryInterface(IID_ITTSAttributesA, FAttributes)) || !FAttributes) {
            FError = QV_ERROR_SAPI4_NO_ATTRIBUTES;
        } else if (!(FNotifySink = MakeSink<TTTSNotifySink>())) {
            FError = QV_ERROR_SAPI4_NO_SINK;
        } else if (Failed(FCentral->Register(FNotifySink, IID_ITTSNotifySinkA, &FSinkKey))) {
            FError = QV_ERROR_SAPI4_REGISTER;
        } else if (!(FBufSink = MakeSink<TTTSBufNotifySink<TSpoken>>(FSpoken))) {
            FError = QV_ERROR_SAPI4_NO_BUF_SINK;
        } else {
            opened = true;
        }
    }
    if (!opened) {
        // Whatever was obtained goes, and so does a voice open before the call.
        ReleaseVoice();
        return false;
    }
    FDefaultVolume = GetVolume();
    FDefaultSpeed = GetSpeed();
    FDefaultPitch = GetPitch();
    FVoiceIndex = Index;
    return true;
}

std::string TSpeechAPI4::GetVendor()
{
    return FMode ? std::string(FMode->Info.szMfgName, strnlen(FMode->Info.szMfgName, TTSI_NAMELEN)) : std::string();
}

int32_t TSpeechAPI4::GetGender()
{
    return FMode ? FMode->Info.wGender : 0;
}

int32_t TSpeechAPI4::GetLanguage()
{
    return FMode ? FMode->Info.language.LanguageID : 0;
}

void TSpeechAPI4::Speak(const std::string &Text, bool Queue)
{
    if (!FEnum || !FCentral)
        return;
    if (!Queue)
        Stop();
    if (Text.empty())
        return;
    // What a caller put in front of the text before this one is known now.
    if (!FSpoken->Texts.empty())
        FSpoken->Texts.back().Prefix = FTextOffset;
    FTextOffset = 0;
    const int32_t before = GSpeaking;
    const int32_t position = GWordPosition;
    // A new utterance counts from its own start at once: the word position
    // of the text before must not be read as one of this text (the engine
    // resets it only when the sound starts).
    if (FSpoken->Texts.empty()) {
        GWordPosition = 0;
        FSpoken->WordUnits = 0;
    }
    GSpeaking = 1;
    const SDATA data{Text.c_str(), static_cast<uint32_t>(Text.size() + 1)};
    if (Failed(FCentral->TextData(CHARSET_TEXT, 0, data, FBufSink, IID_ITTSBufNotifySink))) {
        FError = QV_ERROR_SAPI4_TEXT;
        // Nothing will be spoken, so no notification would ever clear the flag.
        GSpeaking = before;
        GWordPosition = position;
        return;
    }
    FSpoken->Texts.push_back({runtime::Utf16Offsets(Text), 0});
}

int32_t TSpeechAPI4::GetPositionUnicode()
{
    if (GSpeaking != 1)
        return 0;
    // The last text handed over still has its prefix in FTextOffset.
    const int32_t prefix = FSpoken->Texts.size() > 1 ? FSpoken->Texts.front().Prefix : FTextOffset;
    return std::max(0, FSpoken->WordUnits - prefix);
}

void TSpeechAPI4::SetScan(std::shared_ptr<const runtime::ScanReading> Scan)
{
    if (FCentral)
        FCentral->SetScan(std::move(Scan));
}

void TSpeechAPI4::SpeakWide(const std::u16string &Text, bool Queue)
{
    Speak(platform::encoding::Utf16ToUtf8(Text), Queue);
}

void TSpeechAPI4::Stop()
{
    if (FError != 0)
        return;
    if (FCentral) {
        if (Failed(FCentral->AudioReset()))
            FError = QV_ERROR_SAPI4_RESET;
        else
            FSpoken->Texts.clear();
    }
    GSpeaking = 0;
}

// A new engine starts with its own values; the voice keeps the caller's.
TSpeechAPI4::TSettings TSpeechAPI4::Settings()
{
    return {GetVolume(), GetSpeed(), GetPitch()};
}

void TSpeechAPI4::Restore(const TSettings &Settings)
{
    SetVolume(Settings.Volume);
    SetSpeed(Settings.Speed);
    SetPitch(Settings.Pitch);
}

void TSpeechAPI4::BeginFileOutput(const std::string &FileName)
{
    if (FFileOutput || FVoiceIndex < 0 || FVoiceIndex >= static_cast<int32_t>(FVoices.size()))
        return;
    const int32_t index = FVoiceIndex;
    const TSettings settings = Settings();
    ReleaseVoice();
    FFileOutput = true;
    if (!SelectVoice(index)) {
        // No engine to speak into the file: later voices go to the speakers
        // again instead of into a file destination that has no file.
        FFileOutput = false;
        return;
    }
    Restore(settings);
    // Only a regular file is replaced: a pipe or a device is written to.
    struct stat st;
    if (::stat(FileName.c_str(), &st) == 0 && S_ISREG(st.st_mode))
        ::unlink(FileName.c_str());
    if (Failed(FAudioFile->Set(platform::encoding::Utf8ToUtf16(FileName), 1)))
        FError = QV_ERROR_WAVE_FILE_CREATE;
}

void TSpeechAPI4::EndFileOutput()
{
    if (!FFileOutput || FVoiceIndex < 0 || FVoiceIndex >= static_cast<int32_t>(FVoices.size()))
        return;
    // A file that could not be written in full (a full disk) is a failure
    // like any other; it is latched once the voice is open again, which a
    // latched error would prevent.
    const bool written = !Failed(FAudioFile->Flush());
    // Nor does a file that could not be created keep the voice from opening
    // on the speakers again.
    const int32_t created = FError == QV_ERROR_WAVE_FILE_CREATE ? std::exchange(FError, 0) : 0;
    const int32_t index = FVoiceIndex;
    const TSettings settings = Settings();
    FFileOutput = false;
    ReleaseVoice();
    if (SelectVoice(index))
        Restore(settings);
    // The file's failure is the one the caller must hear of: its file is broken.
    if (created != 0)
        FError = created;
    else if (!written)
        FError = QV_ERROR_WAVE_FILE_WRITE;
}

void TSpeechAPI4::ReleaseVoice()
{
    if (FFileOutput)
        EndFileOutput();
    Stop();
    FAttributes.reset();
    if (FCentral) {
        // Only a sink that was registered is unregistered: after an opening
        // that failed before registering, the failure's own code must stand.
        if (FSinkKey != 0 && Failed(FCentral->UnRegister(FSinkKey)))
            FError = QV_ERROR_SAPI4_UNREGISTER;
        FSinkKey = 0;
        // Dropping the engine ends its speech; with an error latched Stop did
        // not, and no notification will come to clear the flag.
        if (FCentral->Busy())
            GSpeaking = 0;
        FCentral.reset();
        FNotifySink.reset();
        FBufSink.reset();
        FSpoken->Texts.clear();
    }
    FMode = nullptr;
    FDefaultVolume = 0;
    FDefaultSpeed = 0;
    FDefaultPitch = 0;
    FVoiceIndex = -1;
}

} // namespace quelvox
