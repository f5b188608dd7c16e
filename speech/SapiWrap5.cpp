/*
 * Drives one SpVoice object that speaks to the audio device or into a file. The constructor sets
 * up the voice, its events, the output to return to and the voice list, and sets FReady once all
 * of that has worked. SelectVoice then picks a token, and SpeakWide hands text over
 * asynchronously. Progress comes back through three event handlers, which write GSpeaking and
 * GWordPosition. Failures are kept in FError; while it is not 0, SelectVoice, SpeakWide and Stop
 * do nothing, so an earlier failure also holds back later calls.
 */
#include "SapiWrap5.h"

#include <sys/stat.h>

#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstring>

#include "encoding.h"
#include "sapi5.h"

namespace quelvox {

using namespace runtime::sapi5;

namespace {

// Carries a voice token in the base class's list of entries. The constructor fills FVoices with
// this type, which is what makes the static_cast in SelectVoice valid.
struct TVoice5 : TSpeechAPI::TVoiceEntry {
    explicit TVoice5(std::shared_ptr<SpObjectToken> T) : Token(std::move(T)) {}
    std::shared_ptr<SpObjectToken> Token;
};

} // namespace

TSpeechAPI5::TSpeechAPI5()
{
    std::shared_ptr<SpVoice> voice;
    // The voice stays in a local until its event interests are set, so a failure here leaves
    // FVoice null, which the other methods test for.
    if (Failed(SpVoice::Create(voice)) || !voice || Failed(voice->put_EventInterests(SVEAllEvents))) {
        FError = QV_ERROR_SAPI5_NO_VOICE;
        return;
    }
    FVoice = std::move(voice);
    // The handlers capture this, so they must be disconnected before the object goes.
    FVoice->Connect({[this](int32_t S, int64_t P) { VoiceStartStream(S, P); },
                     [this](int32_t S, int64_t P, int32_t C, int32_t L) { VoiceWord(S, P, C, L); },
                     [this](int32_t S, int64_t P) { VoiceEndStream(S, P); }});

    // The output the voice has now is the one file output returns to.
    std::shared_ptr<SpObjectToken> output;
    if (Failed(FVoice->get_AudioOutput(output)) || !output || output->Id().empty()) {
        FError = QV_ERROR_SAPI5_NO_OUTPUT;
        return;
    }
    FAudioOutput = std::move(output);

    std::shared_ptr<SpObjectTokens> tokens;
    if (Failed(FVoice->GetVoices("", "", tokens)) || !tokens) {
        FError = QV_ERROR_SAPI5_NO_VOICE_LIST;
        return;
    }
    // FVoiceNames and FVoices grow in step, so a name's position is the index SelectVoice takes.
    // The description is read before the token is moved away.
    for (int32_t i = 0; i < tokens->Count(); ++i) {
        std::shared_ptr<SpObjectToken> token = tokens->Item(i);
        FVoiceNames.push_back(token->GetDescription(0));
        FVoices.push_back(std::make_unique<TVoice5>(std::move(token)));
    }
    FReady = true;
}

TSpeechAPI5::~TSpeechAPI5()
{
    // The order counts: EndFileOutput needs FVoice and FAudioOutput to return to the device, Stop
    // inside ReleaseVoice needs the voice, and the handlers must be disconnected while this object
    // still exists.
    if (FFileOutput)
        EndFileOutput();
    ReleaseVoice();
    if (FVoice)
        FVoice->Disconnect();
    FVoice.reset();
    FAudioOutput.reset();
}

int32_t TSpeechAPI5::GetVolume()
{
    int32_t value = 0;
    if (FVoice) {
        // A failed read answers the last value known, not the 0 in value.
        if (Failed(FVoice->get_Volume(value)))
            FError = QV_ERROR_SAPI5_VALUE;
        else
            FVolume = value;
    }
    return FVolume;
}

int32_t TSpeechAPI5::GetSpeed()
{
    int32_t value = 0;
    if (FVoice) {
        if (Failed(FVoice->get_Rate(value)))
            FError = QV_ERROR_SAPI5_VALUE;
        else
            FSpeed = value;
    }
    return FSpeed;
}

int32_t TSpeechAPI5::GetPitch()
{
    return FPitch;
}

// A value the voice refuses leaves the one in force.
void TSpeechAPI5::SetVolume(int32_t Value)
{
    if (FVoice) {
        if (Failed(FVoice->put_Volume(Value)))
            FError = QV_ERROR_SAPI5_VALUE;
        else
            FVolume = Value;
    }
}

void TSpeechAPI5::SetSpeed(int32_t Value)
{
    if (FVoice) {
        if (Failed(FVoice->put_Rate(Value)))
            FError = QV_ERROR_SAPI5_VALUE;
        else
            FSpeed = Value;
    }
}

void TSpeechAPI5::SetPitch(int32_t Value)
{
    // Only stored: SpeakWide puts it into a tag around the next text, so text already handed over
    // keeps its pitch.
    FPitch = Value;
}

int32_t TSpeechAPI5::IsSpeaking()
{
    // A true answer means speech has ended, hence the reversed result. Without a voice object the
    // shared flag has to do.
    if (FVoice)
        return FVoice->WaitUntilDone(1) ? 0 : 1;
    return GSpeaking;
}

bool TSpeechAPI5::NotificationsWaiting()
{
    return FVoice && FVoice->EventsWaiting();
}

bool TSpeechAPI5::SelectVoice(int32_t Index)
{
    if (FError != 0)
        return false;
    // Checked before the cast to size_t below, which would turn a negative index into a huge one.
    if (Index < 0 || Index >= static_cast<int32_t>(FVoices.size())) {
        FError = QV_ERROR_BAD_VOICE_INDEX;
        return false;
    }
    FVoiceToken = static_cast<TVoice5 &>(*FVoices[static_cast<size_t>(Index)]).Token;
    if (!FVoice || Failed(FVoice->putref_Voice(FVoiceToken))) {
        FError = QV_ERROR_SAPI5_SET_VOICE;
        return false;
    }
    // Volume and rate stay as the voice object has them; the caller sets them next.
    FDefaultVolume = 100;
    FDefaultSpeed = 0;
    // SpeakWide compares the wanted pitch with this one, so pitch 0 needs no tag.
    FDefaultPitch = 0;
    FVoiceIndex = Index;
    return FError == 0;
}

std::string TSpeechAPI5::GetVendor()
{
    return FVoiceToken ? FVoiceToken->GetAttribute("Vendor") : std::string();
}

int32_t TSpeechAPI5::GetGender()
{
    return FVoiceToken ? ParseGenderAttribute(FVoiceToken->GetAttribute("Gender")) : 0;
}

int32_t TSpeechAPI5::GetLanguage()
{
    return FVoiceToken ? ParseLanguageAttribute(FVoiceToken->GetAttribute("Language")) : 0;
}

std::string TSpeechAPI5::GetVoiceId()
{
    return FVoiceToken ? FVoiceToken->Id() : std::string();
}

int32_t TSpeechAPI5::ParseLanguageAttribute(const std::string &Value)
{
    std::string v = Value;
    for (char &c : v)
        if (c >= 'a' && c <= 'z')
            c = static_cast<char>(c - 32);
    // Without a ";" find answers npos and substr keeps the whole value.
    v = v.substr(0, v.find(';'));
    if (!v.empty() && v[0] == '$')
        v.erase(0, 1);
    // From the last character backwards; a character that is not a hex
    // digit counts 0 but still takes its place.
    uint32_t result = 0;
    // "409;9" is cut to "409" and gives 9 + 0 * 16 + 4 * 256 = 1033. The weight wraps to 0 after
    // eight digits, so digits further left add nothing.
    uint32_t weight = 1;
    for (auto it = v.rbegin(); it != v.rend(); ++it) {
        const char c = *it;
        uint32_t digit = 0;
        if (c >= '0' && c <= '9')
            digit = static_cast<uint32_t>(c - '0');
        else if (c >= 'A' && c <= 'F')
            digit = static_cast<uint32_t>(c - 'A' + 10);
        result += digit * weight;
        weight *= 16;
    }
    return static_cast<int32_t>(result);
}

int32_t TSpeechAPI5::ParseGenderAttribute(const std::string &Value)
{
    std::string v = Value;
    for (char &c : v)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c + 32);
    // The whole value must match: a list such as "Male;Female" gives 0.
    if (v == "male")
        return 2;
    if (v == "female")
        return 1;
    return 0;
}

