/*
 * quelvox.h - the public C interface of the quelvox speech library.
 *
 * One engine per process, created by QV_CreateSpeechEngine and destroyed by
 * QV_DestroySpeechEngine. Every function may be called at any time; without an
 * engine it answers 0, false, an empty string or does nothing, and
 * QV_GetLastError answers QV_ERROR_NO_ENGINE.
 *
 * All calls must come from the thread that created the engine; a call from
 * any other thread is refused (it answers as without an engine, does
 * nothing, and the owner's next QV_GetLastError is QV_ERROR_WRONG_THREAD).
 *
 * Engine notifications (the word positions, the end of speaking) reach that
 * thread through its thread-default GLib main context. A Qt event loop on
 * Linux, a GTK loop or g_main_loop_run dispatches it, as do the waiting calls
 * below (QV_WaitUntilTalkEnd, QV_CreateWave, QV_CreateMP3). A host without
 * such a loop must dispatch it itself while its text is spoken, for instance
 * before every QV_GetPosition or QV_GetStatus it polls with:
 *     while (g_main_context_iteration(NULL, FALSE)) {}
 * (g_main_context_iteration(g_main_context_get_thread_default(), FALSE) on a
 * thread that pushed a context of its own); otherwise QV_GetPosition and
 * QV_GetStatus keep the values they had when the text was handed over. Such
 * a host links GLib:
 * "pkg-config --libs quelvox" lists it.
 * The host's own handlers run inside those waits too and may call any
 * function: the wait then ends cleanly. An engine destroyed there is freed
 * once the waiting call returns; a rendering that such a call interrupts
 * (stop, abort, another text, language, voice, wave output or rendering,
 * destruction) leaves no file.
 *
 * Text: 8-bit strings are UTF-8, zero-terminated; NULL means "". The library
 * copies text on entry. Returned strings are never NULL, are owned by the
 * library and stay valid until QV_DestroySpeechEngine.
 * Booleans returned are one byte (QV_BOOL); Boolean arguments are read from
 * their low byte only.
 */
#ifndef QUELVOX_H
#define QUELVOX_H

