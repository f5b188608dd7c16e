// The exported functions: one engine instance and a few lines into it each.
// Every export catches everything, so no exception leaves the library; an
// export that fails half-way answers as it would without an engine.
#include "quelvox.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "MP3export.h"
#include "QuelvoxTalker.h"
#include "RenderTarget.h"
#include "id3_tag.h"
#include "mp3_stream.h"
#include "profile.h"
#include "speech_channel.h"
#include "wave_file.h"

using quelvox::TLangRec;
using quelvox::TTalker;
using quelvox::TVoiceRec;

namespace {

// Not destroyed when the library unloads: a host destroys the engine with
// QV_DestroySpeechEngine; at process exit the speech engines' own threads
// may already be gone, so a forgotten engine is left alone.
TTalker *SpeechEngine = nullptr;

// Calls of the library in progress on the host's thread. A call that waits
// dispatches the host's handlers, which may call the library again; an
// engine they destroy is closed at once, so every wait ends, and freed only
// when the outermost call has returned and nothing refers to it any more.
int CallDepth = 0;

// The thread that created the engine: the only one whose calls are carried
// out. A call from another is refused (it answers as without an engine) and
// the owner's next QV_GetLastError reports QV_ERROR_WRONG_THREAD.
std::atomic<std::thread::id> Owner{};
std::atomic<bool> WrongThreadCalled{false};

bool Refused()
{
    const std::thread::id owner = Owner.load();
    if (owner == std::thread::id() || owner == std::this_thread::get_id())
        return false;
    WrongThreadCalled = true;
    return true;
}
std::vector<std::unique_ptr<TTalker>> Retired;

class TCallScope {
public:
    TCallScope() { ++CallDepth; }
    ~TCallScope()
    {
        if (--CallDepth == 0)
            Retired.clear();
    }
    TCallScope(const TCallScope &) = delete;
    TCallScope &operator=(const TCallScope &) = delete;
};

// QUELVOX_EVENT_LOG names a file that gets a line for every word heard:
// what QV_GetPosition and QV_GetPositionUnicode answer right after the word's
// notification. Tests compare it with the text; a host that polls may miss a
// word its thread was late for, the log never does.
bool EventLogOn = false;

void StartEventLog()
{
    const char *path = std::getenv("QUELVOX_EVENT_LOG");
    if (path == nullptr || *path == '\0')
        return;
    std::shared_ptr<std::FILE> file(std::fopen(path, "a"), [](std::FILE *F) {
        if (F != nullptr)
            std::fclose(F);
    });
    if (!file)
        return;
    EventLogOn = true;
    runtime::testing::ObserveEvents([file](const runtime::SpeechEvent &Event) {
        if (Event.Kind != runtime::SpeechEvent::Word || SpeechEngine == nullptr)
            return;
        std::fprintf(file.get(), "%d %d\n", SpeechEngine->GetPosition(), SpeechEngine->GetPositionUnicode());
        std::fflush(file.get());
    });
}

void StopEventLog()
{
    if (std::exchange(EventLogOn, false))
        runtime::testing::ObserveEvents(nullptr);
}

void DestroyEngine()
{
    StopEventLog();
    std::unique_ptr<TTalker> engine(std::exchange(SpeechEngine, nullptr));
    if (engine == nullptr || CallDepth == 0)
        return;
    engine->Close();
    Retired.push_back(std::move(engine));
}
int32_t CurrentLanguageIndex = 0;
int32_t CurrentVoiceIndex = 0;
bool AbortRequested = false;
// Points at a message literal, so it stays valid whatever happens later.
const char *LastConversionError = "";
// The ID3 tag of later MP3 renderings; empty: none.
std::vector<uint8_t> Mp3Tag;

const char *const Empty = "";

bool IsTrue(int32_t Value)
{
    return (Value & 0xFF) != 0;
}

std::string Ansi(const char *Text)
{
    return Text != nullptr ? std::string(Text) : std::string();
}

// The caller's BSTR copied by its length prefix.
std::u16string Wide(QV_BSTR Text)
{
    if (Text == nullptr)
        return {};
    return std::u16string(reinterpret_cast<const char16_t *>(Text), QV_BSTRLength(Text));
}

TLangRec *CurrentLanguage()
{
    return SpeechEngine ? SpeechEngine->CurrentLanguage() : nullptr;
}

TVoiceRec *CurrentVoice()
{
    return SpeechEngine ? SpeechEngine->CurrentVoice() : nullptr;
}

const char *LanguageName(int32_t Index)
{
    if (!SpeechEngine || Index < 0 || Index >= SpeechEngine->Languages().Count())
        return Empty;
    return SpeechEngine->Languages()[Index]->FName.c_str();
}

const char *VoiceName(int32_t Index)
{
    TLangRec *language = CurrentLanguage();
    if (language == nullptr || Index < 0 || Index >= language->Count())
        return Empty;
    return language->Items(Index)->FAlias.c_str();
}

// Runs Body as one call of the library; any exception ends the export with Fallback.
template <typename T, typename Fn> T Guard(T Fallback, Fn &&Body) noexcept
{
    if (Refused())
        return Fallback;
    TCallScope call;
    try {
        return Body();
    } catch (...) {
        return Fallback;
    }
}

template <typename Fn> void Guard(Fn &&Body) noexcept
{
    if (Refused())
        return;
    TCallScope call;
    try {
        Body();
    } catch (...) {}
}

// Reads or sets a value of the current voice through Get; 0 without one. A
// failure of the back-end goes to the last error.
template <typename Getter> int32_t VoiceValue(Getter &&Get) noexcept
{
    return Guard<int32_t>(0, [&] {
        TVoiceRec *voice = CurrentVoice();
        const int32_t value = voice != nullptr ? Get(voice) : 0;
        if (SpeechEngine != nullptr)
            SpeechEngine->CollectError();
        return value;
    });
}

// Renders into FileName through a target that replaces an earlier file only
// with a whole rendering: MP3 frames (Mp3BitRate > 0) or wave samples,
// written as the voice speaks. A rendering that fails half-way (a full disk),
// that is aborted or that a host handler interrupted leaves the earlier file
// as it was and no other file behind.
template <typename Speak> void Render(const char *FileName, bool HasText, int32_t Mp3BitRate, Speak &&SpeakToFile)
{
    if (!SpeechEngine || !HasText)
        return;
    AbortRequested = false;
    quelvox::TRenderTarget target(Ansi(FileName));
    runtime::FileFormatScope format(Mp3BitRate, Mp3BitRate > 0 ? Mp3Tag : std::vector<uint8_t>());
    TTalker *const engine = SpeechEngine;
    const bool whole = SpeakToFile(engine, target.Path());
    // A file that could not be written is reported as any rendering's
    // (QV_ERROR_WAVE_FILE_WRITE); the conversion error names the encoder's own.
    const char *failure = format.Mp3Failure();
    if (Mp3BitRate > 0 && failure != nullptr && failure != runtime::Mp3WriteError &&
        failure != runtime::Mp3ErrorInLastWrite)
        LastConversionError = failure;
    // The engine may be gone: a host handler destroyed it during the wait.
    if (whole && !AbortRequested && !target.Commit() && SpeechEngine == engine)
        engine->RecordError(QV_ERROR_WAVE_FILE_CREATE);
}

} // namespace