std::u16string TSpeechAPI5::PitchTag(int32_t Pitch)
{
    std::u16string tag = u"<PITCH MIDDLE = \"";
    for (char c : std::to_string(Pitch))
        tag += static_cast<char16_t>(c);
    tag += u"\">";
    return tag;
}

void TSpeechAPI5::Speak(const std::string &Text, bool Queue)
{
    SpeakWide(platform::encoding::Utf8ToUtf16(Text), Queue);
}

void TSpeechAPI5::SpeakWide(const std::u16string &Text, bool Queue)
{
    if (FError != 0 || !FVoice || Text.empty())
        return;
    const int32_t before = GSpeaking;
    GSpeaking = 1;
    if (!Queue)
        Stop();
    FTextOffset = 0;
    int32_t flags = SVSFlagsAsync;
    int32_t stream = 0;
    HRESULT hr;
    if (GetPitch() != FDefaultPitch) {
        const std::u16string tag = PitchTag(GetPitch());
        // Word events count from the start of the tagged text. For pitch 5 the tag is 17 + 1 + 2 =
        // 20 units long, so VoiceWord turns position 26 into 26 - 20 = 6.
        FTextOffset = static_cast<int32_t>(tag.size());
        flags = SVSFlagsAsync | SVSFIsXML;
        hr = FVoice->Speak(tag + Text + u"</PITCH>", flags, stream);
    } else {
        hr = FVoice->Speak(Text, flags, stream);
    }
    if (Failed(hr)) {
        FError = QV_ERROR_SAPI5_TEXT;
        // Nothing new is spoken: the flag says what it said before.
        GSpeaking = Queue ? before : 0;
    }
}

