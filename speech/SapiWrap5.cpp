#include "SapiWrap5.h"

namespace quelvox {

TSpeechAPI5::TSpeechAPI5() { FReady = true; }
TSpeechAPI5::~TSpeechAPI5() = default;
int32_t TSpeechAPI5::GetVolume() { return FVolume; }
int32_t TSpeechAPI5::GetSpeed() { return FSpeed; }
int32_t TSpeechAPI5::GetPitch() { return FPitch; }
void TSpeechAPI5::SetVolume(int32_t Value) { FVolume = Value; }
void TSpeechAPI5::SetSpeed(int32_t Value) { FSpeed = Value; }
void TSpeechAPI5::SetPitch(int32_t Value) { FPitch = Value; }
int32_t TSpeechAPI5::IsSpeaking() { return GSpeaking; }
bool TSpeechAPI5::SelectVoice(int32_t) { FError = QV_ERROR_BAD_VOICE_INDEX; return false; }
std::string TSpeechAPI5::GetVendor() { return {}; }
int32_t TSpeechAPI5::GetGender() { return 0; }
int32_t TSpeechAPI5::GetLanguage() { return 0; }
std::string TSpeechAPI5::GetVoiceId() { return {}; }
void TSpeechAPI5::Speak(const std::string &, bool) {}
void TSpeechAPI5::SpeakWide(const std::u16string &, bool) {}
void TSpeechAPI5::Stop() { GSpeaking = 0; }
void TSpeechAPI5::BeginFileOutput(const std::string &) {}
void TSpeechAPI5::EndFileOutput() {}
void TSpeechAPI5::ReleaseVoice() {}
int32_t TSpeechAPI5::ParseLanguageAttribute(const std::string &) { return 0; }
int32_t TSpeechAPI5::ParseGenderAttribute(const std::string &) { return 0; }
std::u16string TSpeechAPI5::PitchTag(int32_t) { return {}; }
void TSpeechAPI5::VoiceStartStream(int32_t, int64_t) {}
void TSpeechAPI5::VoiceWord(int32_t, int64_t, int32_t, int32_t) {}
void TSpeechAPI5::VoiceEndStream(int32_t, int64_t) {}

} // namespace quelvox