#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#ifdef __cplusplus
extern "C" {
#endif

#if defined(QUELVOX_BUILDING)
#define QV_API __attribute__((visibility("default")))
#else
#define QV_API
#endif

typedef uint8_t QV_BOOL;
typedef uint16_t QV_WCHAR;
/* A UTF-16 string laid out as a COM BSTR: a 32-bit byte length stands just
 * before the characters the pointer points at. Make one with QV_AllocBSTR. */
typedef QV_WCHAR *QV_BSTR;

/* Status values of QV_GetStatus. */
#define QV_STATUS_IDLE 0
#define QV_STATUS_TALKING 1

/* Error codes of QV_GetLastError: one code space for the whole library. */
#define QV_ERROR_NONE 0
#define QV_ERROR_NO_ENGINE 1
#define QV_ERROR_BAD_VOICE_INDEX 2
#define QV_ERROR_WRONG_THREAD 3 /* a call came from a thread other than the engine's, and was refused */
#define QV_ERROR_SAPI4_ENUM_NEXT 10
#define QV_ERROR_SAPI4_ENUM_RESET 11
#define QV_ERROR_SAPI4_NO_ENUMERATOR 12
#define QV_ERROR_SAPI4_FILE_NOTIFY 13
#define QV_ERROR_SAPI4_NO_FILE_SINK 14
#define QV_ERROR_SAPI4_NO_AUDIO_FILE 15
#define QV_ERROR_SAPI4_DEVICE 16
#define QV_ERROR_SAPI4_NO_AUDIO_DEVICE 17
#define QV_ERROR_SAPI4_NO_BUF_SINK 18
#define QV_ERROR_SAPI4_REGISTER 19
#define QV_ERROR_SAPI4_NO_SINK 20
#define QV_ERROR_SAPI4_NO_ATTRIBUTES 21
#define QV_ERROR_SAPI4_NO_ENGINE 22
#define QV_ERROR_SAPI4_NO_ENUM 23
#define QV_ERROR_SAPI4_TEXT 24
#define QV_ERROR_SAPI4_RESET 25
#define QV_ERROR_SAPI4_UNREGISTER 26
#define QV_ERROR_SAPI5_NO_OUTPUT 30
#define QV_ERROR_SAPI5_NO_TOKEN 31
#define QV_ERROR_SAPI5_NO_VOICE 32
#define QV_ERROR_SAPI5_SET_VOICE 33
#define QV_ERROR_SAPI5_NO_VOICE_LIST 34 /* the voices could not be listed */
#define QV_ERROR_SAPI5_VALUE 35         /* the voice refused or could not report its volume or rate */
#define QV_ERROR_SAPI5_TEXT 36          /* the voice did not accept the text */
#define QV_ERROR_SAPI5_STOP 37          /* the voice could not stop */
#define QV_ERROR_SAPI5_AUDIO_OUTPUT 38  /* the voice could not return to its audio output after a wave file */
/* Wave files of either back-end (QV_CreateWave, QV_CreateMP3, QV_SelectWaveOutput). */
#define QV_ERROR_WAVE_FILE_CREATE 40 /* the wave file could not be created */
#define QV_ERROR_WAVE_FILE_WRITE 41  /* the wave file could not be written in full (a full disk) */

/* ---- Engine lifetime ---- */
/* Creates the engine from SPEECH.CFG; false (and no engine) when no usable voice remains. True at once if one exists. */
QV_API QV_BOOL QV_CreateSpeechEngine(void);
/* Destroys the engine; the current indices keep their values. */
QV_API void QV_DestroySpeechEngine(void);
/* The last recorded error code, cleared by the read; QV_ERROR_NO_ENGINE without an engine. A failure of any call
 * (opening a voice, speaking, stopping, a value, a wave file) is recorded when that call returns. */
QV_API int32_t QV_GetLastError(void);

/* ---- Languages ---- */
/* Number of languages; 0 without an engine. */
QV_API int32_t QV_GetNumLanguages(void);
/* Display name of language Index; "" when out of range. */
QV_API const char *QV_GetLanguageName(int32_t Index);
/* Makes language Index current and resets the voice index to 0; ignored when out of range. */
QV_API void QV_SelectLanguageByIndex(int32_t Index);
/* Selects the first language whose name matches (letters a-z compared without case); ignored when none. */
QV_API void QV_SelectLanguageByName(const char *Name);
/* Index of the current language as last set; kept without an engine. */
QV_API int32_t QV_GetCurrentLanguageIndex(void);
/* Name of the current language; "" without an engine. */
QV_API const char *QV_GetCurrentLanguageName(void);
/* Windows locale identifier of the current language (its key in SPEECH.CFG,
   1040 for Italian); 0 without an engine or when the key is no number. */
QV_API int32_t QV_GetCurrentLanguageID(void);
/* Test sentence of the current language; "" when none. */
QV_API const char *QV_GetTestMessage(void);
/* Test sentence of language Index; "" when out of range. */
QV_API const char *QV_GetTestMessageByIndex(int32_t Index);

/* ---- Voices of the current language ---- */
/* Number of voices of the current language; 0 without one. */
QV_API int32_t QV_GetNumVoices(void);
/* Display name of voice Index; "" when out of range. */
QV_API const char *QV_GetVoiceName(int32_t Index);
/* Makes voice Index current (the index is kept even when the voice fails to open); ignored when out of range. */
QV_API void QV_SelectVoiceByIndex(int32_t Index);
/* Selects the first voice whose display name matches (a-z without case); ignored when none. */
QV_API void QV_SelectVoiceByName(const char *Name);
/* Index of the current voice as last set; kept without an engine. */
QV_API int32_t QV_GetCurrentVoiceIndex(void);
/* Display name of the current voice; "" without one. */
QV_API const char *QV_GetCurrentVoiceName(void);

/* ---- Properties of the current voice (0 / "" / false without one) ---- */
QV_API int32_t QV_GetGender(void);
QV_API const char *QV_GetVendor(void);
QV_API QV_BOOL QV_IsLoquendo(void);
QV_API QV_BOOL QV_IsMultiLanguage(void);
QV_API QV_BOOL QV_IsEmotional(void);

/* ---- Speaking ---- */
/* Speaks Text asynchronously; Queue false stops what is being said first. Empty text does nothing. */
QV_API void QV_SayText(const char *Text, int32_t Queue);
/* The same for a UTF-16 BSTR (the caller keeps ownership). */
QV_API void QV_SayTextUnicode(QV_BSTR Text, int32_t Queue);
/* Scan (syllable) mode for later QV_SayText calls. */
QV_API void QV_SetScan(int32_t Scan);
/* QV_STATUS_TALKING while an utterance is being spoken, else QV_STATUS_IDLE. */
QV_API int32_t QV_GetStatus(void);
/* Offset of the word being spoken in the last text handed over (UTF-16 units for SAPI 5 voices, bytes for SAPI 4); 0 when idle. */
QV_API int32_t QV_GetPosition(void);
/* The same position in UTF-16 code units of the text the caller handed over (for every voice; a SAPI 4 voice's byte
 * offset converted); 0 when idle. */
QV_API int32_t QV_GetPositionUnicode(void);
/* QV_GetStatus() == QV_STATUS_TALKING. */
QV_API QV_BOOL QV_IsTalking(void);
/* Returns when the voice has finished; dispatches the thread's pending events while it waits. */
QV_API void QV_WaitUntilTalkEnd(void);
/* Stops speaking and discards queued text. */
QV_API void QV_StopTalk(void);
/* Stops speaking and cancels a wave or MP3 rendering in progress (call it from an event handler that the rendering
 * dispatches). A call while nothing renders does not affect the next rendering. */
QV_API void QV_Abort(void);

/* ---- Wave output and file rendering ---- */
/* From now on the current voice speaks into the new wave file FileName. */
QV_API void QV_SelectWaveOutput(const char *FileName);
/* Finishes the wave file and sends speech to the speakers again. */
QV_API void QV_DeselectWaveOutput(void);
/* Renders Text into the wave file FileName (16-bit mono at the voice's own rate: 22050 Hz for espeak-ng voices, 16000 Hz
 * for Festival voices); returns when it is complete. Dispatches the thread's events meanwhile. The rendering goes into a
 * temporary file beside FileName that replaces it only once whole: aborted, interrupted, or failed half-way (a full
 * disk), an earlier FileName stays as it was and no file is left. A pipe, a character device or a name of an open
 * descriptor (/dev/stdout) is written as a stream, never removed: a header with the sizes unknown (0xFFFFFFFF), then
 * the samples. NULL or "": QV_ERROR_WAVE_FILE_CREATE, nothing written. Empty text: no file. */
QV_API void QV_CreateWave(const char *FileName, const char *Text);
QV_API void QV_CreateWaveUnicode(const char *FileName, QV_BSTR Text);
/* Bit rate of later MP3 renderings in kbit/s (default 64); values outside 32..128 are ignored. Works without an engine. */
QV_API void QV_SetMP3BitRate(int32_t BitRate);
/* Tags of later MP3 renderings: an ID3v2.3 tag before the first frame with the title, the album and the track number
 * (Track of TrackCount when TrackCount >= Track). Title and Album are UTF-8; NULL or "" leaves that frame out, Track <= 0
 * leaves the track out; all of them left out (the default) write no tag. Works without an engine. */
QV_API void QV_SetMP3Tags(const char *Title, const char *Album, int32_t Track, int32_t TrackCount);
/* Renders Text into the MP3 file FileName, its frames encoded while the voice speaks (no wave file is made); files,
 * streams and failures as with QV_CreateWave. A file that cannot be written is QV_ERROR_WAVE_FILE_WRITE; a failure of the
 * encoder itself also sets QV_GetLastConversionError. Empty text: no file. */
QV_API void QV_CreateMP3(const char *FileName, const char *Text);
QV_API void QV_CreateMP3Unicode(const char *FileName, QV_BSTR Text);
/* Why the encoder itself failed in the last QV_CreateMP3: "Cannot init stream" or "Encode error"; "" when the last QV_CreateMP3 succeeded, was aborted, failed for its
 * file or converted nothing. Never NULL; valid for the life of the library. Works without an engine. */
QV_API const char *QV_GetLastConversionError(void);

/* ---- Volume, speed and pitch of the current voice, in its back-end's units ---- */
QV_API int32_t QV_GetVolume(void);
QV_API int32_t QV_GetSpeed(void);
QV_API int32_t QV_GetPitch(void);
/* Clamped to the voice's range, then applied. */
QV_API void QV_SetVolume(int32_t Value);
QV_API void QV_SetSpeed(int32_t Value);
QV_API void QV_SetPitch(int32_t Value);
QV_API int32_t QV_GetMinVolume(void);
QV_API int32_t QV_GetMaxVolume(void);
QV_API int32_t QV_GetMinSpeed(void);
QV_API int32_t QV_GetMaxSpeed(void);
QV_API int32_t QV_GetMinPitch(void);
QV_API int32_t QV_GetMaxPitch(void);
QV_API int32_t QV_GetDefaultVolume(void);
QV_API int32_t QV_GetDefaultSpeed(void);
QV_API int32_t QV_GetDefaultPitch(void);

/* ---- BSTR helpers (header-only, nothing exported) ---- */
/* A BSTR copy of Length UTF-16 units of Text (NULL Text gives Length zeros), zero-terminated; NULL when out of memory. */
static inline QV_BSTR QV_AllocBSTR(const QV_WCHAR *Text, uint32_t Length)
{
    unsigned char *block;
    uint32_t bytes;
    if (Length > (UINT32_MAX - 6u) / 2u)
        return NULL;
    bytes = Length * 2u;
    block = (unsigned char *)malloc((size_t)bytes + 6u);
    if (block == NULL)
        return NULL;
    memcpy(block, &bytes, 4);
    if (Text != NULL)
        memcpy(block + 4, Text, bytes);
    else
        memset(block + 4, 0, bytes);
    block[4 + bytes] = 0;
    block[5 + bytes] = 0;
    return (QV_BSTR)(void *)(block + 4);
}

/* Frees a BSTR made by QV_AllocBSTR; NULL is fine. */
static inline void QV_FreeBSTR(QV_BSTR Text)
{
    if (Text != NULL)
        free((unsigned char *)(void *)Text - 4);
}

/* Number of UTF-16 units of a BSTR (from its prefix); 0 for NULL. */
static inline uint32_t QV_BSTRLength(const QV_BSTR Text)
{
    uint32_t bytes;
    if (Text == NULL)
        return 0;
    memcpy(&bytes, (const unsigned char *)(const void *)Text - 4, 4);
    return bytes / 2u;
}

#ifdef __cplusplus
}
#endif

#endif /* QUELVOX_H */