extern "C" {

QV_BOOL QV_CreateSpeechEngine(void)
{
    if (Refused())
        return 0;
    if (SpeechEngine)
        return 1;
    bool created = false;
    try {
        SpeechEngine = new TTalker();
        SpeechEngine->DropUnavailableVoices();
        SpeechEngine->DropDisabledEntries();
        created = SpeechEngine->Languages().Count() > 0;
    } catch (...) {
        created = false;
    }
    if (!created)
        DestroyEngine();
    else {
        Owner = std::this_thread::get_id();
        StartEventLog();
    }
    CurrentLanguageIndex = 0;
    CurrentVoiceIndex = 0;
    return created ? 1 : 0;
}

void QV_DestroySpeechEngine(void)
{
    if (Refused())
        return;
    DestroyEngine();
    Owner = std::thread::id();
}

int32_t QV_GetLastError(void)
{
    if (Refused())
        return QV_ERROR_WRONG_THREAD;
    if (WrongThreadCalled.exchange(false))
        return QV_ERROR_WRONG_THREAD;
    return Guard<int32_t>(QV_ERROR_NO_ENGINE,
                          [] { return SpeechEngine ? SpeechEngine->TakeLastError() : QV_ERROR_NO_ENGINE; });
}

int32_t QV_GetNumLanguages(void)
{
    if (Refused())
        return 0;
    return SpeechEngine ? SpeechEngine->Languages().Count() : 0;
}

const char *QV_GetLanguageName(int32_t Index)
{
    if (Refused())
        return Empty;
    return LanguageName(Index);
}

void QV_SelectLanguageByIndex(int32_t Index)
{
    Guard([Index] {
        if (!SpeechEngine || Index < 0 || Index >= SpeechEngine->Languages().Count())
            return;
        SpeechEngine->SetCurrentLanguage(SpeechEngine->Languages()[Index]);
        CurrentLanguageIndex = Index;
        CurrentVoiceIndex = 0;
    });
}

void QV_SelectLanguageByName(const char *Name)
{
    Guard([Name] {
        if (SpeechEngine)
            QV_SelectLanguageByIndex(SpeechEngine->Languages().IndexOfName(Ansi(Name)));
    });
}

int32_t QV_GetCurrentLanguageIndex(void)
{
    return Refused() ? 0 : CurrentLanguageIndex;
}

const char *QV_GetCurrentLanguageName(void)
{
    return Refused() ? Empty : LanguageName(CurrentLanguageIndex);
}

int32_t QV_GetCurrentLanguageID(void)
{
    return Guard<int32_t>(0, [] {
        TLangRec *language = CurrentLanguage();
        return language != nullptr ? platform::profile::ParseInteger(language->FKey).value_or(0) : 0;
    });
}

const char *QV_GetTestMessage(void)
{
    return Guard<const char *>(Empty, [] {
        TLangRec *language = CurrentLanguage();
        return language != nullptr ? language->FTestMessage.c_str() : Empty;
    });
}

const char *QV_GetTestMessageByIndex(int32_t Index)
{
    if (Refused() || !SpeechEngine || Index < 0 || Index >= SpeechEngine->Languages().Count())
        return Empty;
    return SpeechEngine->Languages()[Index]->FTestMessage.c_str();
}

int32_t QV_GetNumVoices(void)
{
    return Guard<int32_t>(0, [] {
        TLangRec *language = CurrentLanguage();
        return language != nullptr ? language->Count() : 0;
    });
}

const char *QV_GetVoiceName(int32_t Index)
{
    return Guard<const char *>(Empty, [Index] { return VoiceName(Index); });
}

void QV_SelectVoiceByIndex(int32_t Index)
{
    Guard([Index] {
        TLangRec *language = CurrentLanguage();
        if (language == nullptr || Index < 0 || Index >= language->Count())
            return;
        SpeechEngine->SetCurrentVoice(language->Items(Index));
        // Kept even when the voice could not be opened.
        CurrentVoiceIndex = Index;
    });
}

void QV_SelectVoiceByName(const char *Name)
{
    Guard([Name] {
        if (TLangRec *language = CurrentLanguage())
            QV_SelectVoiceByIndex(language->IndexOfAlias(Ansi(Name)));
    });
}

int32_t QV_GetCurrentVoiceIndex(void)
{
    return Refused() ? 0 : CurrentVoiceIndex;
}

const char *QV_GetCurrentVoiceName(void)
{
    return Guard<const char *>(Empty, [] { return VoiceName(CurrentVoiceIndex); });
}

int32_t QV_GetGender(void)
{
    return VoiceValue([](TVoiceRec *V) { return V->FGender; });
}

const char *QV_GetVendor(void)
{
    return Guard<const char *>(Empty, [] {
        TVoiceRec *voice = CurrentVoice();
        return voice != nullptr ? voice->FVendor.c_str() : Empty;
    });
}

QV_BOOL QV_IsLoquendo(void)
{
    return VoiceValue([](TVoiceRec *V) { return V->IsLoquendo() ? 1 : 0; }) != 0;
}

QV_BOOL QV_IsMultiLanguage(void)
{
    return VoiceValue([](TVoiceRec *V) { return V->FForeign ? 1 : 0; }) != 0;
}

QV_BOOL QV_IsEmotional(void)
{
    return VoiceValue([](TVoiceRec *V) { return V->FEmotional ? 1 : 0; }) != 0;
}

void QV_SayText(const char *Text, int32_t Queue)
{
    Guard([&] {
        if (SpeechEngine)
            SpeechEngine->Speak(Ansi(Text), IsTrue(Queue));
    });
}

void QV_SayTextUnicode(QV_BSTR Text, int32_t Queue)
{
    Guard([&] {
        if (SpeechEngine)
            SpeechEngine->SpeakWide(Wide(Text), IsTrue(Queue));
    });
}

void QV_SetScan(int32_t Scan)
{
    if (!Refused() && SpeechEngine)
        SpeechEngine->SetScan(IsTrue(Scan));
}

int32_t QV_GetStatus(void)
{
    return Guard<int32_t>(QV_STATUS_IDLE, [] { return SpeechEngine ? SpeechEngine->GetStatus() : QV_STATUS_IDLE; });
}

int32_t QV_GetPosition(void)
{
    return Guard<int32_t>(0, [] { return SpeechEngine ? SpeechEngine->GetPosition() : 0; });
}

int32_t QV_GetPositionUnicode(void)
{
    return Guard<int32_t>(0, [] { return SpeechEngine ? SpeechEngine->GetPositionUnicode() : 0; });
}

QV_BOOL QV_IsTalking(void)
{
    return QV_GetStatus() == QV_STATUS_TALKING ? 1 : 0;
}

void QV_WaitUntilTalkEnd(void)
{
    Guard([] {
        if (SpeechEngine)
            SpeechEngine->WaitUntilDone();
    });
}

void QV_StopTalk(void)
{
    Guard([] {
        if (SpeechEngine)
            SpeechEngine->Stop();
    });
}

void QV_Abort(void)
{
    Guard([] {
        if (!SpeechEngine)
            return;
        if (SpeechEngine->GetStatus() == QV_STATUS_TALKING)
            SpeechEngine->Stop();
        AbortRequested = true;
        quelvox::ConversionAborted = true;
    });
}

void QV_SelectWaveOutput(const char *FileName)
{
    Guard([&] {
        if (SpeechEngine)
            SpeechEngine->BeginFileOutput(Ansi(FileName));
    });
}

void QV_DeselectWaveOutput(void)
{
    Guard([] {
        if (SpeechEngine)
            SpeechEngine->EndFileOutput();
    });
}

void QV_CreateWave(const char *FileName, const char *Text)
{
    Guard([&] {
        const std::string text = Ansi(Text);
        Render(FileName, !text.empty(), 0,
               [&](TTalker *Engine, const std::string &File) { return Engine->SpeakToFile(File, text); });
    });
}

void QV_CreateWaveUnicode(const char *FileName, QV_BSTR Text)
{
    Guard([&] {
        const std::u16string text = Wide(Text);
        Render(FileName, !text.empty(), 0,
               [&](TTalker *Engine, const std::string &File) { return Engine->SpeakToFileWide(File, text); });
    });
}

void QV_SetMP3BitRate(int32_t BitRate)
{
    if (!Refused() && BitRate >= 32 && BitRate <= 128)
        quelvox::Mp3BitRate = BitRate;
}

void QV_SetMP3Tags(const char *Title, const char *Album, int32_t Track, int32_t TrackCount)
{
    if (Refused())
        return;
    Guard([&] {
        runtime::Id3Tags tags;
        tags.Title = Ansi(Title);
        tags.Album = Ansi(Album);
        tags.Track = Track > 0 ? Track : 0;
        tags.TrackCount = Track > 0 && TrackCount >= Track ? TrackCount : 0;
        Mp3Tag = runtime::Id3v2Tag(tags);
    });
}

void QV_CreateMP3(const char *FileName, const char *Text)
{
    // Nothing converted is nothing failed, with or without an engine.
    LastConversionError = Empty;
    Guard([&] {
        const std::string text = Ansi(Text);
        Render(FileName, !text.empty(), quelvox::Mp3BitRate,
               [&](TTalker *Engine, const std::string &File) { return Engine->SpeakToFile(File, text); });
    });
}

void QV_CreateMP3Unicode(const char *FileName, QV_BSTR Text)
{
    LastConversionError = Empty;
    Guard([&] {
        const std::u16string text = Wide(Text);
        Render(FileName, !text.empty(), quelvox::Mp3BitRate,
               [&](TTalker *Engine, const std::string &File) { return Engine->SpeakToFileWide(File, text); });
    });
}

const char *QV_GetLastConversionError(void)
{
    return LastConversionError;
}

int32_t QV_GetVolume(void)
{
    return VoiceValue([](TVoiceRec *V) { return V->GetVolume(); });
}

int32_t QV_GetSpeed(void)
{
    return VoiceValue([](TVoiceRec *V) { return V->GetSpeed(); });
}

int32_t QV_GetPitch(void)
{
    return VoiceValue([](TVoiceRec *V) { return V->GetPitch(); });
}

void QV_SetVolume(int32_t Value)
{
    VoiceValue([Value](TVoiceRec *V) { return V->SetVolume(Value), 0; });
}

void QV_SetSpeed(int32_t Value)
{
    VoiceValue([Value](TVoiceRec *V) { return V->SetSpeed(Value), 0; });
}

void QV_SetPitch(int32_t Value)
{
    VoiceValue([Value](TVoiceRec *V) { return V->SetPitch(Value), 0; });
}

int32_t QV_GetMinVolume(void)
{
    return VoiceValue([](TVoiceRec *V) { return V->GetMinVolume(); });
}

int32_t QV_GetMaxVolume(void)
{
    return VoiceValue([](TVoiceRec *V) { return V->GetMaxVolume(); });
}

int32_t QV_GetMinSpeed(void)
{
    return VoiceValue([](TVoiceRec *V) { return V->GetMinSpeed(); });
}

int32_t QV_GetMaxSpeed(void)
{
    return VoiceValue([](TVoiceRec *V) { return V->GetMaxSpeed(); });
}

int32_t QV_GetMinPitch(void)
{
    return VoiceValue([](TVoiceRec *V) { return V->GetMinPitch(); });
}

int32_t QV_GetMaxPitch(void)
{
    return VoiceValue([](TVoiceRec *V) { return V->GetMaxPitch(); });
}

int32_t QV_GetDefaultVolume(void)
{
    return VoiceValue([](TVoiceRec *V) { return V->GetDefaultVolume(); });
}

int32_t QV_GetDefaultSpeed(void)
{
    return VoiceValue([](TVoiceRec *V) { return V->GetDefaultSpeed(); });
}

int32_t QV_GetDefaultPitch(void)
{
    return VoiceValue([](TVoiceRec *V) { return V->GetDefaultPitch(); });
}

} // extern "C"
