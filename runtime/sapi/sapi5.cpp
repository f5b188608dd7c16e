/*
 * Presents the espeak-ng and Festival voices as tokens and drives one SpeechChannel per voice
 * object. A chosen voice token supplies the voice name and engine, an audio token supplies the
 * device, and Speak copies both with the rate and volume into the job it queues. The channel
 * reports back through OnEvent, which filters by the interest mask before calling the owner's
 * handlers. Speech goes either to the device or to an open file stream, whichever was set last.
 * Test faults are checked at the start of several calls so that failures can be forced.
 */
#include "sapi5.h"

#include <unicode/uloc.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <mutex>
#include <set>

#include "encoding.h"
#include "festival_worker.h"
#include "speech_channel.h"
#include "speech_text.h"

namespace runtime::sapi5 {

namespace {

// Guards GFaults; Faulty, SetFault and ClearFaults each hold it for their whole access.
std::mutex GFaultLock;
std::set<testing::Fault> GFaults;

bool Faulty(testing::Fault F)
{
    std::lock_guard lock(GFaultLock);
    return GFaults.count(F) != 0;
}

// Lowercase hex without prefix or leading zeros. Digits are taken from the low end and put in
// front: 0x410 gives "0", "10", "410". The loop body runs once even for zero, so 0 gives "0" and
// not an empty string.
std::string Hex(uint32_t V)
{
    static const char digits[] = "0123456789abcdef";
    std::string s;
    do {
        s.insert(s.begin(), digits[V & 0xF]);
        V >>= 4;
    } while (V);
    return s;
}

std::shared_ptr<SpObjectToken> MakeVoiceToken(const EspeakVoice &V)
{
    std::map<std::string, std::string> attrs;
    attrs["Name"] = V.Name;
    attrs["Vendor"] = Vendor;
    attrs["Gender"] = V.Gender == 2 ? "Female" : V.Gender == 1 ? "Male" : "Neutral";
    // An age of zero or below counts as unknown and falls through to Adult; 12 is Child, 13 to 59
    // Adult, 60 and up Senior.
    attrs["Age"] = V.Age > 0 && V.Age < 13 ? "Child" : V.Age >= 60 ? "Senior" : "Adult";
    // A language without an identifier gets no attribute at all, so GetAttribute answers with an
    // empty string instead of "0".
    if (const uint16_t lcid = LanguageIdOf(V.Language))
        attrs["Language"] = Hex(lcid);
    // The prefix keeps identifiers of the two engines apart. FVoice holds the bare identifier,
    // since that is what Speak hands to the synthesis.
    auto token = std::make_shared<SpObjectToken>("espeak-ng:" + V.Identifier, V.Name, std::move(attrs));
    token->FVoice = V.Identifier;
    return token;
}

std::shared_ptr<SpObjectToken> MakeVoiceToken(const FestivalVoice &V)
{
    std::map<std::string, std::string> attrs;
    attrs["Name"] = V.Description;
    attrs["Vendor"] = FestivalVendor;
    attrs["Gender"] = V.Gender == 1 ? "Female" : V.Gender == 2 ? "Male" : "Neutral";
    attrs["Age"] = "Adult";
    if (const uint16_t lcid = LanguageIdOf(V.Language))
        attrs["Language"] = Hex(lcid);
    auto token = std::make_shared<SpObjectToken>("festival:" + V.Name, V.Description, std::move(attrs));
    token->FVoice = V.Name;
    // Has to be set here: a token's engine is espeak-ng by default, and Speak picks the engine
    // from this field.
    token->FEngine = SynthEngine::Festival;
    return token;
}

// FVoice stays empty in an audio token. putref_Voice and put_AudioOutput rely on that to tell the
// two kinds of token apart.
std::shared_ptr<SpObjectToken> MakeAudioToken(AudioChoice Choice)
{
    std::string id = Choice == AudioChoice::Pulse  ? "audio:pulse"
                     : Choice == AudioChoice::Null ? "audio:null"
                                                   : "audio:default";
    std::string description = Choice == AudioChoice::Null ? "Silent output" : "Speakers (sound server)";
    auto token = std::make_shared<SpObjectToken>(id, description, std::map<std::string, std::string>{});
    token->FAudio = Choice;
    return token;
}

// The voice a new voice object starts with: the user's language when a
// voice speaks it, else English.
std::string DefaultVoice(const std::vector<EspeakVoice> &Voices)
{
    // The first variable that is set and not empty decides, in this order, even if no voice speaks
    // its language.
    std::string lang;
    for (const char *name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
        const char *v = std::getenv(name);
        if (v && *v) {
            lang = v;
            break;
        }
    }
    // Keeps the bare language: "it_IT.UTF-8" becomes "it". Without a separator the whole value
    // stays.
    lang = lang.substr(0, lang.find_first_of("_.@"));
    // Languages are the outer loop, so a voice for the user's language wins over an English one
    // listed before it. The comparison is exact: "pt" does not match a voice tagged "pt-br".
    for (const std::string &want : {lang, std::string("en-gb"), std::string("en")})
        for (const auto &v : Voices)
            if (!want.empty() && v.Language == want)
                return v.Identifier;
    // No wanted language was found: the first voice serves, or an empty name when there are none.
    return Voices.empty() ? std::string() : Voices.front().Identifier;
}

} // namespace

// ---------------------------------------------------------------------------

uint16_t LanguageIdOf(const std::string &EspeakLanguage)
{
    if (EspeakLanguage.empty())
        return 0;
    std::string tag = EspeakLanguage;
    std::replace(tag.begin(), tag.end(), '-', '_');
    UErrorCode err = U_ZERO_ERROR;
    char language[16] = {};
    char country[16] = {};
    uloc_getLanguage(tag.c_str(), language, sizeof language, &err);
    // ICU functions return at once when the code passed in already holds a failure, so it is reset
    // before each independent call.
    err = U_ZERO_ERROR;
    uloc_getCountry(tag.c_str(), country, sizeof country, &err);
    if (country[0] == 0) {
        // "it" alone names the neutral language; the identifier people expect is Italian (Italy).
        char likely[64] = {};
        err = U_ZERO_ERROR;
        // Fills in the most likely script and region: "it" becomes "it_Latn_IT", whose country
        // "IT" then gives "it_IT" and 0x410.
        uloc_addLikelySubtags(language, likely, sizeof likely, &err);
        if (U_SUCCESS(err)) {
            err = U_ZERO_ERROR;
            uloc_getCountry(likely, country, sizeof country, &err);
        }
    }
    uint32_t lcid = 0;
    if (country[0] != 0)
        lcid = uloc_getLCID((std::string(language) + "_" + country).c_str());
    // Without a country, or when the pair has no identifier, the language alone is tried.
    if (lcid == 0)
        lcid = uloc_getLCID(language);
    // The language identifier is the low 16 bits of an LCID; the sort order above them is dropped.
    return static_cast<uint16_t>(lcid & 0xFFFF);
}

// The list is fixed by the first call, so a voice installed later does not appear until the
// process restarts. Callers get their own vector but share the tokens in it.
std::vector<std::shared_ptr<SpObjectToken>> VoiceTokens()
{
    // Made once: the same tokens for every voice object, as the registry's are.
    static const std::vector<std::shared_ptr<SpObjectToken>> tokens = [] {
        std::vector<std::shared_ptr<SpObjectToken>> list;
        for (const auto &v : EspeakWorker::Instance().Voices())
            list.push_back(MakeVoiceToken(v));
        // Festival's voices when it is installed; without it espeak-ng's
        // stay. Listing them does not start Festival.
        for (const auto &v : FestivalWorker::Installed())
            list.push_back(MakeVoiceToken(v));
        return list;
    }();
    return tokens;
}

// Makes a new token on each call, so two default outputs are equal by Id, not by pointer.
std::shared_ptr<SpObjectToken> DefaultAudioOutputToken()
{
    return MakeAudioToken(AudioChoiceFromEnvironment());
}

// ---------------------------------------------------------------------------

SpObjectToken::SpObjectToken(std::string Id, std::string Description, std::map<std::string, std::string> Attributes)
    : FId(std::move(Id)), FDescription(std::move(Description)), FAttributes(std::move(Attributes))
{}

std::string SpObjectToken::GetDescription(int32_t) const
{
    return FDescription;
}

// Names match without regard to case, which is why the map is scanned instead of searched. The
// sizes are compared first because std::equal would otherwise read past a shorter Name.
std::string SpObjectToken::GetAttribute(const std::string &Name) const
{
    for (const auto &[key, value] : FAttributes)
        if (key.size() == Name.size() && std::equal(key.begin(), key.end(), Name.begin(),
                                                    [](char A, char B) { return std::tolower(A) == std::tolower(B); }))
            return value;
    return {};
}

std::shared_ptr<SpObjectToken> SpObjectTokens::Item(int32_t Index) const
{
    // Negative values must be refused before the cast to size_t, which would turn them into huge
    // indexes.
    if (Index < 0 || Index >= Count())
        return nullptr;
    return FItems[static_cast<size_t>(Index)];
}

// ---------------------------------------------------------------------------

SpFileStream::SpFileStream() : FWriter(std::make_shared<WaveFileWriter>()) {}

// Queued speech may hold the writer too, so releasing it here need not destroy it. The explicit
// Close completes the file when the stream goes.
SpFileStream::~SpFileStream()
{
    FWriter->Close();
}

HRESULT SpFileStream::Open(const std::u16string &FileName, int32_t Mode, bool)
{
    if (Mode != SSFMCreate && Mode != SSFMCreateForWrite)
        return E_INVALIDARG;
    if (FileName.empty())
        return E_INVALIDARG;
    // One file at a time: a stream that is open must be closed before it can be opened again.
    if (FWriter->IsOpen())
        return E_FAIL;
    return FWriter->Open(platform::encoding::Utf16ToUtf8(FileName)) ? S_OK : STG_E_CANTSAVE;
}

HRESULT SpFileStream::Close()
{
    return FWriter->Close() ? S_OK : STG_E_CANTSAVE;
}

std::string SpFileStream::Error() const
{
    return FWriter->Error();
}

// ---------------------------------------------------------------------------

SpVoice::SpVoice() = default;

// Call it on the thread that is to receive the events, since the channel takes the creating thread
// as its owner. Out is null after a failure.
HRESULT SpVoice::Create(std::shared_ptr<SpVoice> &Out)
{
    Out.reset();
    if (Faulty(testing::Fault::CreateVoice) || !EspeakWorker::Instance().Ready())
        return SPERR_UNINITIALIZED;
    std::shared_ptr<SpVoice> voice(new SpVoice());
    SpVoice *raw = voice.get();
    // The handler holds a plain pointer because a shared one would form a cycle and keep the voice
    // alive for good. The destructor ends the channel first, so the pointer does not outlive the
    // voice.
    voice->FChannel = std::make_unique<SpeechChannel>([raw](const SpeechEvent &E) { raw->OnEvent(E); });
    voice->FOutputToken = DefaultAudioOutputToken();
    voice->FDevice = std::make_shared<AudioDevice>(voice->FOutputToken->FAudio);
    const auto &voices = EspeakWorker::Instance().Voices();
    const std::string initial = DefaultVoice(voices);
    // When no token matches, FVoiceToken stays null and Speak passes an empty voice name to
    // espeak-ng.
    for (const auto &token : VoiceTokens())
        if (token->FVoice == initial)
            voice->FVoiceToken = token;
    Out = std::move(voice);
    return S_OK;
}

// Members are destroyed in reverse order of declaration and FChannel is declared first. Left to
// itself it would go last, after the handlers its events call.
SpVoice::~SpVoice()
{
    // The channel stops and joins first; no handler runs after this.
    FChannel.reset();
}

void SpVoice::Connect(Events Handlers)
{
    FHandlers = std::move(Handlers);
}

void SpVoice::Disconnect()
{
    FHandlers = Events{};
}

// The mask is read when an event is delivered, so a change also affects speech already queued. It
// starts at 0: no event is raised until interests are set.
HRESULT SpVoice::put_EventInterests(int32_t Interests)
{
    if (Faulty(testing::Fault::EventInterests))
        return E_FAIL;
    FInterests = Interests;
    return S_OK;
}

void SpVoice::OnEvent(const SpeechEvent &E)
{
    const int32_t stream = static_cast<int32_t>(E.Stream);
    // Stream positions count bytes, and a 16-bit mono sample has two: sample 22050 is position
    // 44100.
    const int64_t position = static_cast<int64_t>(E.Sample) * 2;
    switch (E.Kind) {
    case SpeechEvent::StreamStart:
        if ((FInterests & SVEStartInputStream) && FHandlers.StartStream)
            FHandlers.StartStream(stream, position);
        break;
    case SpeechEvent::Word:
        if ((FInterests & SVEWordBoundary) && FHandlers.Word)
            FHandlers.Word(stream, position, static_cast<int32_t>(E.Position), static_cast<int32_t>(E.Length));
        break;
    case SpeechEvent::StreamEnd:
        if ((FInterests & SVEEndInputStream) && FHandlers.EndStream)
            FHandlers.EndStream(stream, position);
        break;
    }
}

HRESULT SpVoice::GetVoices(const std::string &, const std::string &, std::shared_ptr<SpObjectTokens> &Out)
{
    Out.reset();
    if (Faulty(testing::Fault::ListVoices))
        return E_FAIL;
    if (Faulty(testing::Fault::NoVoices))
        Out = std::make_shared<SpObjectTokens>(std::vector<std::shared_ptr<SpObjectToken>>{});
    else
        Out = std::make_shared<SpObjectTokens>(VoiceTokens());
    return S_OK;
}

// Succeeds with a null token when the voice object found no initial voice.
HRESULT SpVoice::get_Voice(std::shared_ptr<SpObjectToken> &Out)
{
    Out = FVoiceToken;
    return S_OK;
}

// Applies from the next Speak on; queued texts carry their own copy of the settings. An audio
// token is refused because its FVoice is empty.
HRESULT SpVoice::putref_Voice(const std::shared_ptr<SpObjectToken> &Token)
{
    if (!Token)
        return E_POINTER;
    if (Faulty(testing::Fault::SetVoice) || Token->FVoice.empty())
        return E_INVALIDARG;
    FVoiceToken = Token;
    return S_OK;
}

HRESULT SpVoice::get_AudioOutput(std::shared_ptr<SpObjectToken> &Out)
{
    if (Faulty(testing::Fault::AudioOutput)) {
        Out.reset();
        return E_FAIL;
    }
    // While speech goes into a file stream this is still the device output, the one a null stream
    // returns to.
    Out = FOutputToken;
    return S_OK;
}

HRESULT SpVoice::put_AudioOutput(const std::shared_ptr<SpObjectToken> &Token)
{
    if (!Token || !Token->FVoice.empty())
        return E_INVALIDARG;
    FStream.reset();
    // The same choice keeps the device and whatever sink it has opened. Replacing it does not move
    // queued speech, which holds the old device through its destination.
    if (Token->FAudio != FDevice->Choice())
        FDevice = std::make_shared<AudioDevice>(Token->FAudio);
    FOutputToken = Token;
    return S_OK;
}

HRESULT SpVoice::putref_AudioOutputStream(const std::shared_ptr<SpFileStream> &Stream)
{
    // A null stream ends file output and goes back to the last device token.
    if (!Stream)
        return put_AudioOutput(FOutputToken);
    if (!Stream->Writer()->IsOpen())
        return E_INVALIDARG;
    FStream = Stream;
    return S_OK;
}

HRESULT SpVoice::get_Volume(int32_t &Out) const
{
    Out = FVolume;
    return S_OK;
}

// Unlike the rate, a new volume reaches only later Speak calls.
HRESULT SpVoice::put_Volume(int32_t Value)
{
    if (Value < 0 || Value > 100)
        return E_INVALIDARG;
    FVolume = Value;
    return S_OK;
}

HRESULT SpVoice::get_Rate(int32_t &Out) const
{
    Out = FRate;
    return S_OK;
}

HRESULT SpVoice::put_Rate(int32_t Value)
{
    if (Value < -10 || Value > 10)
        return E_INVALIDARG;
    // As on the platform, the change reaches speech that is being heard.
    if (Value != FRate)
        FChannel->ChangeRate(RateToWordsPerMinute(Value));
    FRate = Value;
    return S_OK;
}

int SpVoice::RateToWordsPerMinute(int32_t Rate)
{
    // Geometric on each side of the default, as rates are heard.
    const double r = std::clamp(Rate, -10, 10) / 10.0;
    // Rate 5 gives r = 0.5 and the geometric mean of the default and the maximum; -10 gives
    // exactly the minimum, and 0 the default because the power is then 1.
    const double limit = r >= 0 ? EspeakRateMax : EspeakRateMin;
    const double wpm = EspeakRateDefault * std::pow(limit / EspeakRateDefault, std::abs(r));
    return std::clamp(static_cast<int>(std::lround(wpm)), EspeakRateMin, EspeakRateMax);
}

HRESULT SpVoice::Speak(const std::u16string &Text, int32_t Flags, int32_t &StreamNumber)
{
    if (Flags & SVSFIsFilename)
        return E_INVALIDARG;
    // Has to come before the new text is queued, or the purge would drop that as well.
    if (Flags & SVSFPurgeBeforeSpeak)
        FChannel->Purge();
    // One copy of the text, shared by the readings of this stream.
    auto text = std::make_shared<const std::u16string>(Text);
    FLastText = text;
    FLastFlags = Flags;
    SynthSettings settings;
    settings.Voice = FVoiceToken ? FVoiceToken->FVoice : std::string();
    settings.Engine = FVoiceToken ? FVoiceToken->FEngine : SynthEngine::Espeak;
    settings.Rate = RateToWordsPerMinute(FRate);
    settings.Volume = FVolume;
    settings.Pitch = 50;
    SpeechDestination destination;
    if (FStream)
        destination.File = FStream->Writer();
    else
        destination.Device = FDevice;
    // SVSFIsNotXML wins when both flags are set, and with neither the text is read as plain.
    const bool xml = (Flags & SVSFIsXML) && !(Flags & SVSFIsNotXML);
    // The channel may call the source again with a later character offset, when a change of rate
    // restarts a text partway. It therefore owns the text and the XML choice.
    SpeechTextSource source = [text, xml](uint32_t From) { return MakeUtf16SpeechText(text, xml, From); };
    // The capture copies the unwrapped source before the assignment replaces it, so the wrapper
    // does not call itself. It also keeps this reading when SetScan changes later.
    if (FScan && !FStream)
        source = [source, scan = FScan](uint32_t From) { return MakeScanSpeechText(source(From), scan->Syllables); };
    StreamNumber = static_cast<int32_t>(FChannel->Speak(std::move(source), settings, destination));
    // Waits for the whole queue, earlier streams included. Handlers do not run during the wait;
    // their messages stay queued until the owner processes them.
    if (!(Flags & SVSFlagsAsync))
        FChannel->WaitIdle(0x7FFFFFFF);
    return S_OK;
}

HRESULT SpVoice::Skip(const std::string &Type, int32_t Items, int32_t &Skipped)
{
    Skipped = 0;
    std::string type = Type;
    std::transform(type.begin(), type.end(), type.begin(), [](unsigned char C) { return std::tolower(C); });
    if (type != "sentence")
        return E_INVALIDARG;
    // Zero or a negative count succeeds and skips nothing. Purged streams raise no further events,
    // not even EndStream.
    if (Items > 0) {
        FChannel->Purge();
        Skipped = Items;
    }
    return S_OK;
}

// Any negative value means no limit. True says the sound is done, not that the handlers have run:
// EventsWaiting tells that. A short wait may answer false at once when more sound than that is
// left.
bool SpVoice::WaitUntilDone(int32_t Ms)
{
    return FChannel->WaitIdle(Ms < 0 ? 0x7FFFFFFF : Ms);
}

bool SpVoice::EventsWaiting() const
{
    return FChannel->Undelivered();
}

std::string SpVoice::DeviceKind() const
{
    AudioSink *sink = FDevice->Opened();
    return sink ? sink->Kind() : std::string();
}

// A fault switched on twice is stored once, so a single call with On false clears it.
void testing::SetFault(Fault F, bool On)
{
    std::lock_guard lock(GFaultLock);
    if (On)
        GFaults.insert(F);
    else
        GFaults.erase(F);
}

void testing::ClearFaults()
{
    std::lock_guard lock(GFaultLock);
    GFaults.clear();
}

} // namespace runtime::sapi5
