// The back-end over the SAPI 5 stand-in (platform/sapi5): voices are the
// voice object's tokens, speech is asynchronous with Word events giving UTF-16
// offsets, pitch travels as an XML pitch tag around the text, and file output
// swaps the voice's output for a file stream.
#pragma once

#include <memory>

#include "SapiWrap.h"

namespace runtime::sapi5 {
class SpVoice;
class SpFileStream;
class SpObjectToken;
} // namespace runtime::sapi5

namespace quelvox {

class TSpeechAPI5 : public TSpeechAPI {
public:
    // Lists the voices; on failure FReady stays false and FError holds 30 to 32
    // or 34. Later failures of the voice object are latched too (35 to 38,
    // and the wave-file codes), never thrown.
    TSpeechAPI5();
    ~TSpeechAPI5() override;

    int32_t GetVolume() override;
    int32_t GetSpeed() override;
    int32_t GetPitch() override;
    void SetVolume(int32_t Value) override;
    void SetSpeed(int32_t Value) override;
    void SetPitch(int32_t Value) override;
    // Asks the voice object (1 ms wait) rather than GSpeaking.
    int32_t IsSpeaking() override;
    bool NotificationsWaiting() override;
    bool SelectVoice(int32_t Index) override;
    std::string GetVendor() override;
    int32_t GetGender() override;
    int32_t GetLanguage() override;
    std::string GetVoiceId() override;
    int32_t GetMinVolume() override { return 0; }
    int32_t GetMaxVolume() override { return 100; }
    int32_t GetMinSpeed() override { return -10; }
    int32_t GetMaxSpeed() override { return 10; }
    int32_t GetMinPitch() override { return -10; }
    int32_t GetMaxPitch() override { return 10; }
    void Speak(const std::string &Text, bool Queue) override;
    void SpeakWide(const std::u16string &Text, bool Queue) override;
    void Stop() override;
    void BeginFileOutput(const std::string &FileName) override;
    void EndFileOutput() override;
    void ReleaseVoice() override;
    void SetScan(std::shared_ptr<const runtime::ScanReading> Scan) override;

    // Reads a token's "Language" attribute as a language identifier:
    // the first of a ";" list, an optional "$", hexadecimal digits.
    static int32_t ParseLanguageAttribute(const std::string &Value);
    // Reads a token's "Gender" attribute: 2 male, 1 female, else 0.
    static int32_t ParseGenderAttribute(const std::string &Value);
    // The opening pitch tag put in front of the text for a pitch other than 0.
    static std::u16string PitchTag(int32_t Pitch);

    // The voice object, for tests that look at what the back-end handed over.
    runtime::sapi5::SpVoice *Voice() const { return FVoice.get(); }

private:
    // Event handlers bound to the voice object; they write only the library-wide pair.
    void VoiceStartStream(int32_t StreamNumber, int64_t StreamPosition);
    void VoiceWord(int32_t StreamNumber, int64_t StreamPosition, int32_t CharacterPosition, int32_t Length);
    void VoiceEndStream(int32_t StreamNumber, int64_t StreamPosition);

    std::shared_ptr<runtime::sapi5::SpVoice> FVoice;
    std::shared_ptr<runtime::sapi5::SpFileStream> FFileStream;
    std::shared_ptr<runtime::sapi5::SpObjectToken> FAudioOutput;
    std::shared_ptr<runtime::sapi5::SpObjectToken> FVoiceToken;
};

} // namespace quelvox