void TSpeechAPI5::SetScan(std::shared_ptr<const runtime::ScanReading> Scan)
{
    if (FVoice)
        FVoice->SetScan(std::move(Scan));
}

void TSpeechAPI5::Stop()
{
    if (FError != 0)
        return;
    int32_t skipped = 0;
    // Stopping is skipping forward: INT_MAX sentences reach past the end of whatever is queued.
    if (FVoice && Failed(FVoice->Skip("Sentence", INT_MAX, skipped))) {
        FError = QV_ERROR_SAPI5_STOP;
        return;
    }
    GSpeaking = 0;
}

void TSpeechAPI5::BeginFileOutput(const std::string &FileName)
{
    if (FFileOutput)
        return;
    FFileOutput = true;
    // Only a regular file is replaced: a pipe or a device is written to.
    struct stat st;
    const bool regular = ::stat(FileName.c_str(), &st) == 0 && S_ISREG(st.st_mode);
    // ENOENT is no failure: the file vanished after the stat, so nothing is left to replace.
    if (regular && ::unlink(FileName.c_str()) != 0 && errno != ENOENT) {
        // A file that cannot be replaced would be reported as the rendering.
        FFileOutput = false;
        FError = QV_ERROR_WAVE_FILE_CREATE;
        return;
    }
    FFileStream = std::make_shared<SpFileStream>();
    const HRESULT hr = FFileStream->Open(platform::encoding::Utf8ToUtf16(FileName), SSFMCreateForWrite, false);
    // The stream must be open before the voice takes it as output. A missing voice counts as a
    // failure too.
    if (Failed(hr) || !FVoice || Failed(FVoice->putref_AudioOutputStream(FFileStream))) {
        // Nothing was switched: speech still goes to the device and the next
        // BeginFileOutput starts afresh.
        FFileStream.reset();
        FFileOutput = false;
        // Open may already have created the file; it is removed so that it does not pass for a
        // rendering.
        if (::stat(FileName.c_str(), &st) == 0 && S_ISREG(st.st_mode))
            ::unlink(FileName.c_str());
        FError = QV_ERROR_WAVE_FILE_CREATE;
    }
}

void TSpeechAPI5::EndFileOutput()
{
    if (!FFileOutput)
        return;
    HRESULT closed = S_OK;
    if (FFileStream)
        closed = FFileStream->Close();
    // Tried even when closing failed, and the state is reset before the results are judged, so the
    // object leaves file mode either way. A failed close is the one reported if both fail.
    HRESULT back = FVoice ? FVoice->put_AudioOutput(FAudioOutput) : S_OK;
    FFileStream.reset();
    FFileOutput = false;
    if (Failed(closed))
        FError = QV_ERROR_WAVE_FILE_WRITE;
    else if (Failed(back))
        FError = QV_ERROR_SAPI5_AUDIO_OUTPUT;
}

// Drops the chosen token but keeps FVoice and the voice list, so SelectVoice can choose again.
// Until then vendor and identifier are empty.
void TSpeechAPI5::ReleaseVoice()
{
    Stop();
    FVoiceToken.reset();
    FDefaultVolume = 0;
    FDefaultSpeed = 0;
    FDefaultPitch = 0;
    FVoiceIndex = -1;
}

void TSpeechAPI5::VoiceStartStream(int32_t, int64_t)
{
    GSpeaking = 1;
    GWordPosition = 0;
}

void TSpeechAPI5::VoiceWord(int32_t, int64_t, int32_t CharacterPosition, int32_t)
{
    GWordPosition = CharacterPosition - FTextOffset;
}

void TSpeechAPI5::VoiceEndStream(int32_t, int64_t)
{
    GSpeaking = 0;
}

} // namespace quelvox
