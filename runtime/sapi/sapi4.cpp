/*
 * Turns SAPI 4 style calls into work for a speech channel and turns the channel's events back into
 * sink calls. An enumerator takes a snapshot of the installed voices, Select builds an engine from
 * one of them, and TextData hands the engine's channel a copy of the text with the settings of
 * that moment and the place the sound goes. The channel answers through OnEvent, which finds the
 * text's own sink by stream number and tells the registered sinks when sound starts and stops. An
 * engine and its attribute objects share one Attributes record. A file destination must have a
 * file open before text is queued for it, because TextData picks up the current writer.
 */
#include "sapi4.h"

#include <algorithm>
#include <cstring>
#include <mutex>
#include <set>

#include "audio.h"
#include "encoding.h"
#include "espeak_worker.h"
#include "festival_worker.h"
#include "sapi5.h"
#include "speech_channel.h"
#include "speech_text.h"

namespace runtime::sapi4 {

const GUID IID_ITTSNotifySinkA{0x05EB6C6F, 0xDBAB, 0x11CD, {0xB3, 0xCA, 0x00, 0xAA, 0x00, 0x47, 0xBA, 0x4F}};
const GUID IID_ITTSBufNotifySink{0xE4963D40, 0xC743, 0x11CD, {0x80, 0xE5, 0x00, 0xAA, 0x00, 0x3E, 0x4B, 0x50}};
const GUID IID_ITTSAttributesA{0x0FD6E2A1, 0xE77D, 0x11CD, {0xB3, 0xCA, 0x00, 0xAA, 0x00, 0x47, 0xBA, 0x4F}};

namespace {

// The engine's limits, in its own units.
constexpr uint32_t SpeedMin = EspeakRateMin;
constexpr uint32_t SpeedMax = EspeakRateMax;
constexpr uint16_t PitchMin = 0;
constexpr uint16_t PitchMax = 100;

// Guards GFaults and GExtraModes. It is not recursive, so Faulty must not be called while it is
// held.
std::mutex GTestLock;
std::set<testing::Fault> GFaults;
std::vector<std::pair<TTSMODEINFOA, size_t>> GExtraModes;

bool Faulty(testing::Fault F)
{
    std::lock_guard lock(GTestLock);
    return GFaults.count(F) != 0;
}

// Copies at most 261 bytes so that the terminating zero always fits; a longer name is cut by
// bytes, not by characters.
void CopyName(char (&To)[TTSI_NAMELEN], const std::string &From)
{
    const size_t n = std::min<size_t>(From.size(), TTSI_NAMELEN - 1);
    std::memcpy(To, From.data(), n);
    To[n] = 0;
}

// A stable mode identifier from the voice identifier (FNV-1a, 64 bits).
GUID ModeId(const std::string &Voice)
{
    uint64_t h = 0xcbf29ce484222325ull;
    for (unsigned char c : Voice) {
        h ^= c;
        h *= 0x100000001b3ull;
    }
    // The first three fields are the same for every identifier made here; only the hash in Data4,
    // lowest byte first, tells them apart. Changing the constants or the byte order would change
    // the identifiers that callers may have kept.
    GUID g;
    g.Data1 = 0xE5BEA4E0;
    g.Data2 = 0x5A91;
    g.Data3 = 0x4C3B;
    for (int i = 0; i < 8; ++i)
        g.Data4[i] = static_cast<uint8_t>(h >> (8 * i));
    return g;
}

// Converts a sample position to units of 100 nanoseconds: sample 11025 at 22050 per second gives
// 5000000, half a second. Multiplying first keeps the fraction that an early division would lose.
// A rate of zero or less falls back to SpeechSampleRate, which also avoids dividing by zero.
uint64_t TimeStamp(uint64_t Sample, int Rate)
{
    return Sample * 10000000ull / static_cast<uint64_t>(Rate > 0 ? Rate : SpeechSampleRate);
}

} // namespace

bool GUID::operator==(const GUID &O) const
{
    return Data1 == O.Data1 && Data2 == O.Data2 && Data3 == O.Data3 && std::memcmp(Data4, O.Data4, 8) == 0;
}

// ---------------------------------------------------------------------------

IAudioMultiMediaDevice::IAudioMultiMediaDevice() : FDevice(std::make_shared<AudioDevice>(AudioChoiceFromEnvironment()))
{}

HRESULT IAudioMultiMediaDevice::DeviceNumSet(uint32_t DeviceNum)
{
    if (Faulty(testing::Fault::DeviceNumSet))
        return E_FAIL;
    if (DeviceNum != WAVE_MAPPER && DeviceNum != 0)
        return E_INVALIDARG;
    return S_OK;
}

HRESULT IAudioFile::Register(const std::shared_ptr<IAudioFileNotifySink> &Sink)
{
    if (Faulty(testing::Fault::FileRegister))
        return E_FAIL;
    if (!Sink)
        return E_POINTER;
    FSink = Sink;
    return S_OK;
}

HRESULT IAudioFile::Set(const std::u16string &FileName, uint32_t Flags)
{
    if (FileName.empty() || Flags != 1)
        return E_INVALIDARG;
    // The old file is completed before the new one is opened, so setting the same path again does
    // not truncate a file still being written. If opening then fails, no file is open and
    // Current() gives null.
    Flush();
    auto writer = std::make_shared<WaveFileWriter>();
    if (!writer->Open(platform::encoding::Utf16ToUtf8(FileName))) {
        FError = writer->Error();
        return E_FAIL;
    }
    FError.clear();
    FWriter = std::move(writer);
    FOpenId = FNextId++;
    // The writer and its id are in place before the sink is called, so the sink can already use
    // Current() or Flush(). The local copy keeps the sink alive if it registers another one during
    // the call.
    if (auto sink = FSink)
        sink->FileBegin(FOpenId);
    return S_OK;
}

HRESULT IAudioFile::Flush()
{
    if (!FWriter)
        return S_OK;
    const bool ok = FWriter->Close();
    if (!ok)
        FError = FWriter->Error();
    // Let go before FileEnd, so a sink that calls Flush or Set from there finds no open file and
    // does not close this one twice. FileEnd is sent even when closing failed; the result and
    // Error() carry the failure.
    FWriter.reset();
    if (auto sink = FSink)
        sink->FileEnd(FOpenId);
    return ok ? S_OK : E_FAIL;
}

// ---------------------------------------------------------------------------

HRESULT ITTSAttributesA::VolumeGet(uint32_t *Volume)
{
    if (!Volume)
        return E_POINTER;
    *Volume = FAttributes->Volume;
    return S_OK;
}

HRESULT ITTSAttributesA::VolumeSet(uint32_t Volume)
{
    // Stored as given, without clamping, since both 16-bit halves use their full range. TextData
    // reads it, so it counts for texts queued later.
    FAttributes->Volume = Volume;
    return S_OK;
}

HRESULT ITTSAttributesA::SpeedGet(uint32_t *Speed)
{
    if (!Speed)
        return E_POINTER;
    *Speed = FAttributes->Speed;
    return S_OK;
}

HRESULT ITTSAttributesA::SpeedSet(uint32_t Speed)
{
    // Clamped before the comparison, so a request beyond a limit the engine already has reached
    // sends no change. Once the engine is gone, Central is null and the value is merely stored.
    const uint32_t speed = std::clamp(Speed, SpeedMin, SpeedMax);
    // The engine speaks at the new speed from the next word of what it is saying.
    if (speed != FAttributes->Speed && FAttributes->Central != nullptr)
        FAttributes->Central->SpeedChanged(speed);
    FAttributes->Speed = speed;
    return S_OK;
}

HRESULT ITTSAttributesA::PitchGet(uint16_t *Pitch)
{
    if (!Pitch)
        return E_POINTER;
    *Pitch = FAttributes->Pitch;
    return S_OK;
}

HRESULT ITTSAttributesA::PitchSet(uint16_t Pitch)
{
    // Unlike a new speed, a new pitch is not passed to the channel; it takes effect with the next
    // TextData.
    FAttributes->Pitch = std::clamp(Pitch, PitchMin, PitchMax);
    return S_OK;
}

// ---------------------------------------------------------------------------

ITTSCentralA::ITTSCentralA(std::string Voice, SynthEngine Engine, std::shared_ptr<IAudioDestination> Destination)
    : FVoice(std::move(Voice)),
      FEngine(Engine),
      FDestination(std::move(Destination)),
      FAttributes(std::make_shared<Attributes>())
{
    FChannel = std::make_unique<SpeechChannel>([this](const SpeechEvent &E) { OnEvent(E); });
    FAttributes->Central = this;
}

ITTSCentralA::~ITTSCentralA()
{
    // The attributes interface may outlive the engine.
    FAttributes->Central = nullptr;
    // Ended here, while the sink maps still exist. They are declared after FChannel and would
    // otherwise be destroyed before it, leaving OnEvent with dead members if an event came during
    // the shutdown.
    FChannel.reset();
}

void ITTSCentralA::SpeedChanged(uint32_t Speed)
{
    FChannel->ChangeRate(static_cast<int>(Speed));
}

bool ITTSCentralA::Busy() const
{
    return !FChannel->Idle();
}

// Keys count up from 1 and are not reused after UnRegister, so an old key is refused instead of
// removing someone else's sink. Key is written only on success.
HRESULT ITTSCentralA::Register(const std::shared_ptr<ITTSNotifySinkA> &Sink, const GUID &Iid, uint32_t *Key)
{
    if (Faulty(testing::Fault::Register))
        return E_FAIL;
    if (!Sink || !Key)
        return E_POINTER;
    if (!(Iid == IID_ITTSNotifySinkA))
        return E_NOINTERFACE;
    *Key = FNextKey++;
    FSinks[*Key] = Sink;
    return S_OK;
}

HRESULT ITTSCentralA::UnRegister(uint32_t Key)
{
    if (Faulty(testing::Fault::UnRegister))
        return E_FAIL;
    return FSinks.erase(Key) ? S_OK : E_INVALIDARG;
}

HRESULT ITTSCentralA::TextData(VOICECHARSET CharSet, uint32_t Flags, SDATA Text,
                               const std::shared_ptr<ITTSBufNotifySink> &Sink, const GUID &Iid)
{
    if (Faulty(testing::Fault::TextData))
        return E_FAIL;
    if (CharSet != CHARSET_TEXT || Flags != 0)
        return E_INVALIDARG;
    // A null pointer with size 0 is accepted and queued as an empty text.
    if (!Text.pData && Text.dwSize != 0)
        return E_POINTER;
    if (Sink && !(Iid == IID_ITTSBufNotifySink))
        return E_NOINTERFACE;
    const char *data = static_cast<const char *>(Text.pData);
    // The size bounds the search for a zero, so the text needs no terminator: the 8 bytes "Hi",
    // zero, "there" give a length of 2.
    const size_t length = data ? strnlen(data, Text.dwSize) : 0;
    // One copy of the text, shared by the readings of this stream.
    auto text = std::make_shared<const std::string>(data ? data : "", length);
    FLastText = text;

    SynthSettings settings;
    settings.Voice = FVoice;
    settings.Engine = FEngine;
    settings.Rate = static_cast<int>(FAttributes->Speed);
    // The louder channel sets the level of the mono voice.
    const uint32_t level = std::max(FAttributes->Volume >> 16, FAttributes->Volume & 0xFFFF);
    // Scales 0..0xFFFF to 0..100, with 0x7FFF added to round to the nearest step. A Volume of
    // 0x40008000 has the louder level 0x8000, which gives 3309567 / 65535 = 50; 0xFFFF gives 100,
    // and levels below 328 give 0.
    settings.Volume = static_cast<int>((level * 100 + 0x7FFF) / 0xFFFF);
    settings.Pitch = FAttributes->Pitch;

    // The writer is taken now, so this text stays with the file open at this moment even if Set
    // opens another before it is spoken.
    SpeechDestination destination;
    if (auto *device = dynamic_cast<IAudioMultiMediaDevice *>(FDestination.get()))
        destination.Device = device->Device();
    else if (auto *file = dynamic_cast<IAudioFile *>(FDestination.get()))
        destination.File = file->Current();
    SpeechTextSource source = [text](uint32_t From) { return MakeBytesSpeechText(text, From); };
    // The reading is captured with the source, so a later SetScan leaves texts already queued as
    // they are.
    if (FScan && destination.Device)
        source = [source, scan = FScan](uint32_t From) { return MakeScanSpeechText(source(From), scan->Syllables); };
    const uint32_t stream = FChannel->Speak(std::move(source), settings, destination);
    // The stream number is known only after Speak returns, so this relies on the stream's events
    // being delivered later, not from inside Speak.
    if (Sink)
        FBufSinks[stream] = Sink;
    return S_OK;
}

HRESULT ITTSCentralA::AudioReset()
{
    if (Faulty(testing::Fault::AudioReset))
        return E_FAIL;
    FChannel->Purge();
    FBufSinks.clear();
    // AudioStop is sent only if AudioStart was. The flag is cleared first, so a sink that calls
    // AudioReset again from its call causes no second round.
    if (FAudioActive) {
        FAudioActive = false;
        auto sinks = FSinks;
        for (auto &[key, sink] : sinks)
            sink->AudioStop(0);
    }
    return S_OK;
}

HRESULT ITTSCentralA::QueryInterface(const GUID &Iid, std::shared_ptr<ITTSAttributesA> &Out)
{
    Out.reset();
    if (Faulty(testing::Fault::QueryAttributes) || !(Iid == IID_ITTSAttributesA))
        return E_NOINTERFACE;
    // Every call makes a new object over the same record, so a value set through one is seen
    // through the others.
    Out = std::make_shared<ITTSAttributesA>(FAttributes);
    return S_OK;
}

void ITTSCentralA::OnEvent(const SpeechEvent &E)
{
    const uint64_t stamp = TimeStamp(E.Sample, E.Rate);
    // Copies: a sink may register, unregister or speak from inside its call.
    std::shared_ptr<ITTSBufNotifySink> buf;
    if (auto it = FBufSinks.find(E.Stream); it != FBufSinks.end())
        buf = it->second;
    switch (E.Kind) {
    case SpeechEvent::StreamStart:
        // One AudioStart covers a run of streams: the flag stays set until a stream ends with the
        // queue empty or AudioReset is called. It goes out before the text's own TextDataStarted.
        if (!FAudioActive) {
            FAudioActive = true;
            auto sinks = FSinks;
            for (auto &[key, sink] : sinks)
                sink->AudioStart(stamp);
        }
        if (buf)
            buf->TextDataStarted(stamp);
        break;
    case SpeechEvent::Word:
        if (buf)
            buf->WordPosition(stamp, E.Position);
        break;
    case SpeechEvent::StreamEnd: {
        // The entry goes before the call, while buf keeps the sink alive for its last
        // notification.
        FBufSinks.erase(E.Stream);
        if (buf)
            buf->TextDataDone(stamp, 0);
        // FAudioActive is looked at after TextDataDone because that sink may have called
        // AudioReset, which has then already sent AudioStop.
        if (E.QueueEmpty && FAudioActive) {
            FAudioActive = false;
            auto sinks = FSinks;
            for (auto &[key, sink] : sinks)
                sink->AudioStop(stamp);
        }
        break;
    }
    }
}

// ---------------------------------------------------------------------------

ITTSEnumA::ITTSEnumA()
{
    for (const auto &v : EspeakWorker::Instance().Voices()) {
        Mode m;
        m.Voice = v.Identifier;
        CopyName(m.Info.szMfgName, sapi5::Vendor);
        CopyName(m.Info.szProductName, "eSpeak NG");
        CopyName(m.Info.szModeName, v.Name);
        CopyName(m.Info.szSpeaker, v.Name);
        CopyName(m.Info.szStyle, "Normal");
        m.Info.gEngineID = ModeId("eSpeak NG");
        m.Info.gModeID = ModeId(v.Identifier);
        m.Info.language.LanguageID = sapi5::LanguageIdOf(v.Language);
        // At most 63 bytes are copied into an array that starts as zeros, so the dialect stays
        // terminated.
        const size_t n = std::min<size_t>(v.Language.size(), LANG_LEN - 1);
        std::memcpy(m.Info.language.szDialect, v.Language.data(), n);
        m.Info.wGender = v.Gender == 2 ? GENDER_FEMALE : v.Gender == 1 ? GENDER_MALE : GENDER_NEUTRAL;
        m.Info.wAge = static_cast<uint16_t>(v.Age > 0 ? v.Age : 30);
        FModes.push_back(std::move(m));
    }
    // Festival's voices when it is installed; without it espeak-ng's stay.
    // Listing them does not start Festival.
    for (const auto &v : FestivalWorker::Installed()) {
        Mode m;
        m.Voice = v.Name;
        m.Engine = SynthEngine::Festival;
        CopyName(m.Info.szMfgName, sapi5::FestivalVendor);
        CopyName(m.Info.szProductName, "Festival");
        CopyName(m.Info.szModeName, v.Description);
        CopyName(m.Info.szSpeaker, v.Name);
        CopyName(m.Info.szStyle, "Normal");
        m.Info.gEngineID = ModeId("Festival");
        // The prefix keeps a Festival voice from sharing an identifier with an espeak-ng voice
        // whose identifier is the same text.
        m.Info.gModeID = ModeId("festival:" + v.Name);
        m.Info.language.LanguageID = sapi5::LanguageIdOf(v.Language);
        const size_t n = std::min<size_t>(v.Language.size(), LANG_LEN - 1);
        std::memcpy(m.Info.language.szDialect, v.Language.data(), n);
        // Festival's list numbers genders the other way round from espeak-ng's above: here 1 is
        // female and 2 is male.
        m.Info.wGender = v.Gender == 1 ? GENDER_FEMALE : v.Gender == 2 ? GENDER_MALE : GENDER_NEUTRAL;
        m.Info.wAge = 30;
        FModes.push_back(std::move(m));
    }
    std::lock_guard lock(GTestLock);
    // Inserted from the highest place down, so each lands before the real mode it names.
    auto extras = GExtraModes;
    // With real modes R0 R1 R2, X for 2 and Y for 0, X goes in first and the result is Y R0 R1 X
    // R2; starting with Y would put X before R1. Extras for the same index end up in reverse order
    // of adding, as each goes in before the last.
    std::stable_sort(extras.begin(), extras.end(), [](const auto &A, const auto &B) { return A.second > B.second; });
    for (const auto &[info, at] : extras) {
        Mode m;
        m.Info = info;
        FModes.insert(FModes.begin() + static_cast<std::ptrdiff_t>(std::min(at, FModes.size())), m);
    }
}

HRESULT ITTSEnumA::Reset()
{
    if (Faulty(testing::Fault::EnumReset))
        return E_FAIL;
    FNext = 0;
    return S_OK;
}

// Continues where the previous call stopped, until Reset. With 5 modes, 3 of them already read, a
// Count of 4 copies 2, sets Fetched to 2 and answers S_FALSE. Fetched may be null, Modes may not,
// even for a Count of 0.
HRESULT ITTSEnumA::Next(uint32_t Count, TTSMODEINFOA *Modes, uint32_t *Fetched)
{
    if (Faulty(testing::Fault::EnumNext) || (FNext > 0 && Faulty(testing::Fault::EnumNextLater)))
        return E_FAIL;
    if (!Modes)
        return E_POINTER;
    uint32_t n = 0;
    while (n < Count && FNext < FModes.size())
        Modes[n++] = FModes[FNext++].Info;
    if (Fetched)
        *Fetched = n;
    return n == Count ? S_OK : S_FALSE;
}

HRESULT ITTSEnumA::Select(const GUID &ModeID, std::shared_ptr<ITTSCentralA> &Out,
                          const std::shared_ptr<IAudioDestination> &Destination)
{
    Out.reset();
    if (Faulty(testing::Fault::Select))
        return E_FAIL;
    if (!Destination)
        return E_POINTER;
    // Searches the whole list whatever Next has read; if two modes share an identifier, the
    // earlier one wins.
    for (const auto &m : FModes) {
        if (m.Info.gModeID == ModeID) {
            // The constructor is private and open to this class as a friend; std::make_shared
            // could not reach it.
            Out.reset(new ITTSCentralA(m.Voice, m.Engine, Destination));
            return S_OK;
        }
    }
    return E_INVALIDARG;
}

HRESULT CreateMMAudioDest(std::shared_ptr<IAudioMultiMediaDevice> &Out)
{
    Out.reset();
    if (Faulty(testing::Fault::CreateMMAudioDest))
        return E_FAIL;
    Out = std::make_shared<IAudioMultiMediaDevice>();
    return S_OK;
}

HRESULT CreateAudioDestFile(std::shared_ptr<IAudioFile> &Out)
{
    Out.reset();
    if (Faulty(testing::Fault::CreateAudioDestFile))
        return E_FAIL;
    Out = std::make_shared<IAudioFile>();
    return S_OK;
}

HRESULT CreateTTSEnumerator(std::shared_ptr<ITTSEnumA> &Out)
{
    Out.reset();
    // espeak-ng must be ready even if the caller wants only a Festival voice.
    if (Faulty(testing::Fault::CreateEnumerator) || !EspeakWorker::Instance().Ready())
        return E_FAIL;
    Out = std::make_shared<ITTSEnumA>();
    return S_OK;
}

void testing::SetFault(Fault F, bool On)
{
    std::lock_guard lock(GTestLock);
    if (On)
        GFaults.insert(F);
    else
        GFaults.erase(F);
}

void testing::AddMode(const TTSMODEINFOA &Mode, size_t At)
{
    std::lock_guard lock(GTestLock);
    GExtraModes.emplace_back(Mode, At);
}

void testing::Reset()
{
    std::lock_guard lock(GTestLock);
    GFaults.clear();
    GExtraModes.clear();
}

} // namespace runtime::sapi4
